// The upgrade protocol over a scripted device library: the packets as sent, the write-block
// payload against the plain image, the reply poll and the three judges.
#include "boot_device.h"
#include "fake_d2xx.h"
#include "protocol/packet_check.h"
#include "updater/comm_fw_up_x.h"
#include "updater/defin_fw_ug.h"
#include "updater/firmware.h"
#include "updater/ftdi2xx_fw_up.h"

#include <gtest/gtest.h>

#include <cstring>

extern const uint8_t FwPlainImage[tebrin::fw::FwImageSize];

namespace {

using Bytes = std::vector<uint8_t>;

class TViewFake : public TUpgradeView {
public:
    std::vector<std::string> Lines;
    std::string Label = "Device......";
    bool Enabled = false;
    int Max = 18, Position = 0;
    std::vector<int> Results;
    int TxStarts = 0, TxStops = 0, RxStops = 0;
    // Frames written before the box closed (the restart must come after it).
    size_t WrittenAtResult = 0;
    TFakeD2xx *Lib = nullptr;

    void AddInfoLine(const std::string &l) override { Lines.push_back(l); }
    void SetDevLabel(const std::string &c) override { Label = c; }
    void SetCommandsEnabled(bool e) override { Enabled = e; }
    int ProgressMax() const override { return Max; }
    void SetProgressPosition(int p) override { Position = p; }
    void StepProgress() override { Position = std::min(Position + 1, Max); }
    void ShowResult(uint8_t code) override
    {
        Results.push_back(code);
        WrittenAtResult = Lib ? Lib->Written.size() : 0;
    }
    void StartTimerTx() override { ++TxStarts; }
    void StopTimerTx() override { ++TxStops; }
    void StopTimerRx() override { ++RxStops; }
    bool RestartAnswer = true;
    int RestartQuestions = 0;
    bool ConfirmPlaceholderRestart() override
    {
        ++RestartQuestions;
        return RestartAnswer;
    }
};

// The packet inside the last written frame.
Bytes LastPacket(const TFakeD2xx &lib)
{
    const Bytes &frame = lib.Written.back();
    uint16_t len = 0;
    EXPECT_EQ(DecodeFrame(frame.data(), len, int(frame.size())), 0);
    return Bytes(FwPacketBuf, FwPacketBuf + len);
}

// A reply as the device frames it.
Bytes Frame(const Bytes &packet)
{
    Bytes f(packet.size() * 2 + 2);
    f.resize(SlipEncode(packet.data(), f.data(), uint16_t(packet.size()), 0));
    return f;
}

Bytes WithCrc(Bytes p)
{
    const uint16_t crc = PacketCrc16(p.data(), 0, uint32_t(p.size() - 1));
    p.push_back(uint8_t(crc));
    p.push_back(uint8_t(crc >> 8));
    return p;
}

Bytes IdentifyAnswer(const Bytes &signature, const std::string &name)
{
    Bytes r(81, 0);
    std::copy(signature.begin(), signature.end(), r.begin());
    r[6] = 73;
    std::memcpy(r.data() + 27, name.data(), std::min<size_t>(name.size(), 54));
    return WithCrc(r);
}

Bytes VerifyAnswer(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    Bytes r(28, 0);
    r[0] = 0xBA;
    r[6] = 20;
    for (auto [at, v] : {std::pair{8, a}, {10, b}, {24, c}, {26, d}}) {
        r[size_t(at)] = uint8_t(v);
        r[size_t(at) + 1] = uint8_t(v >> 8);
    }
    return WithCrc(r);
}

class UpdaterProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFwUgState();
        ExpCheckSum1 = 0x1851;
        ExpCheckSum2 = 0xE5EC;
        FwStartAddr = 0x2000;
        FwEndAddr = 0x67FF;
        ASSERT_EQ(OpenPort("TZ1"), 0);
        View.Lib = &Lib;
    }
    void TearDown() override { ClosePort(); }

    // Queues the framed reply and runs one poll on it.
    uint8_t Answer(const Bytes &packet)
    {
        Lib.Queue(Frame(packet));
        return GetReply(10);
    }

    TFakeD2xx Lib;
    TViewFake View;
};

