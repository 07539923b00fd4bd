/*
 * Tests how replies from the programmers drive each channel's operations, using a WireFixture that
 * records the packets sent and the memo lines written. Each test sets chip sizes and channel
 * fields, starts an operation or forces an OpState, then feeds framed replies through Status or
 * Feed. It then checks the command codes sent, the memo tails, the gauge, the channel state and
 * the shared counters. Most tests are tables whose rows run one after another on the same channel,
 * so each row resets whatever earlier rows left behind. The fixture connects every channel and
 * counts the UI's S/N field advances.
 */
#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "protocol/reply_dispatch.h"
#include "state/ui_sink.h"
#include "support/gauge_order.h"
#include "support/wire_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tebrin::test::Frame;
using tebrin::test::Report;
using tebrin::test::ReplyPacket;
using Lines = std::vector<std::string>;

// Every test starts with all channels connected and an 8 KB flash chip. Advances counts the calls
// the dispatch code makes to the UI's advance-S/N hook.
class ReplyDispatchTest : public tebrin::test::WireFixture {
protected:
    void SetUp() override
    {
        WireFixture::SetUp();
        // The lambda captures this, so TearDown must clear the hook before the fixture goes away;
        // otherwise a later call would reach a destroyed object.
        HeadlessUi().OnAdvanceSnField = [this] { ++Advances; };
        CurChip.FlashSizeKB = 8;   // two 4 KB blocks
        for (auto &c : Channels)
            c.Connected = 1;
    }
    void TearDown() override
    {
        // The hook is cleared before the base TearDown runs, so nothing done during the base
        // teardown can still call into this fixture.
        HeadlessUi().OnAdvanceSnField = nullptr;
        WireFixture::TearDown();
    }

    // Acknowledges as many blocks as the channel sends, with status 0.
    void AckAll(int ch, int n)
    {
        // Each Status(ch, 0) is one acknowledging reply, so n is the number of blocks
        // acknowledged, not the number sent.
        for (int i = 0; i < n; ++i)
            Status(ch, 0);
    }
    // Lays out a verify reply as status, a zero byte, then the CRC and the sum, each low byte
    // first; crc 0x1234 gives the bytes 0x34, 0x12.
    static std::vector<uint8_t> VerifyPayload(uint8_t status, uint16_t crc, uint16_t sum)
    {
        return {status, 0, static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)};
    }

    int Advances = 0;
};

// A plain TEST without the fixture, so it sets the shared CurChip itself. Each pair is an EEPROM
// size code and the block count expected for it; a zero size code must give zero blocks.
TEST(EepBlockCount, WholeKilobytesOfTheSizeCode)
{
    const std::vector<std::pair<uint16_t, uint16_t>> cases = {
        {0x8004, 4}, {0x0101, 1}, {0x0800, 2}, {0, 0}, {0x0801, 3}, {0x8200, 512}};
    for (auto [size, want] : cases) {
        CurChip.EepSize = size;
        // The size is streamed in hex, so a failing row names its code as it is written in the
        // table.
        EXPECT_EQ(EepBlockCount(), want) << std::hex << size;
    }
    // Puts the shared EepSize back, because no fixture TearDown runs after this test.
    CurChip.EepSize = 0;
}

TEST_F(ReplyDispatchTest, DownloadOf64KBSendsSixteenBlocksThenRestarts)
{
    // 64 KB in 4 KB blocks gives sixteen main-memory blocks.
    CurChip.FlashSizeKB = 64;
    Channels[1].OpState = osConfigBlock;
    // Forcing osConfigBlock and acknowledging it moves the channel straight into the main
    // download, without sending the configuration block first.
    Status(1, 0);   // configuration block acknowledged
    AckAll(1, 16);

    Lines want;
    // The parameter of each 55 command steps by 4 from 0 to 60, one entry per 4 KB block, which
    // makes the sixteen expected codes.
    for (int i = 0; i < 64; i += 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "55:%04X", i);
        want.push_back(buf);
    }
    want.push_back("8A:4552");   // "RE"
    EXPECT_EQ(SentCodes(), want);
    for (const auto &p : Sent)
        EXPECT_EQ(p.ch, 1);
    EXPECT_EQ(Tails(), (Lines{"C2: Download Main Memory Data ......", "C2: Download Success!"}));
    EXPECT_EQ(DownloadsDone, 1);
    // The gauge counts in KB here, so a finished 64 KB download stands at 64 of 64.
    EXPECT_EQ(Gauges[1].Progress(), 64);
    EXPECT_EQ(Gauges[1].MaxValue(), 64);
    EXPECT_EQ(Gauges[1].ForeColor(), clBlue);
    EXPECT_EQ(Channels[1].OpState, osFinished);
    EXPECT_EQ(Channels[1].Busy, 0);
    // The programmer restarts now, and losing its port costs the run nothing; only until the
    // channel starts anything else.
    EXPECT_EQ(Channels[1].DownloadFinished, 1);
    StartBlankCheck(1);
    EXPECT_EQ(Channels[1].DownloadFinished, 0);
}

