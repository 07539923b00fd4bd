// Program entry of the firmware upgrader.
#include "shell/application.h"
#include "shell/signal_close.h"
#include "updater/main_fw_up_zeq.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Tebrin200Zeq Firmware Upgrade"));
    TFirmWareUG window;
    CloseWindowOnSignals(&window);
    // The upgrader keeps no log: an end by the signal's deadline leaves nothing unsaved.
    SetUnsavedAtDeadline({});
    window.show();
    return RunUntilWindowCloses(&window);
}
