/*
 * Tests how a channel's 8-byte status reports become log lines, gauge changes and pass/fail
 * counts. PutReport writes a report into the channel's PacketBuf with a closing byte that makes
 * all eight bytes sum to zero, and HandleReport then reads that buffer; a report whose sum is off
 * is ignored. Each test starts from ChannelFixture's state, and the headless UI collects the log
 * lines, which Tail strips of their prompt and time. Gauges and Channels are indexed from 0, while
 * log lines name channels from 1, so channel 2 prints as C3.
 */
#include "state/defin_zeq.h"
#include "support/channel_fixture.h"
#include "state/gauge_model.h"
#include "state/log_text.h"
#include "protocol/status_reports.h"
#include "state/ui_sink.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The text of a channel line without its "> <time>" head.
std::string Tail(const std::string &line)
{
    // Cuts from the first " C", where the channel tag begins; a line without one, such as the
    // totals line or a blank line, comes back whole.
    const auto at = line.find(" C");
    return at == std::string::npos ? line : line.substr(at + 1);
}

class StatusReportsTest : public tebrin::test::ChannelFixture {
protected:
    void SetUp() override
    {
        ChannelFixture::SetUp();
        ProgramDir = "/nonexistent-folder-of-tebrin/";   // no save happens below 500 reports
    }

    // Lays out a report as marker, code and status, then current and total as little-endian words,
    // then a closing sum byte. skew is added to that byte, so any nonzero skew breaks the sum and
    // the report is dropped.
    static void PutReport(int ch, uint8_t code, uint8_t status, uint16_t current, uint16_t total,
                          uint8_t marker = 0xF5, int skew = 0)
    {
        uint8_t *r = Channels[ch].PacketBuf;
        r[0] = marker;
        r[1] = code;
        r[2] = status;
        r[3] = static_cast<uint8_t>(current);
        r[4] = static_cast<uint8_t>(current >> 8);
        r[5] = static_cast<uint8_t>(total);
        r[6] = static_cast<uint8_t>(total >> 8);
        uint8_t sum = 0;
        for (int i = 0; i < 7; ++i)
            sum = static_cast<uint8_t>(sum + r[i]);
        // The closing byte is 0x100 minus the sum of the first seven bytes, cut to 8 bits, so all
        // eight bytes add to 0 mod 256. For example, seven bytes summing to 0x37 give 0xC9.
        r[7] = static_cast<uint8_t>(0x100 - sum + skew);
    }

    // Every collected log line with its head cut off, in the order the lines were written.
    std::vector<std::string> Tails() const
    {
        std::vector<std::string> out;
        for (const auto &l : HeadlessUi().MemoLines())
            out.push_back(Tail(l));
        return out;
    }

};

TEST_F(StatusReportsTest, StatusMessages)
{
    // Known codes map to fixed texts, which must match exactly, spelling and punctuation included.
    // Codes outside that list, such as 21, 1 and 0xFF, get a generic line carrying the code as two
    // upper-case hex digits.
    const std::vector<std::pair<uint8_t, std::string>> table = {
        {7, "No response!"},
        {16, "Chip read protected!"},
        {19, "Chip read protected"},
        {31, "Chip has been locked!"},
        {32, "Data error!"},
        {35, "Packet checksum error!"},
        {37, "Unknow command!"},
        {42, "Data packet error"},
        {44, "Flash Memory Error!"},
        {49, "Data verify error!"},
        {52, "Chip checksum error!"},
        {54, "Chip type error!"},
        {56, "Manufacturing Code error!"},
        {64, "Execute time out!"},
        {89, "SN Address is Out of Chip!"},
        {95, "Download Data error or No Downloading!"},
        {96, "Interfact Error!"},
        {21, "Operation error! Error Code = 0x15"},
        {0xAB, "Operation error! Error Code = 0xAB"},
        {1, "Operation error! Error Code = 0x01"},
        {0xFF, "Operation error! Error Code = 0xFF"},
    };
    for (const auto &[code, text] : table)
        EXPECT_EQ(StatusText(code), text) << int(code);

    // Writes one line for channel index 2, named C3, under a head that begins with "> ".
    ShowStatus(52, 2);
    ASSERT_EQ(HeadlessUi().MemoLines().size(), 1u);
    EXPECT_EQ(Tail(HeadlessUi().MemoLines()[0]), "C3: Chip checksum error!");
    EXPECT_EQ(HeadlessUi().MemoLines()[0].rfind("> ", 0), 0u);
}

