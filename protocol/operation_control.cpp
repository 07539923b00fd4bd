#include "protocol/operation_control.h"

#include "state/defin_zeq.h"
#include "base/format.h"
#include "state/gauge_model.h"
#include "state/log_text.h"
#include "protocol/serial_ledger.h"
#include "state/ui_sink.h"

#include <exception>
#include <vector>

void StartOperation(uint16_t ticks, bool byBlocks, int ch)
{
    TChannelState &c = Channels[ch];
    c.BlockIndex = 0;
    c.BlockCount = CurChip.FlashSizeKB;
    c.Busy = 1;
    c.DownloadFinished = 0;
    c.EepAfterProg = 0;
    c.TimeoutTicks = static_cast<int16_t>(ticks);
    if (TGaugeModel *g = Ui().ChannelGauges(ch)) {
        if (byBlocks) {
            g->SetProgress(1);
            g->SetMaxValue(CurChip.FlashSizeKB);
        } else {
            g->SetProgress(ticks / 10);
            g->SetMaxValue(ticks);
        }
        g->SetForeColor(clBlue);
    }
}

void FinishOperation(bool failed, int ch)
{
    TChannelState &c = Channels[ch];
    c.Busy = 0;
    c.GaugeRunning = 0;
    if (TGaugeModel *g = Ui().ChannelGauges(ch)) {
        g->SetForeColor(failed ? clRed : clBlue);
        g->SetProgress(g->MaxValue());
    }
    c.OpState = osFinished;
    SnLedgerOperationEnded(ch);
}

void EndOperationAsFailed(int ch)
{
    TChannelState &c = Channels[ch];
    if (!c.Busy)
        return;
    if (c.OpState == osBarcodeWrite)
        TimeoutFlag = 1;
    // No answer ended it: a chip in the socket may have been made all the same.
    SnLedgerChipUnanswered(ch);
    FinishOperation(true, ch);
}

void LogFailureLine(const std::string &text, int ch)
{
    LogLine(text, ch);
    Ui().ChannelFailed(Format("C%d: ", ch + 1) + text);
}

void LogTotals()
{
    ++TotalsLogged;
    Ui().MemoAppend(Format("> Total OK Number is : %d, NG is %d", TotalOk, TotalNg));
    if (TotalsLogged >= TotalsPerLogSave) {
        TotalsLogged = 0;
        // A log that cannot be saved (a full disk) is said here, and the report's handling goes
        // on: the chip is counted, and the frame it came in is not cut again.
        try {
            SaveMemoToFile(Ui(), ProgramDir + LogFileStamp("RAzURAZ_") + ".log");
        } catch (const std::exception &e) {
            LogError(e.what());
        }
    }
    Ui().MemoAppend("");
}
