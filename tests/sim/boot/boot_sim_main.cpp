// Runs the simulated boot device until interrupted and prints the terminal to give the upgrader:
//   TEBRIN_FTDI_DEVICES="TZ000001=/dev/pts/N" build/bin/Tebrin200ZeqUpdater
#include "boot_device.h"

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {
volatile std::sig_atomic_t Stopped = 0;
void OnSignal(int) { Stopped = 1; }
} // namespace

int main()
{
    TBootDevice device;
    if (!device.Start()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("TEBRIN_FTDI_DEVICES=\"TZ000001=%s\"\n", device.Port().c_str());
    std::fflush(stdout);
    while (!Stopped)
        ::pause();
    std::printf("requests: %zu, blocks acknowledged: %zu, restarts: %d\n", device.Requests().size(),
                device.BlockAcks().size(), device.RestartCount());
    return 0;
}