// One progress-report case: the gauge's maximum, position and colour before the report, the values
// expected after it, and the single log line expected, or none.
struct GaugeRow {
    const char *name;
    uint8_t code;
    uint16_t current, total;
    int startPos, startMax;
    uint32_t startColor;
    int wantPos, wantMax;
    uint32_t wantColor;
    std::optional<std::string> line;
};

TEST_F(StatusReportsTest, ProgressReportRows)
{
    // Flash and EEPROM reports set the maximum to total and move the position to current plus 4 or
    // plus 2, capped at the maximum held before the report: current 200 with an old maximum of 100
    // gives 100, though the new maximum is 512. Other steps set fixed positions, 0xE3 adds 5 up to
    // 100, 0xA0 and the unknown code keep the colour, and only the flash or EEPROM report at
    // current 0 logs a line.
    const std::vector<GaugeRow> rows = {
        {"init", 0x10, 0, 0, 0, 100, clRed, 5, 100, clBlue, "Initial Programming Interface......"},
        {"blank", 0x20, 0, 0, 0, 100, clRed, 50, 100, clBlue, "Do Chip Blank Checking......"},
        {"erase", 0x30, 0, 0, 0, 100, clBlue, 50, 100, clBlue, "Do Chip Erasing......"},
        {"flash at 0", 0x40, 0, 512, 0, 100, clRed, 4, 512, clBlue, "Do Main Flash Programming......"},
        {"flash at 8", 0x40, 8, 512, 4, 512, clBlue, 12, 512, clBlue, std::nullopt},
        {"flash progress cut by the old maximum", 0x40, 200, 512, 0, 100, clBlue, 100, 512, clBlue, std::nullopt},
        {"eep at 0", 0x50, 0, 8, 0, 100, clBlue, 2, 8, clBlue, "Do EEP Data Programming......"},
        {"eep at 4", 0x50, 4, 8, 2, 8, clBlue, 6, 8, clBlue, std::nullopt},
        {"verify", 0x70, 0, 0, 0, 100, clBlue, 50, 100, clBlue, "Do Main Flash Verification......"},
        {"eep verify", 0x80, 0, 0, 0, 100, clBlue, 50, 100, clBlue, "Do EEP Data Verification......"},
        {"option bytes keep red", 0xA0, 0, 0, 10, 100, clRed, 50, 100, clRed, "Do Chip Option Byte Programming......"},
        {"fus operator", 0xE0, 0, 0, 0, 100, clBlue, 10, 100, clBlue, "Do Chip FUS Operator Programming......"},
        {"ble delete", 0xE2, 0, 0, 0, 100, clBlue, 50, 100, clBlue, "Do BLE Firmware Delete......"},
        {"fus running adds 5", 0xE3, 0, 0, 30, 100, clBlue, 35, 100, clBlue, "Start FUS Operator Running(Erase Firmware)......"},
        {"fus running capped", 0xE3, 0, 0, 98, 100, clBlue, 100, 100, clBlue, "Start FUS Operator Running(Erase Firmware)......"},
        {"fus write", 0xE5, 0, 0, 0, 100, clBlue, 40, 100, clBlue, "Do Chip FUS Firmware Write......"},
        {"ble write", 0xE6, 0, 0, 0, 100, clBlue, 70, 100, clBlue, "Do Chip BLE Firmware Write......"},
        {"fus upgrade", 0xE8, 0, 0, 0, 100, clBlue, 60, 100, clBlue, "Start Chip FUS Firmware Upgrade......"},
        {"ble upgrade", 0xE9, 0, 0, 0, 100, clBlue, 85, 100, clBlue, "Start Chip BLE Firmware Upgrade......"},
        {"firmware upgrade", 0xEA, 0, 0, 0, 100, clBlue, 10, 100, clBlue, "Start Chip Firmware Upgrade(FUS or Stack)......"},
        {"upgrade done", 0xEF, 0, 0, 0, 100, clBlue, 80, 100, clBlue, "FUS/STACK Firmware Upgrade Completed : OK"},
        {"unknown code", 0x60, 0, 0, 7, 100, clRed, 7, 100, clRed, std::nullopt},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        HeadlessUi().MemoClear();
        // Every row reuses gauge 1 and channel 1, so the starting values are set afresh and the
        // log is cleared for each row.
        TGaugeModel &g = Gauges[1];
        g.SetMaxValue(r.startMax);
        g.SetProgress(r.startPos);
        g.SetForeColor(r.startColor);
        // The status byte is 6 in every row, so the rows differ only in code, counts and starting
        // gauge.
        PutReport(1, r.code, 6, r.current, r.total);
        HandleReport(1);
        EXPECT_EQ(g.Progress(), r.wantPos);
        EXPECT_EQ(g.MaxValue(), r.wantMax);
        EXPECT_EQ(g.ForeColor(), r.wantColor);
        if (r.line)
            EXPECT_EQ(Tails(), std::vector<std::string>{"C2: " + *r.line});
        else
            EXPECT_TRUE(HeadlessUi().MemoLines().empty());
    }
    // None of these progress reports counted a pass or a fail on channel 1.
    EXPECT_EQ(Channels[1].ChannelOkCount + Channels[1].ChannelNgCount, 0);
}

