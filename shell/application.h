// The application object of the operator program: it makes the default error box the reporter
// of errors that end a handler (every handler of ours runs guarded, base/handler_guard.h), and
// the program folder.
#pragma once

#include <QApplication>

#include <string>

// The application object of both programs. Qt ends a program whose window system cannot be
// started (a display that cannot be reached: the forwarded display of an ssh session that has
// gone, another account's) with an abort and "Reinstalling the application may fix this
// problem". While this object is being made that end is caught: one line on standard error names
// the display, and the program ends with status 1. Qt's other messages of that time wait until
// the start has succeeded, so that a failure leaves that one line alone.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;
};

// The program folder with its trailing '/': the executable's folder, or the folder named by the
// environment variable TEBRIN_PROGRAM_DIR when it is set and not empty.
std::string ProgramFolder();

// The second command-line argument selects the unattended run: "OFF" in any letter case.
bool SelectsUnattendedRun(const QString &second);