TEST_F(ReplyDispatchTest, DownloadWithEepromAndAnEmptyEeprom)
{
    Ctrl.EepEnabled = 1;
    // Only the main-memory blocks are sent until EEPROM is enabled, so this test turns it on
    // before setting the EEPROM size.
    CurChip.EepSize = 0x8008;   // 8 KB: two EEPROM blocks
    Channels[0].OpState = osConfigBlock;
    Status(0, 0);
    // Two flash blocks plus two EEPROM blocks need four acknowledgements after the configuration
    // block.
    AckAll(0, 2 + 2);
    EXPECT_EQ(SentCodes(), (Lines{"55:0000", "55:0004", "5A:0000", "5A:0004", "8A:4552"}));
    EXPECT_EQ(Tails(), (Lines{"C1: Download Main Memory Data ......", "C1: Download EEP Data ......",
                              "C1: Download Success!"}));
    EXPECT_EQ(Gauges[0].MaxValue(), 8);   // KB of EEPROM
    EXPECT_EQ(DownloadsDone, 1);

    // No EEPROM at all: the first block still goes, and its acknowledgement ends the transfer.
    Sent.clear();
    CurChip.EepSize = 0;
    Channels[0].OpState = osConfigBlock;
    Status(0, 0);
    // Three acknowledgements: the two flash blocks and the single EEPROM block sent even though
    // EepSize is 0.
    AckAll(0, 3);
    EXPECT_EQ(SentCodes(), (Lines{"55:0000", "55:0004", "5A:0000", "8A:4552"}));
    // DownloadsDone counts whole finished downloads, so the second run brings it to 2.
    EXPECT_EQ(DownloadsDone, 2);
}

TEST_F(ReplyDispatchTest, AutoThroughEraseProgramEepromVerify)
{
    Ctrl.EepEnabled = 1;
    CurChip.EepSize = 0x8004;   // one EEPROM write block
    Channels[2].AutoSeq = 1;
    StartBlankCheck(2);
    // A reply of 21 reports a chip that is not blank; in Auto this leads to the erase (93:0003)
    // instead of ending the run.
    Status(2, 21);   // not blank
    Status(2, 0);    // erased
    AckAll(2, 2);    // program blocks
    Status(2, 0);    // EEPROM block
    // A status of 0 passes the verify even though the reply carries non-zero CRC and sum values.
    Feed(2, Frame(ReplyPacket(VerifyPayload(0, 0x1234, 0x0100))));

    EXPECT_EQ(SentCodes(), (Lines{"93:0005", "93:0003", "95:0000", "95:0004", "96:0000", "93:0055"}));
    EXPECT_EQ(Tails(), (Lines{"C3: Do Chip blank checking......", "C3: Chip is not blank!",
                              "C3: Do Chip Erasing......", "C3: Chip has been erased!",
                              "C3: Starting Data programming......", "C3: Write chip EEP Data ......",
                              "C3: EEP Data write success!", "C3: Do Chip data verification......",
                              "C3: Main Data verify success!", "C3: Programming Success! Tot=1"}));
    // Only a run ending with the Tot line raises OnlineCounter, and the fourth status panel shows
    // the new count.
    EXPECT_EQ(OnlineCounter, 1);
    EXPECT_EQ(HeadlessUi().StatusPanels[3], "OnLine Counter: 1");
    EXPECT_EQ(Advances, 1);
    EXPECT_EQ(Channels[2].OpState, osFinished);
    EXPECT_EQ(Gauges[2].ForeColor(), clBlue);
    EXPECT_EQ(Gauges[2].Progress(), Gauges[2].MaxValue());
}

