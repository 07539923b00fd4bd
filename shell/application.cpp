#include "shell/application.h"

#include "shell/message_boxes.h"
#include "base/handler_guard.h"

#include <QDir>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    tebrin::SetHandlerErrorReporter([](const std::string &message) { ShowErrorBox(message); });
}

TApplication::~TApplication()
{
    tebrin::SetHandlerErrorReporter(nullptr);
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

bool SelectsUnattendedRun(const QString &second)
{
    return second.toUpper() == QLatin1String("OFF");
}
