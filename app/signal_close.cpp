/*
 * Lets SIGTERM and SIGINT close a window from the Qt main thread. The handler only writes a byte
 * into one end of a non-blocking socket pair. A QSocketNotifier on the other end wakes the event
 * loop, which drains the pair and closes WindowToClose if that window still exists. The pair's
 * descriptors and the QPointer are the state that both sides share.
 */
#include "app/signal_close.h"

#include "base/handler_guard.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};
QPointer<QWidget> WindowToClose;

// Only async-signal-safe work here: one byte into the pipe, handled on the main thread.
void OnSignal(int)
{
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(SignalPipe[0], &b, 1);
}

} // namespace

void CloseWindowOnSignals(QWidget *window)
{
    WindowToClose = window;
    if (SignalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0)
        return;
    ::fcntl(SignalPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(SignalPipe[1], F_SETFL, O_NONBLOCK);

    auto *notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, tebrin::Guarded([] {
        char buf[64];
        // Reads until no bytes are left, so signals that arrive together close the window once.
        while (::read(SignalPipe[1], buf, sizeof buf) > 0) {
        }
        if (WindowToClose)
            WindowToClose->close();
    }));

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}
