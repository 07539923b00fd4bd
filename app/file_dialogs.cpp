/*
 * Turns a filter kept as "Text|patterns|Text|patterns" into Qt's filter list, picks the entry
 * FilterIndex names and derives the default suffix from DefaultExt. Execute either hands the
 * dialog to one process-wide hook or runs a QFileDialog, storing the first chosen path in
 * FileName.
 */
#include "app/file_dialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace {

// A function-local static, so one hook is shared by every dialog, and SetFileDialogHook replaces
// it.
TFileDialogHook &Hook()
{
    static TFileDialogHook hook;
    return hook;
}

struct FilterEntry {
    QString Text;
    QStringList Patterns;
};

QList<FilterEntry> ParseFilter(const std::string &filter)
{
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QList<FilterEntry> out;
    // Reads text and pattern list in pairs, so a trailing text without patterns is dropped:
    // "Bin|*.Bin|All|*.*" gives two entries.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        FilterEntry e;
        e.Text = parts[i].trimmed();
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pat = p.trimmed();
            if (pat.isEmpty())
                continue;
            // "*.Bin" gives "*.Bin", "*.bin" and "*.BIN"; "*.bin" gives only "*.bin" and "*.BIN"
            // because repeats are skipped; "*.*" becomes "*" alone.
            const QStringList variants =
                pat == QLatin1String("*.*") ? QStringList{QStringLiteral("*")}
                                            : QStringList{pat, pat.toLower(), pat.toUpper()};
            for (const QString &v : variants)
                if (!e.Patterns.contains(v))
                    e.Patterns.push_back(v);
        }
        out.push_back(e);
    }
    return out;
}

QString EntryText(const FilterEntry &e)
{
    // QtFilter and QtSelectedFilter both build entries here, so the text handed to
    // selectNameFilter matches one in the list.
    return e.Text + QStringLiteral(" (") + e.Patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

TFileDialog::TFileDialog(std::string name, TKind kind, std::string defaultExt, std::string filter,
                         int filterIndex, std::string title)
    : Name(std::move(name)), Kind(kind), DefaultExt(std::move(defaultExt)), Filter(std::move(filter)),
      FilterIndex(filterIndex), Title(std::move(title))
{
}

QString DelphiFilterToQt(const std::string &filter)
{
    QStringList entries;
    for (const FilterEntry &e : ParseFilter(filter))
        entries.push_back(EntryText(e));
    return entries.join(QStringLiteral(";;"));
}

QString TFileDialog::QtFilter() const
{
    return DelphiFilterToQt(Filter);
}

QString TFileDialog::QtSelectedFilter() const
{
    const QList<FilterEntry> entries = ParseFilter(Filter);
    if (entries.isEmpty())
        return {};
    // FilterIndex counts from 1; an index outside the entries falls back to the first, so 3 with
    // two entries selects entry 0.
    const int i = FilterIndex >= 1 && FilterIndex <= entries.size() ? FilterIndex - 1 : 0;
    return EntryText(entries[i]);
}

QString TFileDialog::DefaultSuffix() const
{
    // Only the part before the first ';' counts: "*.bin" gives "bin", ".TVK" gives "TVK", and
    // "*.*" leaves "*", which the wildcard check turns into no suffix.
    QString ext = QString::fromStdString(DefaultExt).section(QLatin1Char(';'), 0, 0).trimmed();
    if (ext.startsWith(QLatin1String("*.")))
        ext = ext.mid(2);
    else if (ext.startsWith(QLatin1Char('.')))
        ext = ext.mid(1);
    if (ext.contains(QLatin1Char('*')) || ext.contains(QLatin1Char('?')))
        return {};
    return ext;
}

bool TFileDialog::Execute(QWidget *parent)
{
    if (Hook())
        return Hook()(*this);
    QFileDialog dlg(parent, QString::fromStdString(Title));
    dlg.setAcceptMode(Kind == Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(Kind == Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilter(QtFilter());
    dlg.selectNameFilter(QtSelectedFilter());
    dlg.setDefaultSuffix(DefaultSuffix());
    // A FileName left from an earlier run is preselected.
    if (!FileName.empty())
        dlg.selectFile(QString::fromStdString(FileName));
    // On cancel FileName keeps its previous value.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    FileName = dlg.selectedFiles().front().toStdString();
    return true;
}

void SetFileDialogHook(TFileDialogHook hook)
{
    Hook() = std::move(hook);
}
