// The window system the operator program runs on, chosen before the application object exists.
#pragma once

#include <vector>

// An unattended run ("<project> OFF") on a machine without a display (DISPLAY and
// WAYLAND_DISPLAY unset or empty: cron, ssh) runs on Qt's "offscreen" platform, and so does one
// whose display cannot be reached; QT_QPA_PLATFORM or -platform, when given, decide as always.
// A window run there has nowhere to show its window: false, after saying so on standard error.
// An unattended run's standard error carries only the program's own lines: Qt's own messages are
// dropped (a fatal one excepted). Qt's options may stand before the program's arguments.
bool ChooseWindowSystem(int argc, char **argv);

// The program's own arguments (after argv[0]): the command line without Qt's options
// ("-platform offscreen", "-style fusion", "-reverse", ...).
std::vector<const char *> ProgramArguments(int argc, char **argv);