TEST_F(UpdaterProtocol, FixedPacketsAsSent)
{
    SendIdentifyCmd();
    EXPECT_EQ(LastPacket(Lib), (Bytes{0x3D, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x00, 0x6B, 0x08}));
    EXPECT_EQ(Lib.Written.back().size(), 16u);
    SendVerifyCmd(0xBA, 0x67FF);
    EXPECT_EQ(LastPacket(Lib), (Bytes{0xBA, 0xFF, 0x67, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCE, 0x3E}));
    SendResetCmd();
    EXPECT_EQ(LastPacket(Lib), (Bytes{0x8A, 0x52, 0x45, 0x53, 0x54, 0xA8, 0x02, 0x00, 0x00, 0x00, 0xCD, 0x02}));
}

TEST_F(UpdaterProtocol, WriteBlockHeadersAndCheckValue)
{
    for (auto [addr, head] : {std::pair<uint16_t, Bytes>{0x2400, {0xB7, 0x00, 0x24, 0x01, 0x12, 0x0F, 0x00, 0x08}},
                              {0x6400, {0xB7, 0x00, 0x64, 0x11, 0x12, 0x0F, 0x00, 0x08}}}) {
        SendWriteBlockCmd(0xB7, addr, 18);
        const Bytes p = LastPacket(Lib);
        ASSERT_EQ(p.size(), 2058u);
        EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), head);
        EXPECT_EQ(p[2056] | p[2057] << 8, PacketCrc16(p.data(), 0, 2055));
    }
    // An address outside the image sends nothing.
    const size_t sent = Lib.Written.size();
    EXPECT_FALSE(SendWriteBlockCmd(0xB7, 0x6800, 18));
    EXPECT_FALSE(SendWriteBlockCmd(0xB7, 0x1C00, 18));
    EXPECT_EQ(Lib.Written.size(), sent);
}

TEST_F(UpdaterProtocol, PayloadsCarryThePlainImageWithPairedKeys)
{
    // Every block's payload, once the updater has combined it with its key bytes, is the plain
    // image the device is to hold.
    for (int n = 0; n < 18; ++n) {
        SCOPED_TRACE(n);
        ASSERT_NE(BuildWriteBlockPacket(0xB7, uint16_t(0x2000 + n * 0x400), 18), 0);
        EXPECT_EQ(std::memcmp(FwPacketBuf + 8, FwPlainImage + n * 2048, 2048), 0);
    }
    // Blocks 4 and 5 use entries 4 and 5 of the table, block 6 entries 6 and 7.
    auto keysSeen = [](int block) {
        BuildWriteBlockPacket(0xB7, uint16_t(0x2000 + block * 0x400), 18);
        return std::pair<uint8_t, uint8_t>(FwPacketBuf[8] ^ FwImage[block * 2048],
                                           FwPacketBuf[9] ^ FwImage[block * 2048 + 1]);
    };
    const auto k4 = keysSeen(4), k5 = keysSeen(5), k6 = keysSeen(6);
    EXPECT_EQ(k4, k5);
    EXPECT_EQ(k4.first, FwKeyTable[4] ^ FwKeyCommon ^ FwKeyEven);
    EXPECT_EQ(k4.second, FwKeyTable[5] ^ FwKeyCommon ^ FwKeyOdd);
    EXPECT_EQ(k6.first, FwKeyTable[6] ^ FwKeyCommon ^ FwKeyEven);
    EXPECT_EQ(k6.second, FwKeyTable[7] ^ FwKeyCommon ^ FwKeyOdd);
}

TEST(UpdaterFirmware, KeyTableIsStoredJustBeforeTheImage)
{
    const uint8_t *tableEnd = &FwKeyTable[0] + tebrin::fw::FwKeyTableSize;
    EXPECT_EQ(static_cast<const void *>(tableEnd), static_cast<const void *>(&FwImage[0]));
}

TEST(UpdaterFirmware, PlainImageGivesTheExpectedChecksums)
{
    const std::vector<uint8_t> image(FwPlainImage, FwPlainImage + 36864);
    EXPECT_EQ(TBootDevice::CheckSum1(image), 0x1851);
    EXPECT_EQ(TBootDevice::CheckSum2(image), 0xE5EC);
    EXPECT_EQ(FwImageCheckSum1, 0x1851);
    EXPECT_EQ(FwImageCheckSum2, 0xE5EC);
}

