// Program entry of the operator program.
#include "app/app_windows.h"
#include "shell/application.h"
#include "app/headless_platform.h"
#include "app/instance_lock.h"
#include "app/main_zeq.h"
#include "shell/signal_close.h"

#include <csignal>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (!ChooseWindowSystem(argc, argv))
        return 1;
    // Read before Qt takes its options out, by the rule that chose the window system: what Qt
    // takes out depends on the platform it ends up on.
    const std::vector<std::string> own = ProgramArgumentTexts(argc, argv);
    // Under a file-size limit a save must fail with "File too large" and keep the old file, not
    // end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Standard error may be a pipe that no one reads any more (an ssh session gone without a
    // hang-up): a message written into it must not end the run before its log is saved.
    std::signal(SIGPIPE, SIG_IGN);
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Tebrin200Zeq Programmer Wizard"));
    // Before anything touches the program folder (its log folder, "ResDW.Txt").
    if (!HoldProgramFolder())
        return 1;
    std::unique_ptr<TProgrammerZeq> window(CreateStartupWindows());
    // The bytes as the system gave them: a project path need not be UTF-8, and it must reach the
    // file system unchanged.
    window->CommandLineArgs = own;
    CloseWindowOnSignals(window.get());
    window->show();
    return RunUntilWindowCloses(window.get(), [&window] { return window->ExitStatus(); });
}
