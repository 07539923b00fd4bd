// Two simulated programmers on pseudo-terminals behind the main window's serial components, with
// every frame cut at random and noise between frames: discovery, identification, a full Auto
// run with EEPROM and a download, checked on the wire (what the programmers received) and in
// the channel lines.
#include "gui/screenshot_support.h"
#include "app/app_windows.h"
#include "app/main_zeq.h"
#include "shell/message_boxes.h"
#include "app/port_discovery.h"
#include "data/image_checksums.h"
#include "protocol/command_builders.h"
#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "protocol/operation_control.h"
#include "protocol/protocol_constants.h"
#include "protocol/reply_dispatch.h"
#include "serial/comm.h"
#include "sim/progsim.h"
#include "../gui/function_deadline.h"
#include "../gui/window_test_support.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Index into FlashImage where the test image sits; it is also the chip's FlashBase, the range
// handed to CalcChipFigures and the start of every flash comparison below.
constexpr uint32_t ImageAt = 0x3F8000;   // a 32 KB S12Z flash (0xFF8000..0xFFFFFF)
constexpr uint32_t FlashBytes = 32 * 1024;
// 1024 bytes, the size of the EEPROM range 0x100000..0x1003FF set in LoadJob; only this prefix of
// the simulator's and the stored job's EEPROM is compared.
constexpr uint32_t EepBytes = 1024;

// The lines of channel ch without their time stamp.
Lines ChannelLines(const std::vector<std::string> &memo, int ch)
{
    // For ch 0 the tag is " C1: ", so the number in the text is one-based while ch is zero-based.
    const std::string tag = " C" + std::to_string(ch + 1) + ": ";
    Lines out;
    for (const auto &l : memo) {
        const auto at = l.find(tag);
        // rfind at position 0 is a starts-with test: only lines that begin with "> " and carry the
        // tag count, and the text after the tag is kept, so "> <stamp> C1: Find Device ..." gives
        // "Find Device ...".
        if (l.rfind("> ", 0) == 0 && at != std::string::npos)
            out.push_back(l.substr(at + tag.size()));
    }
    return out;
}

// "code:param" of every packet a programmer received, all with a good check value and length.
std::vector<std::string> Received(const progsim::ProgrammerSim &sim, int ch)
{
    // One entry per packet in arrival order, so comparing with an expected list checks both which
    // commands came and their order.
    std::vector<std::string> out;
    for (const auto &p : sim.Packets(ch)) {
        char buf[16];
        // Code as two hex digits and param as four: code 0x93 with param 5 gives "93:0005".
        std::snprintf(buf, sizeof buf, "%02X:%04X", p.code, p.param);
        out.push_back(buf);
        // A broken packet adds an extra "bad packet" entry right after its own, which makes any
        // comparison with a list of good packets fail.
        if (!p.checkOk || !p.lengthOk)
            out.push_back("bad packet");
    }
    return out;
}

} // namespace

// QtTest calls init before and cleanup after each private slot, so every slot gets its own
// simulator and window; the channel table and chip state are the program's globals, set up again
// by each slot.
class WireEndToEndTest : public QObject, private TWindowTest {
    Q_OBJECT

private:
    // Owns the simulated programmers; cleanup destroys it only after the window's ports on its
    // pseudo-terminals are closed.
    std::unique_ptr<progsim::ProgrammerSim> Sim;
    TFunctionDeadline Deadline;

    // Maps a zero-based channel to one of the window's four serial components; ch must be 0..3, as
    // the array is indexed without a check.
    TComm *Comm(int ch) const
    {
        TComm *comms[4] = {W->SPxComm1, W->SPxComm2, W->SPxComm3, W->SPxComm4};
        return comms[ch];
    }

