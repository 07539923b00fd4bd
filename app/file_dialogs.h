// The file dialogs of the windows: each keeps its filter in the window library's form
// ("Text|*.a;*.b|...") and converts it for Qt; a hook lets tests pick the file instead.
#pragma once

#include <QString>

#include <functional>
#include <string>

class QWidget;

class TFileDialog {
public:
    enum TKind { Open, Save };

    TFileDialog(std::string name, TKind kind, std::string defaultExt, std::string filter,
                int filterIndex = 1, std::string title = {});

    std::string Name;        // the control's name, e.g. "OpenDialog1"
    TKind Kind;
    std::string DefaultExt;  // as stored, e.g. "*.bin" or "TVK"
    std::string Filter;      // as stored, "Text|patterns|Text|patterns"
    int FilterIndex;         // 1-based, as stored
    std::string Title;
    std::string FileName;    // the chosen file after Execute returned true

    // Runs the dialog; false when it is cancelled.
    bool Execute(QWidget *parent = nullptr);

    // Qt's filter list for Filter, and the entry FilterIndex names.
    QString QtFilter() const;
    QString QtSelectedFilter() const;
    // The suffix appended to a saved name without one ("bin" for "*.bin").
    QString DefaultSuffix() const;
};

// "All Binary Files (*.Bin)|*.Bin|..." as Qt's ";;"-separated list. Patterns are offered in their
// stored, lower- and upper-case spellings (Linux names are case-sensitive) and "*.*" means every file.
QString DelphiFilterToQt(const std::string &filter);

// While set, Execute hands the dialog to the hook instead of showing it; the hook sets FileName
// and returns true for OK or false for Cancel.
using TFileDialogHook = std::function<bool(TFileDialog &)>;
void SetFileDialogHook(TFileDialogHook hook);