TEST_F(ReplyDispatchTest, AutoOfABlankChipWithProtectEndsWithRestart)
{
    Ctrl.PcfProtect = 1;
    Channels[0].AutoSeq = 1;
    StartBlankCheck(0);
    Status(0, 0);
    AckAll(0, 2);
    // The verify reply here is a bare status of 6, and the run treats it as a pass.
    Status(0, 6);   // verify passed
    Status(0, 0);   // protect written
    EXPECT_EQ(SentCodes(), (Lines{"93:0005", "95:0000", "95:0004", "93:0055", "93:0053", "86:4552"}));
    EXPECT_EQ(Tails(), (Lines{"C1: Do Chip blank checking......", "C1: Current Chip is blank!",
                              "C1: Starting Data programming......", "C1: Do Chip data verification......",
                              "C1: Main Data verify success!", "C1: Write chip protected data......",
                              "C1: Chip Protected data write success!"}));
    // A run that ends in the protect step writes no Tot line and leaves OnlineCounter alone, yet
    // it still advances the S/N field once.
    EXPECT_EQ(OnlineCounter, 0);
    EXPECT_EQ(Advances, 1);   // the protected chip is a good one
    EXPECT_EQ(Channels[0].OpState, osFinished);
}

// One row of SingleCommands: a starter called for channel 3, the reply payloads fed in order, the
// command codes and memo lines expected, whether the gauge ends red, and the expected S/N
// advances. pcfProtect defaults to 0, so only the row that goes on into protect sets it.
struct SingleCase {
    const char *name;
    void (*start)(int);
    std::vector<std::vector<uint8_t>> replies;   // payloads
    uint8_t eepEnabled;
    Lines sent;
    Lines lines;
    bool failed;
    int advances;
    uint8_t pcfProtect = 0;
};