TEST_F(StatusReportsTest, TwoFusRunningReportsMoveByFiveEach)
{
    // Starting from 40, each 0xE3 report adds 5 to the position it finds rather than setting a
    // fixed value, giving 45 and then 50.
    Gauges[0].SetProgress(40);
    for (int want : {45, 50}) {
        PutReport(0, 0xE3, 0, 0, 0);
        HandleReport(0);
        EXPECT_EQ(Gauges[0].Progress(), want);
    }
}

TEST_F(StatusReportsTest, SerialNumberLines)
{
    // Code 0x1E carries a number whose high word is total and low word is current, so 0x0012 and
    // 0x3456 print as 0x00123456.
    PutReport(0, 0x1E, 0, 0x3456, 0x0012);
    HandleReport(0);
    uint8_t *r = Channels[0].PacketBuf;
    // Marker 0xF8 with code 0x1F carries five characters, printed as byte 2 and then bytes 6 down
    // to 3, so A B C D E reads AEDCB. The sum byte is worked out here by hand because PutReport
    // only writes words.
    r[0] = 0xF8;
    r[1] = 0x1F;
    r[2] = 'A'; r[3] = 'B'; r[4] = 'C'; r[5] = 'D'; r[6] = 'E';
    uint8_t sum = 0;
    for (int i = 0; i < 7; ++i)
        sum = static_cast<uint8_t>(sum + r[i]);
    r[7] = static_cast<uint8_t>(0x100 - sum);
    HandleReport(0);
    // A byte above 0x7F is one character too, written as UTF-8.
    r[6] = 0xE9;
    // The sum must be recomputed after changing byte 6, or the report would be dropped.
    sum = 0;
    for (int i = 0; i < 7; ++i)
        sum = static_cast<uint8_t>(sum + r[i]);
    r[7] = static_cast<uint8_t>(0x100 - sum);
    HandleReport(0);
    EXPECT_EQ(Tails(), (std::vector<std::string>{"C1: Current SN Data is : 0x00123456.",
                                                 "C1: Current SN Data is : AEDCB",
                                                 "C1: Current SN Data is : A\xC3\xA9" "DCB"}));
}

TEST_F(StatusReportsTest, BadSumIsDroppedSilently)
{
    // A wrong sum on a progress code and on a completion code leaves the log, the gauge and all
    // totals untouched.
    Gauges[0].SetProgress(3);
    for (uint8_t code : {0x10, 0xF0}) {
        PutReport(0, code, 6, 0, 0, 0xF5, 1);
        HandleReport(0);
    }
    EXPECT_TRUE(HeadlessUi().MemoLines().empty());
    EXPECT_EQ(Gauges[0].Progress(), 3);
    EXPECT_EQ(TotalOk + TotalNg + TotalsLogged, 0);
}