// The simulated device's rule over images whose sums are known by hand (figures from an
// independent script): checksum 1 the sum of the 18,432 words, checksum 2 the sum of (i + 1) * word i.
TEST(UpdaterFirmware, SimulatedDeviceSumsOfKnownImages)
{
    std::vector<uint8_t> oneWord(36864, 0);
    oneWord[10] = 0x34;   // word 5
    oneWord[11] = 0x12;
    std::vector<uint8_t> ones(36864, 0);
    for (size_t i = 0; i < ones.size(); i += 2)
        ones[i] = 1;
    const struct {
        const char *name;
        std::vector<uint8_t> image;
        uint16_t sum1, sum2;
    } cases[] = {
        {"erased", std::vector<uint8_t>(36864, 0xFF), 0xB800, 0xDC00},
        {"every word 1", ones, 0x4800, 0x2400},
        {"0x1234 at word 5", oneWord, 0x1234, 0x6D38},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TBootDevice::CheckSum1(c.image), c.sum1);
        EXPECT_EQ(TBootDevice::CheckSum2(c.image), c.sum2);
    }
}

TEST_F(UpdaterProtocol, ReplyPoll)
{
    EXPECT_EQ(GetReply(10), 15);                                          // nothing queued
    EXPECT_EQ(Answer(WithCrc({0xB7, 0, 0, 0, 0, 0, 1, 0, 0x00})), 0);     // status 0
    EXPECT_EQ(Answer(WithCrc({0xB7, 0, 0, 0, 0, 0, 1, 0, 0x40})), 0x40);  // device error status
    EXPECT_EQ(Answer(WithCrc({0xBA, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 4})), 0); // data reply
    Lib.Queue({0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xC0});                     // 9 bytes decoded
    EXPECT_EQ(GetReply(10), 37);
    Lib.Queue({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});                         // no frame
    EXPECT_EQ(GetReply(10), 37);
    Lib.Queue({0xC0, 1, 2, 3, 4, 5, 6, 0xDB, 0x41, 8, 9, 10, 0xC0});        // bad escape
    EXPECT_EQ(GetReply(10), 39);
}

