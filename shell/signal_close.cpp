#include "shell/signal_close.h"

#include "shell/message_boxes.h"
#include "base/handler_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

int SignalPipe[2] = {-1, -1};
QPointer<QWidget> WindowToClose;
volatile sig_atomic_t SignalStatus = 0;
bool SignalHandled = false;

// What the handlers say on standard error, prepared outside them: the program's name, and what is
// still unsaved in one of two buffers, switched by one atomic index so that a handler never reads
// a half-written text.
char ProgramName[256] = "Tebrin200Zeq";
char DeadlineText[96] = "the close after the signal did not end in time";
char Unsaved[2][1024] = {"the log", ""};
std::atomic<int> UnsavedNow{0};
static_assert(std::atomic<int>::is_always_lock_free);

void WriteAll(const char *text)
{
    size_t left = 0;
    while (text[left] != 0)
        ++left;
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Async-signal-safe: only write(2).
void SayEndedEarly(const char *how)
{
    const char *unsaved = Unsaved[UnsavedNow.load()];
    WriteAll(ProgramName);
    WriteAll(": ");
    WriteAll(how);
    if (unsaved[0] != 0) {
        WriteAll(": ended without saving ");
        WriteAll(unsaved);
        WriteAll(".\n");
    } else {
        WriteAll(": ended, with nothing left to save.\n");
    }
}

// Only async-signal-safe work here. The first signal arms the deadline and hands the close to
// the main thread through the pipe. Any later one, of whatever kind, changes nothing: a close once
// begun saves what it can, and ending at a repeated signal would lose the log to senders that
// repeat as a rule (timeout signals the program and then its own process group; a terminal's
// Ctrl-C reaches every process of the job). Only the deadline ends a close early.
void OnSignal(int sig)
{
    if (SignalStatus != 0)
        return;
    SignalStatus = 128 + sig;
    ::alarm(SignalEndSeconds);
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(SignalPipe[0], &b, 1);
}

// The close did not end the program in time (a port that does not close, a disk that does not
// answer): end it without the rest of the clean-up, but not without a word.
void OnDeadline(int)
{
    SayEndedEarly(DeadlineText);
    ::_exit(SignalStatus != 0 ? SignalStatus : 1);
}

// Runs on the main thread, in whatever event loop is running: the application's, a box's or a
// dialog's.
void EndOnSignal()
{
    char buf[64];
    while (::read(SignalPipe[1], buf, sizeof buf) > 0) {
    }
    if (SignalHandled || SignalStatus == 0)
        return;
    SignalHandled = true;
    // No one answers a box any more, the close's own error box included.
    SetBoxesShown(false);
    if (WindowToClose)
        WindowToClose->close();
    // Every loop returns, nested ones first; a box or dialog that is open returns as closed.
    QCoreApplication::exit(SignalStatus);
}

// Ends every event loop once the watched window has closed: the program ends with its main
// window even when a box or dialog is still open above it.
class TEndWithWindow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A close hides the window once its close handler has run; minimising it gives only
        // spontaneous hide events.
        if (event->type() == QEvent::Hide && !event->spontaneous())
            QCoreApplication::exit(0);
        return false;
    }
};

} // namespace

void SetUnsavedAtDeadline(const std::string &what)
{
    const int next = 1 - UnsavedNow.load();
    const size_t n = std::min(what.size(), size_t{900});
    std::memcpy(Unsaved[next], what.data(), n);
    Unsaved[next][n] = 0;
    UnsavedNow.store(next);
}

void CloseWindowOnSignals(QWidget *window)
{
    WindowToClose = window;
    if (SignalPipe[0] >= 0)
        return;
    const QByteArray name = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit();
    if (!name.isEmpty() && static_cast<size_t>(name.size()) < sizeof ProgramName) {
        std::memcpy(ProgramName, name.constData(), static_cast<size_t>(name.size()));
        ProgramName[name.size()] = 0;
    }
    std::snprintf(DeadlineText, sizeof DeadlineText, "the close after the signal did not end within %u seconds",
                  SignalEndSeconds);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0)
        return;
    ::fcntl(SignalPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(SignalPipe[1], F_SETFL, O_NONBLOCK);

    auto *notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, tebrin::Guarded([] { EndOnSignal(); }));

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // SIGHUP: the terminal closed or the ssh session dropped; the run's log is wanted most then.
    for (const int sig : EndingSignals)
        sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_RESTART;
    for (const int sig : EndingSignals) {
        // A hang-up or interrupt the starter chose to ignore (nohup, a script's background job)
        // stays ignored. SIGTERM is the deliberate end (kill, timeout, a service manager): an
        // ignore inherited from some parent must not leave a run that only SIGKILL ends, log lost.
        struct sigaction was {};
        if (sig != SIGTERM && ::sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        ::sigaction(sig, &sa, nullptr);
    }

    struct sigaction deadline {};
    deadline.sa_handler = OnDeadline;
    sigemptyset(&deadline.sa_mask);
    ::sigaction(SIGALRM, &deadline, nullptr);
}

int SignalExitStatus()
{
    return SignalStatus;
}

int RunUntilWindowCloses(QWidget *window, const std::function<int()> &status)
{
    // A signal that came before the loop (during the window's first show, its start-up error box
    // included) may not have been handled yet, and a window closed already would leave the
    // application's loop running for ever.
    if (SignalExitStatus() != 0)
        EndOnSignal();
    if (SignalExitStatus() == 0 && window->isVisible()) {
        TEndWithWindow ender;
        window->installEventFilter(&ender);
        QCoreApplication::exec();
        window->removeEventFilter(&ender);
    }
    if (SignalExitStatus() != 0)
        return SignalExitStatus();
    return status ? status() : 0;
}

void ForgetSignal()
{
    ::alarm(0);
    SignalStatus = 0;
    SignalHandled = false;
    SetBoxesShown(true);
}
