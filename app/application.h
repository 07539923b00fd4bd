// The application object of the operator program: the default error box for errors that
// escape an event handler, and the program folder.
#pragma once

#include <QApplication>

#include <string>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);

    // An exception leaving an event handler ends that handler and is shown in the default
    // error box; the event loop goes on.
    bool notify(QObject *receiver, QEvent *event) override;
};

// The program folder with its trailing '/': the executable's folder, or the folder named by the
// environment variable TEBRIN_PROGRAM_DIR when it is set and not empty.
std::string ProgramFolder();