TEST_F(UpdaterProtocol, IdentifyNames)
{
    struct Case {
        Bytes Signature;
        std::string Name;
        const char *Line;
    };
    const Bytes sig = {0xA3, 0xA5, 0x53, 0x35};
    const Case cases[] = {
        {sig, "Tebrin200Zeq-7", "> Find Device: Tebrin200Zeq-7."},
        {{0xA3, 0xA5, 0x53, 0x00}, "Tebrin200Zeq", "> Find Device: Tebrin200Zeq."},
        {sig, std::string("Tebrin200Ze\0q", 13), "> Device Not Matched!"},
        {sig, "tebrin200zeq", "> Device Not Matched!"},
        {{0xA3, 0xA5, 0x54, 0x35}, "Tebrin200Zeq", "> Device Not Matched or No Device!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Line);
        View = TViewFake{};
        DevMatched = 0;
        ASSERT_EQ(Answer(IdentifyAnswer(c.Signature, c.Name)), 0);
        ParseIdentifyReply(View, 19);
        ASSERT_EQ(View.Lines.size(), 1u);
        EXPECT_EQ(View.Lines[0], c.Line);
        const bool found = std::string(c.Line).rfind("> Find", 0) == 0;
        EXPECT_EQ(DevMatched, found ? 1 : 0);
        EXPECT_EQ(View.Enabled, found);
        EXPECT_EQ(View.Label, found ? c.Name : "Device......");
    }
}

TEST_F(UpdaterProtocol, IdentifyNameOnlyFromTheReply)
{
    // An earlier full answer left a matching name in the buffer; a short answer that cuts the
    // name off must not borrow the rest of it.
    ASSERT_EQ(Answer(IdentifyAnswer({0xA3, 0xA5, 0x53, 0x35}, "Tebrin200Zeq")), 0);
    Bytes cut = IdentifyAnswer({0xA3, 0xA5, 0x53, 0x35}, "Tebrin200Zeq");
    cut.resize(33);   // name bytes 27 to 32: "Tebrin"
    ASSERT_EQ(Answer(cut), 0);
    ParseIdentifyReply(View, 19);
    EXPECT_EQ(DevName, "Tebrin");
    EXPECT_EQ(View.Lines, (std::vector<std::string>{"> Device Not Matched!"}));
    EXPECT_EQ(DevMatched, 0);
}

TEST_F(UpdaterProtocol, WriteAdvancesUntilTheLastBlock)
{
    CurAddr = 0x2000;
    View.Position = 3;
    NextWriteBlock(View);
    EXPECT_EQ(CurAddr, 0x2400);
    EXPECT_EQ(View.TxStarts, 1);
    EXPECT_EQ(View.Position, 4);
    EXPECT_TRUE(View.Lines.empty());

    CurAddr = 0x6400;
    NextWriteBlock(View);
    EXPECT_EQ(CurAddr, 0x6800);
    EXPECT_EQ(View.TxStarts, 1);   // no 19th block
    EXPECT_EQ(View.Position, 18);
    EXPECT_EQ(View.Lines, (std::vector<std::string>{"> Operation Success!"}));
}

TEST_F(UpdaterProtocol, VerifyJudgement)
{
    struct Case {
        const char *Name;
        Bytes Reply;
        int Result;
    };
    const Case cases[] = {
        {"match", VerifyAnswer(0xE5EC, 0x1851, 0x1851, 0xE5EC), 0},
        {"offsets 0 and 18 differ", VerifyAnswer(0xE5ED, 0x1851, 0x1851, 0xE5EC), 77},
        {"checksums swapped", VerifyAnswer(0x1851, 0xE5EC, 0xE5EC, 0x1851), 77},
        // Each of the four values is compared on its own: one wrong value, or one checksum wrong
        // at both of its offsets, is a device holding other firmware, not to be restarted.
        {"checksum 1 wrong at both offsets", VerifyAnswer(0xE5EC, 0x1852, 0x1852, 0xE5EC), 77},
        {"checksum 2 wrong at both offsets", VerifyAnswer(0xE5ED, 0x1851, 0x1851, 0xE5ED), 77},
        {"offset 2 wrong", VerifyAnswer(0xE5EC, 0x1850, 0x1851, 0xE5EC), 77},
        {"offset 16 wrong", VerifyAnswer(0xE5EC, 0x1851, 0x1850, 0xE5EC), 77},
        {"offset 18 wrong", VerifyAnswer(0xE5EC, 0x1851, 0x1851, 0xE5ED), 77},
        {"all zero", VerifyAnswer(0, 0, 0, 0), 77},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        View = TViewFake{};
        View.Lib = &Lib;
        const size_t before = Lib.Written.size();
        ASSERT_EQ(Answer(c.Reply), 0);
        CheckVerifyResult(View);
        EXPECT_EQ(View.Results, std::vector<int>{c.Result});
        EXPECT_EQ(View.Position, 18);
        EXPECT_GE(View.TxStops, 1);
        EXPECT_GE(View.RxStops, 1);
        if (c.Result == 0) {
            // The restart goes out after the box, not before it.
            EXPECT_EQ(View.WrittenAtResult, before);
            ASSERT_EQ(Lib.Written.size(), before + 1);
            EXPECT_EQ(LastPacket(Lib)[0], 0x8A);
        } else {
            EXPECT_EQ(Lib.Written.size(), before);
        }
    }
}

// A build with the placeholder restarts a device whose checksums match it only when the operator
// says so; a build with a supplied set asks nothing.
TEST_F(UpdaterProtocol, PlaceholderRestartOnlyWhenConfirmed)
{
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "Yes" : "No");
        View = TViewFake{};
        View.Lib = &Lib;
        View.RestartAnswer = answer;
        const size_t before = Lib.Written.size();
        ASSERT_EQ(Answer(VerifyAnswer(0xE5EC, 0x1851, 0x1851, 0xE5EC)), 0);
        CheckVerifyResult(View);
        EXPECT_EQ(View.Results, std::vector<int>{0});
        EXPECT_EQ(View.RestartQuestions, FwSetIsPlaceholder ? 1 : 0);
        const bool restarted = !FwSetIsPlaceholder || answer;
        ASSERT_EQ(Lib.Written.size(), before + (restarted ? 1 : 0));
        if (restarted) {
            EXPECT_EQ(LastPacket(Lib)[0], 0x8A);
        }
    }
}

TEST_F(UpdaterProtocol, ShortVerifyAnswerFails)
{
    // A full good answer first, then one carrying only the first two checksums: the bytes at
    // payload offsets 16 to 19 would still hold the good values from before.
    ASSERT_EQ(Answer(VerifyAnswer(0xE5EC, 0x1851, 0x1851, 0xE5EC)), 0);
    ASSERT_EQ(Answer(WithCrc({0xBA, 0xFF, 0x67, 0, 0, 0, 4, 0, 0xEC, 0xE5, 0x51, 0x18})), 0);
    const size_t before = Lib.Written.size();
    CheckVerifyResult(View);
    EXPECT_EQ(View.Results, std::vector<int>{77});
    EXPECT_EQ(Lib.Written.size(), before);
}

} // namespace
