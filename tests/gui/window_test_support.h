// Set-up shared by the tests of the operator window: message boxes recorded instead of shown, a
// fresh program folder, the window started as the program starts it, and its log lines.
#pragma once

#include "app/app_windows.h"
#include "app/chip_select_form.h"
#include "app/delphi_widgets.h"
#include "app/file_dialogs.h"
#include "app/main_zeq.h"
#include "protocol/command_builders.h"
#include "shell/message_boxes.h"
#include "state/defin_zeq.h"
#include "modal_support.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

// A fresh temporary folder that the program takes for its own folder (its log, its settings).
inline std::unique_ptr<QTemporaryDir> UseTempProgramDir()
{
    auto dir = std::make_unique<QTemporaryDir>();
    if (dir->isValid())
        qputenv("TEBRIN_PROGRAM_DIR", dir->path().toUtf8());
    return dir;
}

// A plain file where the folder "Log" of the program folder belongs: the log cannot be saved.
inline bool BlockLogFolder(const QString &programDir)
{
    const QString log = programDir + QStringLiteral("/Log");
    QDir(log).removeRecursively();
    QFile plain(log);
    return plain.open(QIODevice::WriteOnly);
}

// Undoes the hooks and the program folder of the set-up above.
inline void ReleaseWindowTestHooks()
{
    SetMessageBoxHook(nullptr);
    SetFileDialogHook(nullptr);
    qunsetenv("TEBRIN_PROGRAM_DIR");
}

// Shows a main window as the program's start does; false when it was never exposed. The event
// loop first turns here: what the window's timers do on their ticks may have happened after it.
inline bool ShowBuiltWindow(TProgrammerZeq &w)
{
    w.show();
    return QTest::qWaitForWindowExposed(&w);
}

// Creates the windows as the program's start does and shows the main one; false when it was
// never exposed.
inline bool ShowStartupWindow(std::unique_ptr<TProgrammerZeq> &w)
{
    w.reset(CreateStartupWindows());
    return ShowBuiltWindow(*w);
}

// The same with the given command line (the program's arguments after its name; none above).
inline bool ShowStartupWindow(std::unique_ptr<TProgrammerZeq> &w, const std::vector<std::string> &args)
{
    w.reset(CreateStartupWindows());
    w->CommandLineArgs = args;
    return ShowBuiltWindow(*w);
}

// The same for a test that drives the main window's ticks itself: its timers are stopped as it is
// built, before the event loop first turns. Timer2's first tick ends the port search and, on a
// command line, loads the project and starts the download, which a loaded machine may reach
// before the window is exposed.
inline bool ShowStartupWindowUnticked(std::unique_ptr<TProgrammerZeq> &w, const std::vector<std::string> &args)
{
    w.reset(CreateStartupWindows());
    w->CommandLineArgs = args;
    w->Timer1->stop();
    w->Timer2->stop();
    return ShowBuiltWindow(*w);
}

// The fixture the window test classes share, as a base beside QObject: init() calls
// PrepareWindow(), cleanup() ReleaseWindow(); the window is started when the test needs it.
class TWindowTest {
protected:
    std::vector<TMessageBoxRequest> Boxes;   // every message box since PrepareWindow()
    int BoxAnswer = mrOk;                    // the answer to every message box
    std::string NextFile;                    // what a file dialog "chooses"; empty declines
    int DialogsShown = 0;                    // file dialogs run since PrepareWindow()
    std::unique_ptr<QTemporaryDir> Dir;      // the program folder
    std::unique_ptr<TProgrammerZeq> W;

    // Shared state reset, message boxes recorded and answered, file dialogs answered with
    // NextFile, a fresh program folder; false when the folder could not be made.
    bool PrepareWindow()
    {
        ResetSharedState();
        BoxAnswer = mrOk;
        NextFile.clear();
        DialogsShown = 0;
        RecordBoxes();
        SetFileDialogHook([this](TFileDialog &d) {
            ++DialogsShown;
            d.FileName = NextFile;
            return !NextFile.empty();
        });
        Dir = UseTempProgramDir();
        return Dir->isValid();
    }

    // Every message box lands in Boxes (emptied first) and is answered with BoxAnswer.
    void RecordBoxes()
    {
        Boxes.clear();
        SetMessageBoxHook([this](const TMessageBoxRequest &r) {
            Boxes.push_back(r);
            return BoxAnswer;
        });
    }

    // The window as the program starts it, shown; false when it was never exposed.
    bool StartWindow(const std::vector<std::string> &args = {}) { return ShowStartupWindow(W, args); }

    // The window goes; the hooks and the program folder are undone.
    void ReleaseWindow()
    {
        W.reset();
        SendFrameHook = nullptr;
        ReleaseWindowTestHooks();
    }
};

// Memo lines without their "> <time> " stamp.
inline std::vector<std::string> MemoTexts(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    for (const auto &l : lines) {
        if (l.rfind("> ", 0) == 0 && l.find(' ', 2) != std::string::npos)
            out.push_back(l.substr(l.find(' ', 2) + 1));
        else
            out.push_back(l);
    }
    return out;
}

inline bool LineEndsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// How many lines of the window's log end with `tail`.
inline int LogLinesEndingWith(const TProgrammerZeq &w, const std::string &tail)
{
    int n = 0;
    for (const auto &l : w.MemoLines())
        n += LineEndsWith(l, tail) ? 1 : 0;
    return n;
}

// How many lines of the window's log contain `part`.
inline int LogLinesContaining(const TProgrammerZeq &w, const std::string &part)
{
    int n = 0;
    for (const auto &l : w.MemoLines())
        n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// Runs the chip button and, once its dialog is up, picks the part at (series, index) and confirms
// it; false when the dialog never came up.
inline bool ChoosePartInWindow(TProgrammerZeq &w, int series, int index)
{
    bool seen = false;
    WhenModalShown<TChipSelectForm>(&w, [series, index, &seen](TChipSelectForm &form) {
        seen = true;
        form.ListBoxSeries->setCurrentRow(series);
        form.ListBoxChips->setCurrentRow(index);
        form.BitBtnOK->click();
    });
    w.DevButton->click();
    return seen;
}
