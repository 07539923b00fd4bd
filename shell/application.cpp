#include "shell/application.h"

#include "shell/message_boxes.h"
#include "base/handler_guard.h"

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// Qt's messages while the window system starts, to be passed on once it has.
struct THeldMessage {
    QtMsgType Type;
    QByteArray File, Function, Category;
    int Line;
    QString Text;
};

// Enough for a failed start's notes, plugin debugging included; a flood beyond is counted.
constexpr size_t MaxHeldMessages = 1000;

struct TStartWatch {
    QtMessageHandler Previous = nullptr;
    std::vector<THeldMessage> Held;
    size_t Dropped = 0;
    std::string Line;   // said when the start fails, headed by the program's name
};

TStartWatch &StartWatch()
{
    static TStartWatch watch;
    return watch;
}

void WatchStart(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        // Qt would abort now: no platform could be initialised. The notes Qt made on the way
        // ("could not connect to display", the plugins it tried) are dropped with its advice.
        const std::string &line = StartWatch().Line;
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        ::_exit(1);
    }
    TStartWatch &watch = StartWatch();
    if (watch.Held.size() >= MaxHeldMessages) {
        ++watch.Dropped;
        return;
    }
    watch.Held.push_back({type, context.file, context.function, context.category, context.line, message});
}

// The platforms Qt is told to try, as it reads them: the command line's last "-platform", else
// QT_QPA_PLATFORM ("name:arguments;name..."). Empty: Qt's own choice, a display's platform.
std::string NamedPlatforms(int argc, char **argv, const char *&from)
{
    std::string platforms;
    from = "";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            platforms = argv[i + 1];
            from = "-platform";
        }
    if (platforms.empty() && !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        platforms = qgetenv("QT_QPA_PLATFORM").toStdString();
        from = "QT_QPA_PLATFORM";
    }
    return platforms;
}

// Whether one of the platforms named shows its windows on a display (X or Wayland): only then
// can the display be what failed.
bool NamesADisplayPlatform(const std::string &platforms)
{
    size_t at = 0;
    while (at <= platforms.size()) {
        const size_t end = std::min(platforms.find(';', at), platforms.size());
        const std::string entry = platforms.substr(at, end - at);
        const std::string name = entry.substr(0, entry.find(':'));
        if (name == "xcb" || name.rfind("wayland", 0) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// The line said when no window system could be started (without the program's name): which
// display cannot be reached, from the command line's "-display", DISPLAY or WAYLAND_DISPLAY; or,
// when the platforms named show nothing on a display (one that does not exist, a frame buffer
// the account may not open), which of them could not be started.
std::string NoDisplayLine(int argc, char **argv)
{
    const char *from = "";
    const std::string platforms = NamedPlatforms(argc, argv, from);
    if (!platforms.empty() && !NamesADisplayPlatform(platforms))
        return "no window system to show the window on: the platform \"" + platforms + "\" (" + from +
               ") could not be started.";
    std::string display;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            display = argv[i + 1];
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (display.empty() && !qEnvironmentVariableIsEmpty(name))
            display = qgetenv(name).toStdString();
    if (display.empty())
        return "no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).";
    return "no display to show the window on: \"" + display + "\" cannot be reached.";
}

// Before QApplication starts the window system: watch Qt's messages. Gives back argc for it.
int &WatchWindowSystemStart(int &argc, char **argv)
{
    TStartWatch &watch = StartWatch();
    const char *slash = argc > 0 && argv[0] ? std::strrchr(argv[0], '/') : nullptr;
    const std::string program = slash ? slash + 1 : argc > 0 && argv[0] ? argv[0] : "";
    watch.Line = program + ": " + NoDisplayLine(argc, argv) + "\n";
    watch.Held.clear();
    watch.Dropped = 0;
    watch.Previous = qInstallMessageHandler(WatchStart);
    return argc;
}

// The window system has started: Qt's messages go their usual way again, those held first.
void WindowSystemStarted()
{
    TStartWatch &watch = StartWatch();
    qInstallMessageHandler(watch.Previous);
    std::vector<THeldMessage> held = std::move(watch.Held);
    watch.Held.clear();
    for (const THeldMessage &m : held) {
        const QMessageLogContext context(m.File.constData(), m.Line, m.Function.constData(), m.Category.constData());
        qt_message_output(m.Type, context, m.Text);
    }
    if (watch.Dropped != 0)
        qt_message_output(QtWarningMsg, QMessageLogContext(),
                          QStringLiteral("%1 more of Qt's messages during the start were dropped.").arg(watch.Dropped));
    watch.Dropped = 0;
}

} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(WatchWindowSystemStart(argc, argv), argv)
{
    WindowSystemStarted();
    tebrin::SetHandlerErrorReporter([](const std::string &message) { ShowErrorBox(message); });
}

TApplication::~TApplication()
{
    tebrin::SetHandlerErrorReporter(nullptr);
}

namespace {

// The folder of the running executable as the system names it, without its last '/'. A name
// that is not UTF-8 would not survive a trip through text.
std::string ExecutableFolder()
{
    std::string exe(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    // A deleted or replaced executable ("... (deleted)") names no folder of its own any more.
    if (n > 0 && static_cast<size_t>(n) < exe.size()) {
        exe.resize(static_cast<size_t>(n));
        const size_t slash = exe.rfind('/');
        if (slash != std::string::npos && !exe.ends_with(" (deleted)"))
            return exe.substr(0, slash);
    }
    return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
}

} // namespace

std::string ProgramFolder()
{
    // Bytes from the environment to every file made in the folder, as the system gave them.
    const char *env = std::getenv("TEBRIN_PROGRAM_DIR");
    std::string dir = env && *env ? std::string(env) : ExecutableFolder();
    if (!dir.ends_with('/'))
        dir += '/';
    return dir;
}

bool SelectsUnattendedRun(const QString &second)
{
    return second.toUpper() == QLatin1String("OFF");
}