TEST_F(ReplyDispatchTest, SingleCommands)
{
    const std::vector<SingleCase> cases = {
        {"blank chip", StartBlankCheck, {{0}}, 0, {"93:0005"},
         {"C4: Do Chip blank checking......", "C4: Current Chip is blank!"}, false, 0},
        {"not blank: failed without a status message", StartBlankCheck, {{21}}, 0, {"93:0005"},
         {"C4: Do Chip blank checking......", "C4: Chip is not blank!"}, true, 0},
        {"protected chip", StartBlankCheck, {{19}}, 0, {"93:0005"},
         {"C4: Do Chip blank checking......", "C4: Chip is Protected!"}, true, 0},
        {"blank check error", StartBlankCheck, {{0x40}}, 0, {"93:0005"},
         {"C4: Do Chip blank checking......", "C4: Execute time out!"}, true, 0},
        {"erase", StartErase, {{0}}, 0, {"93:0003"},
         {"C4: Do Chip Erasing......", "C4: Chip has been erased!"}, false, 0},
        {"erase error", StartErase, {{0x2C}}, 0, {"93:0003"},
         {"C4: Do Chip Erasing......", "C4: Flash Memory Error!"}, true, 0},
        {"program", StartProgram, {{0}, {6}}, 0, {"95:0000", "95:0004"},
         {"C4: Starting Data programming......", "C4: Programming Success!"}, false, 1},
        {"program error on the second block", StartProgram, {{0}, {0x31}}, 0, {"95:0000", "95:0004"},
         {"C4: Starting Data programming......", "C4: Data verify error!"}, true, 0},
        {"program then EEPROM write", StartProgram, {{0}, {0}, {0}}, 1, {"95:0000", "95:0004", "96:0000"},
         {"C4: Starting Data programming......", "C4: Write chip EEP Data ......",
          "C4: EEP Data write success!"}, false, 1},
        {"EEPROM write", StartEepWrite, {{0}}, 0, {"96:0000"},
         {"C4: Write chip EEP Data ......", "C4: EEP Data write success!"}, false, 0},
        {"verify", StartVerify, {VerifyPayload(0, 0, 0)}, 0, {"93:0055"},
         {"C4: Do Chip data verification......", "C4: Main Data verify success!"}, false, 0},
        {"verify with another error", StartVerify, {VerifyPayload(0x49, 0, 0)}, 0, {"93:0055"},
         {"C4: Do Chip data verification......", "C4: Operation error! Error Code = 0x49"}, true, 0},
        {"EEPROM verify", StartEepVerify, {VerifyPayload(6, 0, 0)}, 0, {"93:0056"},
         {"C4: Do Chip EEP Data verification......", "C4: EEP Data verify success!"}, false, 0},
        {"EEPROM verify error", StartEepVerify, {{0x31}}, 0, {"93:0056"},
         {"C4: Do Chip EEP Data verification......", "C4: Data verify error!"}, true, 0},
        {"verify goes on into protect", StartVerify, {VerifyPayload(0, 0, 0), {0}}, 0,
         {"93:0055", "93:0053", "86:4552"},
         {"C4: Do Chip data verification......", "C4: Main Data verify success!",
          "C4: Write chip protected data......", "C4: Chip Protected data write success!"}, false, 0, 1},
        {"protect", StartProtect, {{0}}, 0, {"93:0053", "86:4552"},
         {"C4: Write chip protected data......", "C4: Chip Protected data write success!"}, false, 0},
        {"protect error", StartProtect, {{0x1F}}, 0, {"93:0053"},
         {"C4: Write chip protected data......", "C4: Chip has been locked!"}, true, 0},
    };
    // Rows share channel 3 and the shared globals, so each row clears the sent packets, the memo,
    // Advances and the settings it depends on.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sent.clear();
        HeadlessUi().MemoClear();
        Advances = 0;
        Ctrl.EepEnabled = c.eepEnabled;
        Ctrl.PcfProtect = c.pcfProtect;
        // Every row sees one EEPROM block, which is why the EEPROM write rows send only 96:0000.
        CurChip.EepSize = 0x8004;
        // Channel index 3 shows as "C4" in the memo lines.
        c.start(3);
        for (const auto &payload : c.replies)
            Feed(3, Frame(ReplyPacket(payload)));
        EXPECT_EQ(SentCodes(), c.sent);
        EXPECT_EQ(Tails(), c.lines);
        EXPECT_EQ(Channels[3].OpState, osFinished);
        EXPECT_EQ(Channels[3].Busy, 0);
        // Only the rows marked failed end with a red gauge. Every row, failed or not, ends with
        // the gauge full.
        EXPECT_EQ(Gauges[3].ForeColor(), c.failed ? clRed : clBlue);
        EXPECT_EQ(Gauges[3].Progress(), Gauges[3].MaxValue());
        EXPECT_EQ(Advances, c.advances);
        EXPECT_EQ(OnlineCounter, 0);
    }
}

TEST_F(ReplyDispatchTest, StartersOpenTheirStep)
{
    // Each row names a starter and the state, GaugeRunning flag, time-out ticks and gauge maximum
    // it must set.
    struct Row { void (*start)(int); uint8_t state; uint8_t running; int16_t ticks; int gaugeMax; };
    // 0x0800 gives two EEPROM blocks, so the EEPROM steps get a gauge maximum of 2, while flash
    // steps get FlashSizeKB (8).
    CurChip.EepSize = 0x0800;
    const std::vector<Row> rows = {
        {StartMainDownload, osMainDownload, 0, 300, 8}, {StartEepDownload, osEepDownload, 0, 300, 2},
        {StartBlankCheck, osBlankCheck, 1, 900, 900}, {StartErase, osErase, 1, 500, 500},
        {StartProgram, osProgram, 0, 500, 8},         {StartEepWrite, osEepWrite, 0, 500, 2},
        {StartVerify, osVerify, 1, 500, 500},         {StartEepVerify, osEepVerify, 1, 500, 500},
        {StartProtect, osProtect, 1, 500, 500},
    };
    // The starters run back to back on channel 0 without any reply in between. Each one must set
    // its fields no matter what the previous starter left. Timed steps use their tick count as the
    // gauge maximum: 900 for the blank check, 500 for the others.
    for (const auto &r : rows) {
        r.start(0);
        EXPECT_EQ(Channels[0].OpState, r.state);
        EXPECT_EQ(Channels[0].GaugeRunning, r.running);
        EXPECT_EQ(Channels[0].TimeoutTicks, r.ticks);
        EXPECT_EQ(Channels[0].Busy, 1);
        EXPECT_EQ(Gauges[0].MaxValue(), r.gaugeMax);
    }
}

