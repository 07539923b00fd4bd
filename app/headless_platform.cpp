#include "app/headless_platform.h"

#include "shell/application.h"

#include <QString>

#include <cstdio>
#include <cstring>

namespace {

bool Set(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

} // namespace

bool ChooseWindowSystem(int argc, char **argv)
{
    if (Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY"))
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    const bool unattended = argc >= 3 && SelectsUnattendedRun(QString::fromLocal8Bit(argv[2]));
    if (unattended) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    std::fprintf(stderr,
                 "%s: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                 "Start it on the desktop, or run a project unattended: %s <project> OFF\n",
                 argv[0], argv[0]);
    return false;
}
