/*
 * Wraps event delivery so that an exception from any handler appears in an error box instead of
 * ending the program, and works out the program folder.
 */
#include "app/application.h"

#include "app/message_boxes.h"

#include <QDir>

#include <exception>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ShowErrorBox(e.what());
    } catch (...) {
        ShowErrorBox("Unknown error");
    }
    // After an error the event counts as handled, so it is not passed on.
    return true;
}

std::string ProgramFolder()
{
    QString dir = qEnvironmentVariable("TEBRIN_PROGRAM_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    dir = QDir::fromNativeSeparators(dir);
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir.toStdString();
}
