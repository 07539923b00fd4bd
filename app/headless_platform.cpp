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

enum class TQtOption { None, Alone, WithValue, Unknown };

// The options Qt 6 takes out of the command line on Linux: the core's, the window system's, the
// widgets' and the X platform's (which takes -geometry, -title and -icon as well, as aliases).
// An option Qt adds later, or one of another platform, is not missed for that: any argument that
// begins with '-' is an option (see ProgramArguments).
TQtOption QtOption(const char *arg)
{
    static const char *const WithValue[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
        "qwindowtitle", "session", "style", "stylesheet", "qmljsdebugger",
        "display", "geometry", "title", "icon", "name", "visual"};
    static const char *const Alone[] = {"reverse", "widgetcount", "testability", "qdevel", "qdebug", "nograb", "dograb"};
    static const char *const WithEquals[] = {"style=", "stylesheet=", "qmljsdebugger="};
    if (arg[0] != '-' || arg[1] == '\0')
        return TQtOption::None;
    const char *name = arg + (arg[1] == '-' ? 2 : 1);
    for (const char *o : WithValue)
        if (std::strcmp(name, o) == 0)
            return TQtOption::WithValue;
    for (const char *o : Alone)
        if (std::strcmp(name, o) == 0)
            return TQtOption::Alone;
    for (const char *o : WithEquals)
        if (std::strncmp(name, o, std::strlen(o)) == 0)
            return TQtOption::Alone;
    return TQtOption::Unknown;
}

bool IsOff(int i, int argc, char **argv)
{
    return i < argc && SelectsUnattendedRun(QString::fromLocal8Bit(argv[i]));
}

} // namespace

std::vector<const char *> ProgramArguments(int argc, char **argv)
{
    std::vector<const char *> own;
    for (int i = 1; i < argc; ++i) {
        switch (QtOption(argv[i])) {
        case TQtOption::None:
            own.push_back(argv[i]);
            break;
        case TQtOption::Alone:
            break;
        case TQtOption::WithValue:
            ++i;
            break;
        case TQtOption::Unknown:
            // Whether it takes a value is not known: it takes the next argument only when that
            // leaves "<project> OFF" right after it, which standing alone would not.
            if (i + 3 < argc && QtOption(argv[i + 1]) == TQtOption::None && !IsOff(i + 2, argc, argv) &&
                IsOff(i + 3, argc, argv))
                ++i;
            break;
        }
    }
    return own;
}

std::vector<std::string> ProgramArgumentTexts(int argc, char **argv)
{
    const std::vector<const char *> own = ProgramArguments(argc, argv);
    return {own.begin(), own.end()};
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
    bool displayOption = false;
    for (int i = 1; i < argc; ++i) {
        const char *name = argv[i] + (argv[i][0] == '-' && argv[i][1] == '-' ? 1 : 0);
        // Qt passes over a "-platform" that ends the command line without a value.
        if (std::strcmp(name, "-platform") == 0 && i + 1 < argc)
            return true;
        displayOption = displayOption || (std::strcmp(name, "-display") == 0 && i + 1 < argc);
    }
    // An unattended run needs no display: one named that cannot be reached (a forwarded display
    // whose ssh session is gone, another account's) must not abort it, so Qt falls back to
    // "offscreen" after the platforms it would try.
    if (unattended) {
        if (Set("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "wayland;xcb;offscreen");
        else if (Set("DISPLAY") || displayOption)
            qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
        else
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    // A display named that cannot be reached is found out as the application object starts the
    // window system (TApplication says so and ends the program).
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || displayOption)
        return true;
    // One line, headed like every other line of the program's.
    const char *slash = std::strrchr(argv[0], '/');
    const char *program = slash ? slash + 1 : argv[0];
    std::fprintf(stderr,
                 "%s: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set): start it on "
                 "the desktop, or run a project unattended (%s <project> OFF).\n",
                 program, program);
    return false;
}
