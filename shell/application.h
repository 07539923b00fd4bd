// The application object of the operator program: it makes the default error box the reporter
// of errors that end a handler (every handler of ours runs guarded, base/handler_guard.h), and
// the program folder.
#pragma once

#include <QApplication>

#include <string>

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
