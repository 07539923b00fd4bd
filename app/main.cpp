// Program entry of the operator program.
#include "app/app_windows.h"
#include "app/application.h"
#include "app/headless_platform.h"
#include "app/main_zeq.h"
#include "app/signal_close.h"

#include <memory>

int main(int argc, char **argv)
{
    if (!ChooseWindowSystem(argc, argv))
        return 1;
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Tebrin200Zeq Programmer Wizard"));
    std::unique_ptr<TProgrammerZeq> window(CreateStartupWindows());
    CloseWindowOnSignals(window.get());
    window->show();
    return RunUntilWindowCloses(window.get(), [&window] { return window->ExitStatus(); });
}