    // Both programmers identified on channels 1 and 2.
    void ConnectBoth()
    {
        for (int ch = 0; ch < 2; ++ch) {
            // The port gets the simulator's pseudo-terminal name and is opened directly, without
            // the port search.
            Comm(ch)->SetCommName(Sim->PortName(ch));
            Comm(ch)->OpenCommPort();
            // A failed QVERIFY returns only from ConnectBoth, which is why each caller tests
            // QTest::currentTestFailed() right after calling it.
            QVERIFY(Comm(ch)->CommHandle() != 0);
            Channels[ch].RxCount = 0;
            QVERIFY(SendShortCmd(cmdIdentify, 0, ch));
        }
        // Both channels must report Connected within 5 s; the identify replies come split at
        // random and mixed with noise, so the check has to wait.
        QTRY_VERIFY_WITH_TIMEOUT(Channels[0].Connected == 1 && Channels[1].Connected == 1, 5000);
    }

    // A 32 KB S12Z part with 1 KB of EEPROM, and images to program into it.
    static void LoadJob()
    {
        CurChip.ChipName = "S912ZVL32F0MLC";
        CurChip.ChipFamily = 0xE8;
        CurChip.ChipType = 2;
        // 32, matching FlashStart..FlashEnd = 0xFF8000..0xFFFFFF, which is 0x8000 bytes.
        CurChip.FlashSizeKB = FlashBytes / 1024;
        CurChip.FlashStart = 0xFF8000;
        CurChip.FlashEnd = 0xFFFFFF;
        CurChip.FlashBase = ImageAt;
        CurChip.EepSize = 0x8001;
        // The EEPROM range holds EepBytes bytes: 0x1003FF - 0x100000 + 1 = 1024.
        CurChip.EepStart = 0x100000;
        CurChip.EepEnd = 0x1003FF;
        CurChip.ChipSelected = 1;
        // Low byte of i*37 + (i>>8): i=1 gives 0x25, i=256 gives 9472+1 = 0x2501, so 0x01; since
        // 37 is odd, the first 256 bytes already take every byte value once.
        for (uint32_t i = 0; i < FlashBytes; ++i)   // with 0xC0 and 0xDB, escaped on the wire
            FlashImage[ImageAt + i] = static_cast<uint8_t>(i * 37 + (i >> 8));
        // 0xC0 ^ i: i=0 gives 0xC0 and i=0x1B gives 0xDB, so the EEPROM image also carries both
        // bytes that are escaped on the wire.
        for (uint32_t i = 0; i < EepBytes; ++i)
            EepImage[i] = static_cast<uint8_t>(0xC0 ^ i);
        // Figures are taken over the inclusive range ImageAt..ImageAt+0x7FFF once the image is
        // filled; the download test later compares the stored job's CRC with Sums.ChipCrcSum.
        tebrin::CalcChipFigures(ImageAt, ImageAt + FlashBytes - 1);
        tebrin::CalcEepFigures();
        // EEPROM is enabled and the file marked loaded only after both images are in place.
        Ctrl.EepEnabled = 1;
        FileLoaded = 1;
    }

    // Auto (blank check, program, EEPROM, verify) on both channels, to its end.
    void AutoOnBoth()
    {
        for (int ch = 0; ch < 2; ++ch) {
            // Packets left from identification are dropped, so Received lists only this run.
            Sim->ClearPackets(ch);
            Channels[ch].RxCount = 0;
            // AutoSeq = 1 marks the run as an Auto sequence; the expected channel lines show it
            // going from blank check on through programming, EEPROM and verify.
            Channels[ch].AutoSeq = 1;
            StartBlankCheck(ch);
        }
        // Up to 30 s for both channels to reach osFinished; the two runs go on side by side.
        QTRY_VERIFY_WITH_TIMEOUT(Channels[0].OpState == osFinished && Channels[1].OpState == osFinished, 30000);
    }

private slots:
    // Each function starts from fresh programmers and a fresh window: it gives the same result
    // alone as after the others.
    void init()
    {
        Deadline.Arm();
        QVERIFY(PrepareWindow());
        // Two simulated channels, matching the two window channels every slot uses.
        Sim = std::make_unique<progsim::ProgrammerSim>(2);
        for (int ch = 0; ch < 2; ++ch) {
            // Each frame is cut at random and noise is put between frames, on both channels.
            progsim::ChannelFaults f;
            f.randomSplit = true;
            f.noise = true;
            f.progressReports = false;   // only replies: the channel lines stay exact
            Sim->SetFaults(ch, f);
        }
        // The name the identify reply carries; discoverAndIdentify expects it in "Find Device :
        // Tebrin200Zeq V3!".
        Sim->SetDeviceName("Tebrin200Zeq V3");
        Sim->Start();
        // The device search of the first show finds an empty port map; the functions open the
        // simulator's ports themselves.
        qputenv("TEBRIN_SERIALCOMM", "");
        QVERIFY(StartWindow());
        // Unset right after the show, so the empty map affects only the window's first search.
        qunsetenv("TEBRIN_SERIALCOMM");
    }

