#include "shell/application.h"

#include "shell/message_boxes.h"
#include "base/handler_guard.h"

#include <QFile>

#include <climits>
#include <cstdlib>
#include <unistd.h>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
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