TEST_F(StatusReportsTest, InitReportClearsBusyOnlyInTheBarcodeState)
{
    for (TOpState state : {osBarcodeWrite, osProgram}) {
        Channels[0].OpState = state;
        Channels[0].Busy = 1;
        PutReport(0, 0x10, 0, 0, 0, 0xFD);   // the marker is not examined
        HandleReport(0);
        // Only the state equal to 85 expects Busy cleared; osProgram must keep it at 1.
        EXPECT_EQ(Channels[0].Busy, state == 85 ? 0 : 1) << int(state);
    }
}

TEST_F(StatusReportsTest, CompletionWithSuccess)
{
    // The gauge starts partway, at 120 of 300 in blue; success fills it to 300 and keeps the
    // colour.
    Gauges[2].SetMaxValue(300);
    Gauges[2].SetProgress(120);
    Gauges[2].SetForeColor(clBlue);
    Channels[2].OpState = osProgram;
    Channels[2].Busy = 1;
    // On completion, current and total carry the chip's CRC16 and ACC16, printed as 0x1A2B/0xFFEE.
    // The log then gets the channel counts, the overall totals and a blank line.
    PutReport(2, 0xF0, 6, 0x1A2B, 0xFFEE);
    HandleReport(2);
    EXPECT_EQ(Tails(), (std::vector<std::string>{
                           "C3: Progrmming Completed : Successed !,Chip CRC16/ACC16=0x1A2B/0xFFEE.",
                           "C3: OK=1, NG=0.",
                           "> Total OK Number is : 1, NG is 0",
                           "",
                       }));
    EXPECT_EQ(Channels[2].ChannelOkCount, 1);
    EXPECT_EQ(TotalOk, 1);
    EXPECT_EQ(TotalNg, 0);
    EXPECT_EQ(TotalsLogged, 1);
    EXPECT_EQ(Gauges[2].Progress(), 300);
    EXPECT_EQ(Gauges[2].ForeColor(), clBlue);
    // Neither the state nor the busy flag change; no barcode end outside state 85.
    EXPECT_EQ(Channels[2].OpState, 22);
    EXPECT_EQ(Channels[2].Busy, 1);
    EXPECT_EQ(TimeoutFlag, 0);
}

TEST_F(StatusReportsTest, CompletionWithFailure)
{
    // Channel 1's count of 4 and an overall OK of 9 are preset to show that the channel line
    // counts only its own channel, while the totals line carries the running totals.
    Channels[1].ChannelOkCount = 4;
    TotalOk = 9;
    Channels[0].OpState = osBarcodeWrite;
    // Code 0xF1 fails with either status byte, 0x00 as well as 0x31, and the status is printed as
    // the error code.
    for (uint8_t status : {0x00, 0x31}) {
        HeadlessUi().MemoClear();
        PutReport(0, 0xF1, status, 0, 0);
        HandleReport(0);
        // A failure paints the gauge red and fills it to its maximum.
        EXPECT_EQ(Gauges[0].ForeColor(), clRed);
        EXPECT_EQ(Gauges[0].Progress(), Gauges[0].MaxValue());
        ASSERT_EQ(HeadlessUi().MemoLines().size(), 4u);
        EXPECT_EQ(Tails()[0], "C1: Progrmming Completed : Failed : Error=0x" +
                                  std::string(status == 0 ? "00" : "31") + "!");
    }
    EXPECT_EQ(Tails()[1], "C1: OK=0, NG=2.");
    EXPECT_EQ(Tails()[2], "> Total OK Number is : 9, NG is 2");
    // After the failures, TimeoutFlag is 1 and the channel's state reads 85, whereas the success
    // case left the flag at 0 and the state unchanged.
    EXPECT_EQ(TimeoutFlag, 1);
    EXPECT_EQ(Channels[0].OpState, 85);
}

} // namespace