    void cleanup()
    {
        Deadline.Disarm();
        // W is null if init failed before StartWindow; the ports are closed while the window and
        // the simulator still exist.
        if (W)
            for (int ch = 0; ch < 2; ++ch)
                Comm(ch)->CloseCommPort();
        // Window first, then simulator, then ReleaseWindow: the reverse of the order init built
        // them in.
        W.reset();
        Sim.reset();
        ReleaseWindow();
    }

    void discoverAndIdentify()
    {
        // Two entries separated by ';': VCP0 names port 1's device and VCP1 port 0's with a
        // "/dev/" prefix, so the search gets both the bare and the prefixed form.
        qputenv("TEBRIN_SERIALCOMM", QByteArray::fromStdString("\\Device\\VCP0=" + Sim->PortName(1) +
                                                               ";\\Device\\VCP1=/dev/" + Sim->PortName(0)));
        // Cleared first, so the count below comes only from this search.
        W->ComboBoxCOM->clear();
        FindVcpPorts(W->ComboBoxCOM, tebrin::ChannelCount);
        qunsetenv("TEBRIN_SERIALCOMM");
        QCOMPARE(W->ComboBoxCOM->count(), 2);

        ConnectBoth();
        if (QTest::currentTestFailed())
            return;
        // Each identify reply was counted once.
        QCOMPARE(DevicesFound, uint8_t{2});
        for (int ch = 0; ch < 2; ++ch) {
            // The identify result is the only channel line, even with split frames and noise.
            QCOMPARE(ChannelLines(W->MemoLines(), ch), Lines{"Find Device : Tebrin200Zeq V3!"});
            QVERIFY(Ui().ChannelGauges(ch)->Enabled());
            QCOMPARE(Channels[ch].OpState, uint8_t{osIdle});
        }
    }

