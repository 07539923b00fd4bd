// SIGTERM, SIGINT and SIGHUP end the program as a session's end does: the window closes as its
// title-bar close does (ports closed, log saved when it can be), then the program ends with the
// status 128 + the signal's number, whatever boxes or nested event loops are open. Once a signal
// came no box waits: its text goes to standard error. Further signals do not cut the close short;
// only an end that has not come SignalEndSeconds after the first signal ends the process at once,
// saying on standard error that it did so and what it left unsaved (SIGKILL ends it at once).
// SIGHUP or SIGINT that the program was started with ignored (nohup, a script's background job)
// stays ignored; SIGTERM always ends it.
#pragma once

#include <functional>
#include <string>

class QWidget;

constexpr unsigned SignalEndSeconds = 5;

// Installs the handlers once; later calls only change the window to close.
void CloseWindowOnSignals(QWidget *window);

// What an end by the deadline leaves unsaved, as it is to be said on standard error ("the log"
// until the window says otherwise; empty: nothing). The window keeps it up to date as its close
// goes on. Main thread; the text is copied (at most 900 bytes are kept).
void SetUnsavedAtDeadline(const std::string &what);

// The exit status a signal asked for; 0 while none came.
int SignalExitStatus();

// Runs the application's event loop until `window` has closed (at once when it closed already)
// and returns the program's exit status: a signal's, else `status()` read after the close, else
// 0. The close ends every event loop, so a box or dialog still open does not keep the program.
int RunUntilWindowCloses(QWidget *window, const std::function<int()> &status = {});

// Forgets a signal that was handled: its deadline is disarmed and boxes are shown again. For a
// process that goes on after a signal (window tests); the event loops that the signal ended
// run again only after a run of the application's own loop.
void ForgetSignal();