TEST_F(ReplyDispatchTest, VerifyChecksumErrorShowsBothChecksums)
{
    Sums.ChipAccSum = 0xFF00;
    Sums.ChipCrcSum = 0x1234;
    StartVerify(0);
    // Status 52 is the checksum error. The reply's CRC 0x4321 is printed next to the buffer's sum
    // 0xFF00, not the reply's own sum 0x0100.
    Feed(0, Frame(ReplyPacket(VerifyPayload(52, 0x4321, 0x0100))));
    EXPECT_EQ(Tails(), (Lines{"C1: Do Chip data verification......",
                              "C1: Current Buffer Checksum is: 0xFF00, 0x1234.",
                              "C1: Read out Chip Checksum is : 0xFF00, 0x4321.",
                              "C1: Chip checksum error!"}));
    EXPECT_EQ(Gauges[0].ForeColor(), clRed);
    EXPECT_EQ(Channels[0].OpState, osFinished);
}

TEST_F(ReplyDispatchTest, CorruptedRepliesNeverPassAChip)
{
    // A verify reply saying "good" whose check value does not match fails the chip, as every
    // other corrupted reply fails its step.
    for (void (*start)(int) : {StartVerify, StartEepVerify, StartErase}) {
        HeadlessUi().MemoClear();
        start(1);
        auto packet = ReplyPacket(VerifyPayload(0, 0, 0));
        // Flipping the low bit of the last byte spoils the packet's check value while the payload
        // still says good.
        packet.back() ^= 0x01;
        Feed(1, Frame(packet));
        // ASSERT stops the test before indexing past a short result: the only lines allowed are
        // the start line and the error.
        ASSERT_EQ(Tails().size(), 2u);
        EXPECT_EQ(Tails()[1], "C2: Packet checksum error!");
        EXPECT_EQ(Gauges[1].ForeColor(), clRed);
        EXPECT_EQ(Channels[1].OpState, osFinished);
    }
}