    void autoWithEeprom()
    {
        ConnectBoth();
        if (QTest::currentTestFailed())
            return;
        LoadJob();
        // Lines logged before the Auto run, such as the identify lines, are skipped by starting
        // the comparison at this index.
        const auto memoBefore = W->MemoLines().size();
        AutoOnBoth();
        if (QTest::currentTestFailed())
            return;

        // Expected per channel: 93:0005, then eight 95 packets with params 0, 4, ..., 0x1C, then
        // 96:0000 and 93:0055, eleven in all, each with a good check value and length.
        std::vector<std::string> want = {"93:0005"};
        for (int k = 0; k < 32; k += 4) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "95:%04X", k);
            want.push_back(buf);
        }
        want.insert(want.end(), {"96:0000", "93:0055"});
        const auto all = W->MemoLines();
        const std::vector<std::string> memo(all.begin() + memoBefore, all.end());
        std::vector<int> totals;
        for (int ch = 0; ch < 2; ++ch) {
            QCOMPARE(Received(*Sim, ch), want);
            const Bytes flash = Sim->Flash(ch);
            QVERIFY(flash.size() >= FlashBytes);
            // The first FlashBytes of the simulator's flash must equal the image byte for byte;
            // the simulator may hold more.
            QVERIFY(Bytes(flash.begin(), flash.begin() + FlashBytes) == Bytes(FlashImage + ImageAt, FlashImage + ImageAt + FlashBytes));
            const Bytes eep = Sim->Eeprom(ch);
            QVERIFY(eep.size() >= EepBytes);
            QVERIFY(Bytes(eep.begin(), eep.begin() + EepBytes) == Bytes(EepImage, EepImage + EepBytes));

            Lines lines = ChannelLines(memo, ch);
            QVERIFY(!lines.empty());
            const std::string last = lines.back();
            // QVERIFY2 prints the actual last line if it does not start with the success text.
            QVERIFY2(last.rfind("Programming Success! Tot=", 0) == 0, last.c_str());
            // "Programming Success! Tot=" is 25 characters, so substr(25) leaves the running total
            // for stoi.
            totals.push_back(std::stoi(last.substr(25)));
            lines.pop_back();
            QCOMPARE(lines, (Lines{"Do Chip blank checking......", "Current Chip is blank!",
                                   "Starting Data programming......", "Write chip EEP Data ......",
                                   "EEP Data write success!", "Do Chip data verification......",
                                   "Main Data verify success!"}));
            QCOMPARE(Ui().ChannelGauges(ch)->ForeColor(), clBlue);
        }
        std::sort(totals.begin(), totals.end());
        // Sorted totals 1 and 2: each finished channel got its own count, in either order.
        QCOMPARE(totals, (std::vector<int>{1, 2}));
        QCOMPARE(OnlineCounter, 2);
    }

    void download()
    {
        ConnectBoth();
        if (QTest::currentTestFailed())
            return;
        LoadJob();
        const auto memoBefore = W->MemoLines().size();
        for (int ch = 0; ch < 2; ++ch) {
            Sim->ClearPackets(ch);
            Channels[ch].RxCount = 0;
            Channels[ch].AutoSeq = 0;
            Channels[ch].GaugeRunning = 0;
            // The channel is put straight into osConfigBlock, with no Auto sequence, before the
            // configuration block is sent.
            Channels[ch].OpState = osConfigBlock;
            StartOperation(500, true, ch);
            // Param 0x2345 + ch gives 0x2345 on channel 0 and 0x2346 on channel 1, which come back
            // as the first received packets "53:2345" and "53:2346".
            QVERIFY(SendConfigBlock(cmdConfigBlock, static_cast<uint16_t>(0x2345 + ch), ch));
        }
        // Done when both downloads are counted and each simulated programmer restarted exactly
        // once.
        QTRY_VERIFY_WITH_TIMEOUT(DownloadsDone == 2 && Sim->Restarts(0) == 1 && Sim->Restarts(1) == 1, 30000);

        std::vector<std::string> want = {};
        for (int ch = 0; ch < 2; ++ch) {
            // want is rebuilt per channel, since the first packet differs.
            want = {ch == 0 ? "53:2345" : "53:2346"};
            for (int k = 0; k < 32; k += 4) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "55:%04X", k);
                want.push_back(buf);
            }
            want.insert(want.end(), {"5A:0000", "8A:4552"});
            QCOMPARE(Received(*Sim, ch), want);
            const progsim::Job job = Sim->StoredJob(ch);
            QVERIFY(job.valid);
            QCOMPARE(job.chipCrcSum, Sums.ChipCrcSum);
            // The stored flash image must equal the whole 32 KB exactly, while the EEPROM is
            // compared only over its first EepBytes.
            QVERIFY(job.flashImage == Bytes(FlashImage + ImageAt, FlashImage + ImageAt + FlashBytes));
            QVERIFY(job.eepImage.size() >= EepBytes);
            QVERIFY(Bytes(job.eepImage.begin(), job.eepImage.begin() + EepBytes) == Bytes(EepImage, EepImage + EepBytes));
            const auto all = W->MemoLines();
            const std::vector<std::string> memo(all.begin() + memoBefore, all.end());
            QCOMPARE(ChannelLines(memo, ch), (Lines{"Download Main Memory Data ......", "Download EEP Data ......",
                                                   "Download Success!"}));
            QCOMPARE(Channels[ch].OpState, uint8_t{osFinished});
        }
    }

    // Channel 1 reads the chip back, each byte its own write; then short data
    // replies and a corrupted verify reply on the two channels.
    void readsAndCorruptReplies()
    {
        ConnectBoth();
        if (QTest::currentTestFailed())
            return;
        LoadJob();
        // The chip holds the image; the image is cleared to see it come back.
        Sim->SetChipFlash(0, Bytes(FlashImage + ImageAt, FlashImage + ImageAt + FlashBytes));
        std::memset(FlashImage + ImageAt, 0, FlashBytes);
        FileLoaded = 0;
        progsim::ChannelFaults f = Sim->Faults(0);
        f.randomSplit = false;
        // Noise is kept from the earlier faults; frames now come one byte per write instead of
        // random splits.
        f.byteByByte = true;
        Sim->SetFaults(0, f);
        // Puts channel 0 into the given read state and sends the read command; an EEPROM read also
        // needs BlockCount set from EepBlockCount() before the command goes out.
        const auto startRead = [](TOpState state, uint8_t code) {
            Channels[0].RxCount = 0;
            Channels[0].AutoSeq = 0;
            Channels[0].GaugeRunning = 0;
            Channels[0].OpState = state;
            StartOperation(500, true, 0);
            if (state == osReadEep)
                Channels[0].BlockCount = EepBlockCount();
            SendOpCmd(code, 0, 0);
        };
        startRead(osReadMain, cmdReadMainBlock);
        QTRY_VERIFY_WITH_TIMEOUT(Channels[0].OpState == osFinished, 30000);
        const Bytes chip = Sim->Flash(0);
        QVERIFY(chip.size() >= FlashBytes);
        QVERIFY(Bytes(FlashImage + ImageAt, FlashImage + ImageAt + FlashBytes) == Bytes(chip.begin(), chip.begin() + FlashBytes));
        QCOMPARE(ChannelLines(W->MemoLines(), 0).back(), std::string("Data has bee read out!"));
        // A completed main read marks the file loaded again.
        QCOMPARE(FileLoaded, uint8_t{1});

        f.byteByByte = false;
        f.randomSplit = true;
        // Data replies now come short, with random splits back on.
        f.shortDataReply = true;
        Sim->SetFaults(0, f);
        // The 0x11 fill shows, in the check below, that the short replies wrote nothing into the
        // EEPROM image.
        std::memset(EepImage, 0x11, EepBytes);
        startRead(osReadEep, cmdReadEepBlock);
        QTRY_VERIFY_WITH_TIMEOUT(Channels[0].OpState == osFinished, 30000);
        QCOMPARE(ChannelLines(W->MemoLines(), 0).back(), std::string("Data packet error"));
        QVERIFY(Bytes(EepImage, EepImage + EepBytes) == Bytes(EepBytes, 0x11));
        QCOMPARE(Ui().ChannelGauges(0)->ForeColor(), clRed);

        progsim::ChannelFaults g = Sim->Faults(1);
        // Channel 1's replies now carry a wrong check value, so its verify run ends with the
        // checksum error line and a red gauge.
        g.badCheckValue = true;
        Sim->SetFaults(1, g);
        Channels[1].RxCount = 0;
        StartVerify(1);
        QTRY_VERIFY_WITH_TIMEOUT(Channels[1].OpState == osFinished, 30000);
        QCOMPARE(ChannelLines(W->MemoLines(), 1).back(), std::string("Packet checksum error!"));
        QCOMPARE(Ui().ChannelGauges(1)->ForeColor(), clRed);
        QCOMPARE(OnlineCounter, 0);   // neither a read nor a failure counts

        QVERIFY(SaveScreenshot(W.get(), QStringLiteral("wire_e2e")));
    }
};

QTEST_MAIN(WireEndToEndTest)
#include "wire_e2e_test.moc"
