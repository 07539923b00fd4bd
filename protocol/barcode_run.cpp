#include "protocol/barcode_run.h"

#include "base/handler_guard.h"
#include "protocol/command_builders.h"
#include "state/defin_zeq.h"
#include "protocol/operation_control.h"
#include "protocol/reply_dispatch.h"
#include "protocol/serial_ledger.h"

#include <QCoreApplication>
#include <QTimer>

int BarcodeRunLimitMs = 30000;

namespace {

// Each run has its own number, so the guard of an ended run never touches a later one.
uint32_t RunNumber = 0;

constexpr int BarcodeChannel = 0;
constexpr int16_t BarcodeTimeoutTicks = 200;   // 2 s of 10 ms ticks

void EndOverdueRun(uint32_t run)
{
    TChannelState &c = Channels[BarcodeChannel];
    if (run != RunNumber || TimeoutFlag || c.OpState != osBarcodeWrite)
        return;
    TimeoutFlag = 1;
    LogFailureLine("Operation Time Out!", BarcodeChannel);
    FinishOperation(true, BarcodeChannel);
}

} // namespace

void StartBarcodeWrite(const std::vector<uint8_t> &data, uint32_t address)
{
    // A chip still running on the channel loses its answer to this run: it counts as made.
    SnLedgerChipUnanswered(BarcodeChannel);
    TChannelState &c = Channels[BarcodeChannel];
    c.RxCount = 0;
    c.TimeoutTicks = BarcodeTimeoutTicks;
    c.OpState = osBarcodeWrite;
    c.Busy = 1;
    TimeoutFlag = 0;
    c.GaugeRunning = 0;

    const uint32_t run = ++RunNumber;
    if (QCoreApplication::instance())
        QTimer::singleShot(BarcodeRunLimitMs, QCoreApplication::instance(),
                           tebrin::Guarded([run] { EndOverdueRun(run); }));

    // The code field holds at most 255 characters, well inside one data block.
    SendDataBlockCmd(data.data(), address, static_cast<uint16_t>(data.size()), BarcodeChannel);
}