TEST_F(ReplyDispatchTest, ShortOrUnframableFramesAreDroppedWithoutEffect)
{
    StartErase(0);
    const auto before = Tails();
    // Eight and nine decoded bytes: too short for a header and a check value. The stale bytes of
    // the erase command in PacketBuf must not be judged as the reply.
    Feed(0, Frame({0x93, 0, 0, 0, 0, 0, 1, 0}));
    Feed(0, Frame({0x93, 0, 0, 0, 0, 0, 1, 0, 0}));
    // A frame with a bad escape and one of seven bytes do not unframe.
    Feed(0, {0xC0, 0x93, 0xDB, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xC0});
    Feed(0, Frame({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Tails(), before);
    EXPECT_EQ(Channels[0].OpState, osErase);
    EXPECT_EQ(Channels[0].Busy, 1);
    // Only the erase command itself was sent: a dropped frame starts no further command.
    EXPECT_TRUE(Sent.size() == 1);
}

TEST_F(ReplyDispatchTest, FramesAfterTheEndAreOnlyReports)
{
    // In each of these states no operation is running, so dispatch has nothing to advance.
    for (TOpState state : {osFinished, osIdle, osOffLine}) {
        HeadlessUi().MemoClear();
        Channels[0].OpState = state;
        Status(0, 0x31);   // a late reply: no status message
        Feed(0, Frame(Report(0x20)));
        // The report still writes its line, with a capital "B" that tells it apart from the
        // starter's own line. The status reply adds nothing.
        EXPECT_EQ(Tails(), (Lines{"C1: Do Chip Blank Checking......"}));
    }
    EXPECT_TRUE(Sent.empty());
}

TEST_F(ReplyDispatchTest, BarcodeWrite)
{
    Channels[0].OpState = osBarcodeWrite;
    Channels[0].Busy = 1;
    // During a barcode write a status of 0 adds no line and leaves the state alone; the
    // programmer's reports carry the run on.
    Status(0, 0);   // accepted: the reports carry the run on
    EXPECT_TRUE(Tails().empty());
    EXPECT_EQ(TimeoutFlag, 0);
    EXPECT_EQ(Channels[0].OpState, osBarcodeWrite);

    // An error status ends the barcode run, sets TimeoutFlag and turns the gauge red.
    Status(0, 0x59);
    EXPECT_EQ(Tails(), (Lines{"C1: SN Address is Out of Chip!"}));
    EXPECT_EQ(TimeoutFlag, 1);
    EXPECT_EQ(Channels[0].OpState, osFinished);
    EXPECT_EQ(Gauges[0].ForeColor(), clRed);
}

// An identify answer: signature, then the device name from byte 27.
std::vector<uint8_t> IdentifyAnswer(const std::string &name, size_t len = 96)
{
    // Zero-filled, so every byte outside the signature and the name is 0.
    std::vector<uint8_t> a(len, 0);
    a[0] = 0xA3;
    a[1] = 0xA5;
    a[2] = 0x53;
    a[3] = 0x35;
    // The bound cuts the name in short answers: with len 30 only the first three name bytes fit,
    // at 27 to 29.
    for (size_t i = 0; i < name.size() && 27 + i < len; ++i)
        a[27 + i] = static_cast<uint8_t>(name[i]);
    return a;
}

TEST_F(ReplyDispatchTest, Identification)
{
    // Channels start disconnected here, so only an accepted answer can connect one.
    for (auto &c : Channels)
        c.Connected = 0;
    // An accepted answer connects channel 2, makes it idle with 500 ticks, counts one device,
    // shows the name and enables the gauge.
    Feed(2, Frame(IdentifyAnswer("Tebrin200Zeq V3.1")));
    EXPECT_EQ(Tails(), (Lines{"C3: Find Device : Tebrin200Zeq V3.1!"}));
    EXPECT_EQ(Channels[2].Connected, 1);
    EXPECT_EQ(Channels[2].OpState, osIdle);
    EXPECT_EQ(Channels[2].TimeoutTicks, 500);
    EXPECT_EQ(DevicesFound, 1);
    EXPECT_EQ(HeadlessUi().InfoPanel, "Tebrin200Zeq V3.1");
    EXPECT_TRUE(Gauges[2].Enabled());

    HeadlessUi().MemoClear();
    // By the expected lines below, this answer on channel 1 is reported as no device, and the
    // channel stays disconnected.
    Feed(1, Frame(IdentifyAnswer("Tebrin100")));
    // An answer cut before its name: the name the previous answer left in PacketBuf must not
    // count.
    std::memcpy(Channels[0].PacketBuf, IdentifyAnswer("Tebrin200Zeq").data(), 96);
    Feed(0, Frame(IdentifyAnswer("Tebrin200Zeq", 30)));
    // During identification only 0xFD marks a report; another value above 0xF0 fails.
    Feed(3, Frame(Report(0x10, 0, 0, 0, 0xF5)));
    Feed(3, Frame(Report(0x10, 0, 0, 0, 0xFD)));
    EXPECT_EQ(Tails(), (Lines{"C2: No device was found!", "C1: No device was found!",
                              "C4: No device was found!", "C4: Initial Programming Interface......"}));
    EXPECT_EQ(DevicesFound, 1);
    for (int ch : {0, 1, 3})
        EXPECT_EQ(Channels[ch].Connected, 0);
}

TEST_F(ReplyDispatchTest, BlockChainGaugeAfterEachAcknowledgedBlock)
{
    // Downloads show BlockIndex + 1, programming and EEPROM writing BlockIndex; the last
    // acknowledgement ends the step with the gauge full.
    struct Row {
        const char *name;
        void (*start)(int);
        std::vector<int> progress;   // after each acknowledgement
    };
    // 16 KB of flash and 16 KB of EEPROM each make four blocks, so every row expects four
    // acknowledgements.
    CurChip.FlashSizeKB = 16;   // four flash blocks
    CurChip.EepSize = 0x8010;   // 16 KB: four EEPROM blocks
    const std::vector<Row> rows = {
        {"flash download", StartMainDownload, {5, 9, 13, 16}},
        {"EEPROM download", StartEepDownload, {5, 9, 13, 16}},
        {"program", StartProgram, {4, 8, 12, 16}},
        {"EEPROM write", StartEepWrite, {4, 8, 12, 16}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // Channel 2 is reused across rows; the last acknowledgement of each row finishes the step
        // before the next starter runs.
        r.start(2);
        std::vector<int> seen;
        for (size_t i = 0; i < r.progress.size(); ++i) {
            Status(2, 0);
            seen.push_back(Gauges[2].Progress());
        }
        EXPECT_EQ(seen, r.progress);
        EXPECT_EQ(Gauges[2].MaxValue(), 16);
        EXPECT_EQ(Channels[2].OpState, osFinished);
    }
}

TEST_F(ReplyDispatchTest, VerifySetsTheGaugeFullBeforeItsLines)
{
    struct Row {
        const char *name;
        void (*start)(int);
        std::vector<uint8_t> payload;
        const char *firstLine;   // the reply's first line
        const char *gauge;       // the gauge under it
    };
    const std::vector<Row> rows = {
        {"verify passed", StartVerify, VerifyPayload(0, 0, 0), "C1: Main Data verify success!", "500/500 blue"},
        {"checksum error", StartVerify, VerifyPayload(52, 0x4321, 0x0100),
         "C1: Current Buffer Checksum is: 0x0000, 0x0000.", "500/500 red"},
        {"other error", StartVerify, VerifyPayload(0x49, 0, 0), "C1: Operation error! Error Code = 0x49",
         "500/500 blue"},
        {"EEPROM verify passed", StartEepVerify, VerifyPayload(6, 0, 0), "C1: EEP Data verify success!",
         "500/500 blue"},
        {"EEPROM verify error", StartEepVerify, VerifyPayload(0x31, 0, 0), "C1: Data verify error!", "500/500 blue"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        r.start(0);
        // The memo is cleared and the log opened after the starter, so the first logged line is
        // the reply's own first line.
        HeadlessUi().MemoClear();
        tebrin::test::GaugeOrderLog log(Gauges[0]);
        Feed(0, Frame(ReplyPacket(r.payload)));
        ASSERT_FALSE(log.Lines().empty());
        EXPECT_EQ(tebrin::test::Tail(log.Lines().front().first), r.firstLine);
        // Each entry pairs a line with the gauge state at that moment. The colour checked is the
        // one at the first line, so a failure may still turn the gauge red later, as status 0x49
        // does in SingleCommands.
        EXPECT_EQ(log.Lines().front().second, r.gauge);
    }
}

// Every received block gives the channel 10 s; an acknowledged program block then allows only
// 5 s for the next one, while the blocks of the other chains keep the 10 s.
TEST_F(ReplyDispatchTest, TimeOutLeftAfterEachAcknowledgedBlock)
{
    struct Row {
        const char *name;
        void (*start)(int);
        int16_t ticks;
    };
    CurChip.FlashSizeKB = 16;   // four flash blocks
    CurChip.EepSize = 0x8010;   // four EEPROM blocks
    const std::vector<Row> rows = {
        {"program", StartProgram, 500},
        {"flash download", StartMainDownload, 1000},
        {"EEPROM write", StartEepWrite, 1000},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        r.start(1);
        for (int block = 0; block < 3; ++block) {
            // Setting 7 ticks before each acknowledgement shows that the reply itself reloads the
            // time-out. Without it, the value would only be the one the starter set.
            Channels[1].TimeoutTicks = 7;   // nearly run out
            Status(1, 0);
            // After each of the first three acknowledgements, program blocks are left with 500
            // ticks and the other chains with 1000; the channel stays busy.
            EXPECT_EQ(Channels[1].TimeoutTicks, r.ticks) << "after block " << block;
            EXPECT_EQ(Channels[1].Busy, 1);
        }
        // The fourth acknowledgement finishes the step, so the next row starts from a finished
        // channel.
        Status(1, 0);   // the last block ends the step
    }
}

} // namespace
