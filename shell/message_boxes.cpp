/*
 * Shows the program's modal boxes or sends them elsewhere, using four pieces of file-level state
 * set by the Set functions: the hook, the owner window, the shown flag and the error sink. Each
 * public function first checks whether boxes are shown (ShowErrorBox asks its sink before that).
 * It then hands a TMessageBoxRequest to the hook if one is set, and only otherwise builds a
 * QMessageBox over BoxParent().
 */
#include "shell/message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>


namespace {

TMessageBoxHook &Hook()
{
    // Built on the first call and replaced by SetMessageBoxHook; an empty function means there is
    // no hook.
    static TMessageBoxHook hook;
    return hook;
}

// A QPointer, so a destroyed owner reads as null and BoxParent falls through to the active window.
QPointer<QWidget> Owner;
bool BoxesShown = true;

TErrorBoxSink &ErrorSink()
{
    static TErrorBoxSink sink;
    return sink;
}

// Not the active window: during the main window's show event there is none yet, and a desktop
// that keeps a new window from taking the focus leaves it empty too; a box without a parent is a
// window of its own that outlives the main window.
QWidget *BoxParent()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (Owner)
        return Owner;
    return QApplication::activeWindow();
}

// The answer of a box closed through its title bar: the cancelling answer it offers.
int ClosedAnswer(unsigned buttons)
{
    // Cancel ranks above No: mbYes|mbNo|mbCancel answers mrCancel, mbYes|mbNo answers mrNo, and
    // mbOK alone answers mrNone.
    if (buttons & mbCancel)
        return mrCancel;
    if (buttons & mbNo)
        return mrNo;
    return mrNone;
}

QString AppTitle()
{
    return QApplication::applicationName();
}

const char *TypeTitle(TMsgDlgType type)
{
    // mtCustom has no title of its own, and the null result makes MessageDlgBox use the
    // application title instead.
    switch (type) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    case mtCustom: break;
    }
    return nullptr;
}

QMessageBox::Icon TypeIcon(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void SetMessageBoxHook(TMessageBoxHook hook)
{
    Hook() = std::move(hook);
}

void SetMessageBoxOwner(QWidget *owner)
{
    Owner = owner;
}

void SetBoxesShown(bool shown)
{
    BoxesShown = shown;
}

void SetErrorBoxSink(TErrorBoxSink sink)
{
    ErrorSink() = std::move(sink);
}

void ShowMessageBox(const std::string &text)
{
    if (!BoxesShown) {
        WriteToStandardError(text);
        return;
    }
    TMessageBoxRequest req{AppTitle().toStdString(), text, mtCustom, mbOK, false};
    if (Hook()) {
        Hook()(req);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, AppTitle(), QString::fromStdString(text), QMessageBox::Ok, BoxParent());
    box.exec();
}

int MessageDlgBox(const std::string &text, TMsgDlgType type, unsigned buttons, unsigned defaultButton)
{
    const char *tt = TypeTitle(type);
    const QString title = tt ? QString::fromLatin1(tt) : AppTitle();
    if (!BoxesShown) {
        WriteToStandardError(text);
        return ClosedAnswer(buttons);
    }
    TMessageBoxRequest req{title.toStdString(), text, type, buttons, false, defaultButton};
    if (Hook())
        return Hook()(req);

    QMessageBox box(TypeIcon(type), title, QString::fromStdString(text), QMessageBox::NoButton, BoxParent());
    // Each button flag maps to a standard button to add and to the TModalResult returned when that
    // button is pressed; buttons are added in the table's order.
    struct Map { unsigned Btn; QMessageBox::StandardButton Std; int Result; };
    static const Map maps[] = {
        {mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
        {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
        {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
        {mbIgnore, QMessageBox::Ignore, mrIgnore},
    };
    for (const Map &m : maps) {
        if (buttons & m.Btn) {
            QPushButton *b = box.addButton(m.Std);
            if (defaultButton == m.Btn)
                box.setDefaultButton(b);
        }
    }
    // With no button asked for, the box still gets OK, which the table maps back to mrOk.
    if (buttons == 0)
        box.addButton(QMessageBox::Ok);
    const int pressed = box.exec();
    for (const Map &m : maps)
        if (pressed == m.Std)
            return m.Result;
    // A result that matches no entry in the table falls back to the cancelling answer, the same
    // one a run without boxes gives.
    return ClosedAnswer(buttons);
}

void ShowErrorBox(const std::string &message)
{
    std::string text = message;
    // The test compares byte values. 'failed' ends in 'd', which is above '.', so it gets a
    // period; '.', '!' and ')' are at or below '.' and stay as they are, while '?' and digits are
    // above and get one. An empty message stays empty.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    // The sink first: an unattended run, which shows no box, also keeps its errors in the log.
    if (ErrorSink()) {
        ErrorSink()(text);
        return;
    }
    if (!BoxesShown) {
        WriteToStandardError(text);
        return;
    }
    // Only this request is marked as the error box, so a hook can tell it apart from a
    // MessageDlgBox of type mtError.
    TMessageBoxRequest req{AppTitle().toStdString(), text, mtError, mbOK, true};
    if (Hook()) {
        Hook()(req);
        return;
    }
    QMessageBox box(QMessageBox::Critical, AppTitle(), QString::fromStdString(text), QMessageBox::Ok, BoxParent());
    box.exec();
}
