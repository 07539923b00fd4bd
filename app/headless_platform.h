// The window system the operator program runs on, chosen before the application object exists,
// and the program's own arguments, read before Qt takes its options out.
#pragma once

#include <string>
#include <vector>

// An unattended run ("<project> OFF") on a machine without a display (DISPLAY and
// WAYLAND_DISPLAY unset or empty: cron, ssh) runs on Qt's "offscreen" platform, and so does one
// whose display cannot be reached; QT_QPA_PLATFORM or -platform, when given, decide as always.
// A window run there has nowhere to show its window: false, after saying so on standard error.
// An unattended run's standard error carries only the program's own lines: Qt's own messages are
// dropped (a fatal one excepted). Qt's options may stand before the program's arguments.
bool ChooseWindowSystem(int argc, char **argv);

// The program's own arguments (after argv[0]): the command line without Qt's options
// ("-platform offscreen", "-style fusion", "-reverse", the X platform's "-title x", ...). An
// argument that begins with '-' is always an option (a project so named is given as "./-name"):
// one that Qt may know and this program does not still leaves the project and "OFF" to the
// program. The same on every platform, whatever Qt itself takes out there.
std::vector<const char *> ProgramArguments(int argc, char **argv);
std::vector<std::string> ProgramArgumentTexts(int argc, char **argv);
