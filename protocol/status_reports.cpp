/*
 * Decodes the programmer's reply status codes and its 8-byte progress reports for one channel.
 * HandleReport checks the packet sum, then sorts reports by code. Completion reports go to
 * HandleCompletion, which counts the chip as OK or NG in both the channel's and the overall
 * totals, then fills the gauge. The two serial-number reports are only logged. Every other code is
 * looked up in ReportTable, whose row tells MoveGauge how to set the gauge and whether the step
 * gets a log line. StatusText searches StatusTable by code and falls back to a line that prints
 * the code itself.
 */
#include "protocol/status_reports.h"

#include "state/defin_zeq.h"
#include "base/format.h"
#include "state/gauge_model.h"
#include "state/ui_sink.h"
#include "protocol/operation_control.h"
#include "protocol/protocol_constants.h"

namespace {

struct TStatusRow {
    uint8_t code;
    const char *text;
};

// StatusText searches this table in order, and the first matching code wins. A code missing here
// gets the generic message with the code in hex.
const TStatusRow StatusTable[] = {
    {0x07, "No response!"},
    {0x10, "Chip read protected!"},
    {0x13, "Chip read protected"},
    {0x1F, "Chip has been locked!"},
    {0x20, "Data error!"},
    {0x23, "Packet checksum error!"},
    {0x25, "Unknow command!"},
    {0x2A, "Data packet error"},
    {0x2C, "Flash Memory Error!"},
    {0x31, "Data verify error!"},
    {0x34, "Chip checksum error!"},
    {0x36, "Chip type error!"},
    {0x38, "Manufacturing Code error!"},
    {0x40, "Execute time out!"},
    {0x59, "SN Address is Out of Chip!"},
    {0x5F, "Download Data error or No Downloading!"},
    {0x60, "Interfact Error!"},
};

// How a report row moves the gauge.
enum class TGaugeStep {
    Fixed,       // progress = value
    Current,     // progress = current + value, maximum = total
    Relative,    // progress = present progress + value
};

struct TReportRow {
    uint8_t code;
    const char *text;
    TGaugeStep step;
    int value;
    bool blue;          // colour blue after the move
    bool onlyAtStart;   // logged only when current is 0
};

// HandleReport takes the first row whose code matches. Rows with a Current step read the report's
// block counter, so a programming step is logged once, on its first report, while the gauge
// follows every report.
const TReportRow ReportTable[] = {
    {rptInitInterface, "Initial Programming Interface......", TGaugeStep::Fixed, 5, true, false},
    {rptBlankCheck, "Do Chip Blank Checking......", TGaugeStep::Fixed, 50, true, false},
    {rptErase, "Do Chip Erasing......", TGaugeStep::Fixed, 50, true, false},
    {rptMainProgram, "Do Main Flash Programming......", TGaugeStep::Current, 4, true, true},
    {rptEepProgram, "Do EEP Data Programming......", TGaugeStep::Current, 2, true, true},
    {rptMainVerify, "Do Main Flash Verification......", TGaugeStep::Fixed, 50, true, false},
    {rptEepVerify, "Do EEP Data Verification......", TGaugeStep::Fixed, 50, true, false},
    {rptOptionBytes, "Do Chip Option Byte Programming......", TGaugeStep::Fixed, 50, false, false},
    {rptFusOperator, "Do Chip FUS Operator Programming......", TGaugeStep::Fixed, 10, true, false},
    {rptBleDelete, "Do BLE Firmware Delete......", TGaugeStep::Fixed, 50, true, false},
    {rptFusRunning, "Start FUS Operator Running(Erase Firmware)......", TGaugeStep::Relative, 5, true, false},
    {rptFusWrite, "Do Chip FUS Firmware Write......", TGaugeStep::Fixed, 40, true, false},
    {rptBleWrite, "Do Chip BLE Firmware Write......", TGaugeStep::Fixed, 70, true, false},
    {rptFusUpgrade, "Start Chip FUS Firmware Upgrade......", TGaugeStep::Fixed, 60, true, false},
    {rptBleUpgrade, "Start Chip BLE Firmware Upgrade......", TGaugeStep::Fixed, 85, true, false},
    {rptFirmwareUpgrade, "Start Chip Firmware Upgrade(FUS or Stack)......", TGaugeStep::Fixed, 10, true, false},
    {rptUpgradeDone, "FUS/STACK Firmware Upgrade Completed : OK", TGaugeStep::Fixed, 80, true, false},
};

// Fixed and Relative rows use a scale of 100. Current rows use the report's total as the maximum:
// current 10 and total 200 on rptMainProgram gives progress 14 of 200. A null gauge is left alone.
void MoveGauge(TGaugeModel *g, const TReportRow &row, uint16_t current, uint16_t total)
{
    if (!g)
        return;
    switch (row.step) {
    case TGaugeStep::Fixed:
        g->SetProgress(row.value);
        g->SetMaxValue(100);
        break;
    case TGaugeStep::Current:
        g->SetProgress(current + row.value);
        g->SetMaxValue(total);
        break;
    case TGaugeStep::Relative:
        g->SetProgress(g->Progress() + row.value);
        g->SetMaxValue(100);
        break;
    }
    if (row.blue)
        g->SetForeColor(clBlue);
}

// Only status 6 counts as success. In that case the current and total words hold the chip's CRC16
// and ACC16, printed as four hex digits each.
void HandleCompletion(int ch, uint8_t status, uint16_t current, uint16_t total)
{
    TChannelState &c = Channels[ch];
    TGaugeModel *g = Ui().ChannelGauges(ch);
    std::string text = "Progrmming Completed : ";
    if (status == 6) {
        text += Format("Successed !,Chip CRC16/ACC16=0x%0.4x/0x%0.4x.", current, total);
        ++c.ChannelOkCount;
        ++TotalOk;
    } else {
        ++c.ChannelNgCount;
        ++TotalNg;
        if (g)
            g->SetForeColor(clRed);
        text += Format("Failed : Error=0x%0.2x!", status);
    }
    // During osBarcodeWrite, any completion sets the shared TimeoutFlag, whatever the status.
    if (c.OpState == osBarcodeWrite)
        TimeoutFlag = 1;
    LogLine(text, ch);
    // The gauge is filled to its maximum on failure too, so a failed chip shows a full bar in red.
    if (g)
        g->SetProgress(g->MaxValue());
    LogLine(Format("OK=%d, NG=%d.", c.ChannelOkCount, c.ChannelNgCount), ch);
    LogTotals();
}

// One report byte as one character of the memo's UTF-8 text (bytes above 0x7F as the
// characters U+0080..U+00FF), so a stray byte never leaves a broken line in the memo or its log.
void AppendByteAsChar(std::string &text, uint8_t b)
{
    if (b < 0x80) {
        text += static_cast<char>(b);
        return;
    }
    // Worked example: 0xE9 becomes 0xC3 0xA9, the two-byte UTF-8 form of U+00E9.
    text += static_cast<char>(0xC0 | (b >> 6));
    text += static_cast<char>(0x80 | (b & 0x3F));
}

} // namespace

