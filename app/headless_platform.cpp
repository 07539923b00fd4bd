#include "app/headless_platform.h"

#include "shell/application.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstring>

namespace {

bool Set(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

// Qt's own messages ("QStandardPaths: XDG_RUNTIME_DIR not set ...", a platform plugin's notes)
// tell a production script nothing it can act on. A fatal one still goes out: the run ends there.
void DropQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

bool ChooseWindowSystem(int argc, char **argv)
{
    const bool unattended = argc >= 3 && SelectsUnattendedRun(QString::fromLocal8Bit(argv[2]));
    // Only the program's own lines on an unattended run's standard error.
    if (unattended)
        qInstallMessageHandler(DropQtMessages);
    if (Set("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    // An unattended run needs no display: one named that cannot be reached (a forwarded display
    // whose ssh session is gone, another account's) must not abort it, so Qt falls back to
    // "offscreen" after the platforms it would try.
    if (unattended) {
        if (Set("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "wayland;xcb;offscreen");
        else if (Set("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
        else
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY"))
        return true;
    std::fprintf(stderr,
                 "%s: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                 "Start it on the desktop, or run a project unattended: %s <project> OFF\n",
                 argv[0], argv[0]);
    return false;
}
