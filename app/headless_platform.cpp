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

// Qt's own options, which the application object takes out of the command line on every
// platform: the program's arguments are what is left. Known before that object exists, so that
// the window system can be chosen for the run they ask for. The X platform's own (-display,
// -geometry, -nograb, ...) stay in where the run falls back to "offscreen", and so are the
// program's arguments here too: the run is decided as the window will read it.
bool IsQtOption(const char *arg, bool &takesValue)
{
    static const char *const WithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                            "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                            "style", "stylesheet"};
    static const char *const Alone[] = {"reverse", "widgetcount"};
    static const char *const WithEquals[] = {"style=", "stylesheet=", "qmljsdebugger="};
    takesValue = false;
    if (arg[0] != '-')
        return false;
    const char *name = arg + (arg[1] == '-' ? 2 : 1);
    for (const char *o : WithValue)
        if (std::strcmp(name, o) == 0)
            return takesValue = true;
    for (const char *o : Alone)
        if (std::strcmp(name, o) == 0)
            return true;
    for (const char *o : WithEquals)
        if (std::strncmp(name, o, std::strlen(o)) == 0)
            return true;
    return false;
}

} // namespace

std::vector<const char *> ProgramArguments(int argc, char **argv)
{
    std::vector<const char *> own;
    for (int i = 1; i < argc; ++i) {
        bool takesValue = false;
        if (IsQtOption(argv[i], takesValue)) {
            i += takesValue;
            continue;
        }
        own.push_back(argv[i]);
    }
    return own;
}

bool ChooseWindowSystem(int argc, char **argv)
{
    const std::vector<const char *> own = ProgramArguments(argc, argv);
    const bool unattended = own.size() >= 2 && SelectsUnattendedRun(QString::fromLocal8Bit(own[1]));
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