std::string StatusText(uint8_t code)
{
    for (const auto &row : StatusTable)
        if (row.code == code)
            return row.text;
    return Format("Operation error! Error Code = 0x%0.2x", code);
}

void ShowStatus(uint8_t code, int ch)
{
    LogFailureLine(StatusText(code), ch);
}

void HandleReport(int ch)
{
    TChannelState &c = Channels[ch];
    const uint8_t *r = c.PacketBuf;
    // All eight bytes, the first included, must sum to 0 modulo 256. If bytes 0 to 6 sum to 0x3A,
    // byte 7 must be 0xC6.
    uint8_t sum = 0;
    for (int i = 0; i < 8; ++i)
        sum = static_cast<uint8_t>(sum + r[i]);
    if (sum != 0)
        return;

    const uint8_t code = r[1];
    const uint8_t status = r[2];
    // Both words are little-endian, from bytes 3-4 and 5-6: 0x34 then 0x12 gives 0x1234.
    const uint16_t current = static_cast<uint16_t>(r[3] | (r[4] << 8));
    const uint16_t total = static_cast<uint16_t>(r[5] | (r[6] << 8));

    if (code == rptCompleted || code == rptCompletedAlt) {
        HandleCompletion(ch, status, current, total);
        return;
    }
    if (code == rptSnNumber) {
        // Total is printed as the high half and current as the low half. Total 0x0001 with current
        // 0x86a0 logs 0x000186a0.
        LogLine("Current SN Data is : " + Format("0x%0.4x%0.4x.", total, current), ch);
        return;
    }
    if (code == rptSnText) {
        std::string text = "Current SN Data is : ";
        // The text is byte 2 followed by bytes 6 down to 3, so the bytes that hold the words in
        // other reports appear in reverse order.
        for (int at : {2, 6, 5, 4, 3})
            AppendByteAsChar(text, r[at]);
        LogLine(text, ch);
        return;
    }
    for (const auto &row : ReportTable) {
        if (row.code != code)
            continue;
        MoveGauge(Ui().ChannelGauges(ch), row, current, total);
        // A row marked onlyAtStart is logged only while current is 0. Every other row is logged on
        // each report.
        if (!row.onlyAtStart || current == 0)
            LogLine(row.text, ch);
        // Under osBarcodeWrite, the interface-initialisation report clears the channel's Busy
        // flag.
        if (code == rptInitInterface && c.OpState == osBarcodeWrite)
            c.Busy = 0;
        return;
    }
}
