// The window system the operator program runs on, chosen before the application object exists.
#pragma once

// An unattended run ("<project> OFF") on a machine without a display (DISPLAY and
// WAYLAND_DISPLAY unset or empty: cron, ssh) runs on Qt's "offscreen" platform, and so does one
// whose display cannot be reached; QT_QPA_PLATFORM or -platform, when given, decide as always. A window run there has nowhere to show its window:
// false, after saying so on standard error. An unattended run's standard error carries only the
// program's own lines: Qt's own messages are dropped (a fatal one excepted).
bool ChooseWindowSystem(int argc, char **argv);
