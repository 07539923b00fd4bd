/*
 * Tests the builders that write a 64-byte job header and a larger configuration block into a
 * channel's PacketBuf, 8 bytes past its start, taking values from the shared CurChip, Ctrl, Sums
 * and Sn records. Le reads little-endian fields back, so each offset can be checked against
 * distinct fill values. The builders draw filler bytes from the shared generator, so tests call
 * ResetRandom and replay the same draws to predict those bytes; the draw count confirms how many
 * values the block takes. Other tests cover the CRC and sum check pairs, serial-number fields per
 * channel, padded names, and that writes stay within the block.
 */
#include "state/defin_zeq.h"
#include "protocol/job_header.h"
#include "protocol/packet_check.h"
#include "state/random.h"
#include "state/ui_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds the value from the highest byte down, so the bytes 0x34 0x12 with width 2 give 0x1234.
uint32_t Le(const uint8_t *p, int width)
{
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

class JobHeaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting the shared records and the generator gives each test known fill values and
        // known random draws; the headless log is cleared too.
        ResetSharedState();
        ResetRandom();
        HeadlessUi().MemoClear();
    }

    // Nearly every field gets a different value, and the multi-byte ones have distinct bytes. A
    // field written at the wrong offset or width, or truncated or byte-swapped, then reads back
    // wrong.
    static void FillDistinctState()
    {
        CurChip.ProtocolByte = 0x16;
        CurChip.ChipFamily = 0x41;
        CurChip.ChipType = 0x07;
        CurChip.FlashSizeKB = 0x0200;
        CurChip.EepSize = 0x8004;
        CurChip.PageSize = 0x0400;
        CurChip.PageCount = 0x0123;
        CurChip.FlashStart = 0x10203040;
        CurChip.FlashEnd = 0x5060708F;
        CurChip.EepStart = 0xA1B2C3D4;
        CurChip.NvOptOffset = 0x21;
        CurChip.NvParamC = 0x22;
        CurChip.NvParamA = 0x23;
        CurChip.SpareOpt1 = 0x24;
        CurChip.SpareOpt2 = 0x25;
        Ctrl.AutoDetect = 15;
        Ctrl.OptFlags1 = 0x81;
        Ctrl.OptFlags2 = 0x82;
        Ctrl.OptFlags3 = 0x83;
        Ctrl.OptFlags4 = 0x84;
        Ctrl.OptFlags5 = 0x85;
        Ctrl.InTime = 3;
        Ctrl.OffTime = 4;
        Ctrl.PowerStable = 5;
        Ctrl.ClockCode = 7;
        Ctrl.FdivValue = 19;
        Ctrl.FamilyMode = 0x31;
        Ctrl.SyncTime = 0x1388;
        Sums.ChipCrcSum = 0x1111;
        Sums.ChipAccSum = 0x2222;
        Sums.EepCrcSum = 0x3333;
        Sums.EepAccSum = 0x4444;
        Sums.ActualCrcSum = 0x5555;
        Sums.ActualAccSum = 0x6666;
    }
};

// One expected header field: its byte offset from the header start, its width in bytes, and its
// value read little-endian.
struct Field {
    int offset;
    int width;
    uint32_t value;
};

TEST_F(JobHeaderTest, EveryFieldAtItsOffset)
{
    FillDistinctState();
    std::memset(Channels[1].PacketBuf, 0xEE, 200);
    // The first argument is the offset in PacketBuf and the second is the channel.
    PutJobHeader(8, 1);

    // The header draws Random(255) and then Random(65535). Replaying them from reset predicts the
    // bytes at offsets 4 and 6.
    ResetRandom();
    const uint32_t r4 = Random(255);
    const uint32_t r6 = Random(65535);

    // EepStart is split: its low half 0xC3D4 sits at 30 and its high half 0xA1B2 at 56. NvParamA
    // lands at 53, apart from the other option bytes at 20..23. Offsets 0, 8..9 and 40..43 hold
    // zero.
    const std::vector<Field> fields = {
        {0, 1, 0}, {1, 1, 0x16}, {2, 1, 0x41}, {3, 1, 0x07}, {4, 1, r4}, {5, 1, 15},
        {6, 2, r6}, {8, 2, 0}, {10, 2, 0x0200}, {12, 2, 0x8004}, {14, 2, 0x0400},
        {16, 1, 0x81}, {17, 1, 0x82}, {18, 1, 0x83}, {19, 1, 0x84}, {20, 1, 0x21}, {21, 1, 0x22},
        {22, 1, 0x24}, {23, 1, 0x25}, {24, 2, 0x0123}, {26, 4, 0x10203040}, {30, 2, 0xC3D4},
        {32, 2, 0x1111}, {34, 2, 0x2222}, {36, 2, 0x3333}, {38, 2, 0x4444}, {40, 4, 0},
        {44, 2, 0x5555}, {46, 2, 0x6666}, {48, 1, 3}, {49, 1, 4}, {50, 1, 5}, {51, 1, 7},
        {52, 1, 19}, {53, 1, 0x23}, {54, 1, 0x31}, {55, 1, 0x85}, {56, 2, 0xA1B2},
        {58, 2, 0x1388}, {60, 4, 0x5060708F},
    };
    const uint8_t *h = Channels[1].PacketBuf + 8;
    for (const auto &f : fields) {
        SCOPED_TRACE(f.offset);
        EXPECT_EQ(Le(h + f.offset, f.width), f.value);
    }
    // Nothing outside the 64 bytes.
    EXPECT_EQ(Channels[1].PacketBuf[7], 0xEE);
    EXPECT_EQ(Channels[1].PacketBuf[72], 0xEE);
}

TEST_F(JobHeaderTest, ReadAddressVariantReplacesTheChecksums)
{
    FillDistinctState();
    Ctrl.ReadAddr = 0x00012340;
    Ctrl.ReadLen = 0x0200;
    // This variant writes ReadAddr at 32..35 and ReadLen at 36..37, where the chip CRC, the chip
    // sum and the EEPROM CRC would go. The other fields are as in the job header.
    PutReadAddrHeader(8, 0);
    const uint8_t *h = Channels[0].PacketBuf + 8;
    EXPECT_EQ(Le(h + 32, 4), 0x00012340u);
    EXPECT_EQ(Le(h + 36, 2), 0x0200u);
    EXPECT_EQ(Le(h + 38, 2), 0x4444u);   // EEPROM byte sum stays
    EXPECT_EQ(Le(h + 26, 4), 0x10203040u);
}

TEST_F(JobHeaderTest, ConfigBlockRandomDrawsLandInTheirOrder)
{
    FillDistinctState();
    // Fields set to all ones, or -1, show how many bytes each one keeps: CountControl 0x1234560F
    // leaves only 0x0F at block byte 100.
    Ctrl.CountControl = 0x1234560F;
    Ctrl.ScanMode = 83;
    Ctrl.MaxCount = -1;
    Sn.SnFlags = 0x0F;
    Sn.SnLength = 4;
    Sn.SnAddress = 0xFFFFFFFF;
    Sn.SnHighWord = -1;
    // The job header sits at block byte 4, after the four-byte tag. The block makes 342 draws in
    // order: two for the header, 16 for bytes 68..83, 132 for bytes 106..237 and 192 for bytes
    // 320..511. Fixed fields then overwrite some of them.
    BuildConfigBlock(0);

    ResetRandom();
    std::vector<uint32_t> draws;
    draws.push_back(Random(255));
    draws.push_back(Random(65535));
    for (int i = 0; i < 16 + 132 + 192; ++i)
        draws.push_back(Random(255));
    const uint32_t nextDraw = Random(1000);

    const uint8_t *b = Channels[0].PacketBuf + 8;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b), 4), "QDRV");
    EXPECT_EQ(b[4 + 4], draws[0]);
    EXPECT_EQ(Le(b + 4 + 6, 2), draws[1]);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(b[68 + i], draws[2 + i]) << i;
    // 132 draws for 106..237; 106..111 then hold zero and the chip checksums.
    for (int i = 6; i < 132; ++i)
        EXPECT_EQ(b[106 + i], draws[18 + i]) << i;
    // Only 188 of the 192 draws survive, because block bytes 508..511 hold the second check pair.
    for (int i = 0; i < 188; ++i)
        EXPECT_EQ(b[320 + i], draws[150 + i]) << i;
    ResetRandom();
    for (size_t i = 0; i < draws.size(); ++i)
        Random(1);
    // After replaying as many draws as the block made, the next draw matches, so the block made no
    // extra draw.
    EXPECT_EQ(Random(1000), nextDraw);   // the block drew exactly 342 values

    EXPECT_EQ(b[84], 0x0F);
    EXPECT_EQ(b[85], 4);
    EXPECT_EQ(Le(b + 88, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Le(b + 96, 4), 0xFFFFFFFFu);
    EXPECT_EQ(b[100], 0x0F);
    EXPECT_EQ(b[101], 83);
    EXPECT_EQ(Le(b + 102, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Le(b + 106, 2), 0u);
    EXPECT_EQ(Le(b + 108, 2), 0x1111u);
    EXPECT_EQ(Le(b + 110, 2), 0x2222u);
}

TEST_F(JobHeaderTest, CheckPairsVerify)
{
    FillDistinctState();
    CurChip.ChipName = "LPC55S69JBD100";
    LoadedFileName = "firmware.hex";
    BuildConfigBlock(2);
    const uint8_t *b = Channels[2].PacketBuf + 8;
    for (int end : {251, 507}) {
        SCOPED_TRACE(end);
        // Each pair follows bytes 0..end: first the CRC16 of those bytes, then a 16-bit sum of the
        // same bytes plus the two CRC bytes. The pairs end at 251 and 507, so they fill block
        // bytes 252..255 and 508..511.
        EXPECT_EQ(Le(b + end + 1, 2), PacketCrc16(b, 0, end));
        uint32_t sum = 0;
        for (int i = 0; i <= end; ++i)
            sum += b[i];
        sum += b[end + 1] + b[end + 2];
        EXPECT_EQ(Le(b + end + 3, 2), sum & 0xFFFF);
    }
}

// One serial-number case: the programmers found, the connected channels and the channel built,
// then SnValue and SnGain, and the expected first serial at block byte 92 and step at 86.
struct SnCase {
    const char *name;
    uint8_t devicesFound;
    std::vector<int> connected;
    int ch;
    int32_t snValue;
    uint16_t snGain;
    uint32_t first;
    uint16_t step;
};

TEST_F(JobHeaderTest, SerialNumberFieldsPerChannel)
{
    // The first serial is SnValue plus SnGain times the channel's position among the connected
    // channels, and the step is SnGain times DevicesFound, kept to 16 bits. With none found, the
    // step is SnGain. For four programmers, channel 3 and gain 5: first 1000 + 3 × 5 = 1015, step
    // 5 × 4 = 20. A gain of 40000 × 2 = 80000 keeps 80000 - 65536 = 14464.
    const std::vector<SnCase> cases = {
        {"no programmer identified", 0, {}, 2, 100, 3, 100, 3},
        {"two programmers, channel 0", 2, {0, 1}, 0, 100, 1, 100, 2},
        {"two programmers, channel 1", 2, {0, 1}, 1, 100, 1, 101, 2},
        // A port without a programmer between the two: the second programmer is the second in
        // line, not the third, so the two sequences (100, 102, ... and 101, 103, ...) never meet.
        {"channels 0 and 2, channel 0", 2, {0, 2}, 0, 100, 1, 100, 2},
        {"channels 0 and 2, channel 2", 2, {0, 2}, 2, 100, 1, 101, 2},
        {"channels 1 and 3, channel 3", 2, {1, 3}, 3, 500, 10, 510, 20},
        {"four programmers, channel 3", 4, {0, 1, 2, 3}, 3, 1000, 5, 1015, 20},
        {"step is a 16-bit product", 2, {0, 1}, 1, 0, 40000, 40000, 14464},
        {"serial number wraps in 32 bits", 2, {0, 1}, 1, 0x7FFFFFFF, 1, 0x80000000u, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResetSharedState();
        DevicesFound = c.devicesFound;
        for (int ch : c.connected)
            Channels[ch].Connected = 1;
        Sn.SnValue = c.snValue;
        Sn.SnGain = c.snGain;
        BuildConfigBlock(c.ch);
        const uint8_t *b = Channels[c.ch].PacketBuf + 8;
        EXPECT_EQ(Le(b + 92, 4), c.first);
        EXPECT_EQ(Le(b + 86, 2), c.step);
    }
}

struct PadCase {
    std::string name;
    int width;
    std::vector<uint8_t> expect;
};

TEST_F(JobHeaderTest, PaddedNames)
{
    // Builds the expected field: the text followed by the given number of zero bytes.
    auto bytes = [](const std::string &s, int zeros) {
        std::vector<uint8_t> v(s.begin(), s.end());
        v.insert(v.end(), zeros, 0);
        return v;
    };
    // An empty name is written as '?' followed by zeros. A shorter name is zero-padded to the
    // width, and a longer one is cut to it with no terminator.
    const std::vector<PadCase> cases = {
        {"", 16, bytes("?", 15)},
        {"STM32F103", 16, bytes("STM32F103", 7)},
        {"ABCDEFGHIJKLMNOP", 16, bytes("ABCDEFGHIJKLMNOP", 0)},
        {"ABCDEFGHIJKLMNOPQ", 16, bytes("ABCDEFGHIJKLMNOP", 0)},
        {"", 48, bytes("?", 47)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name + "/" + std::to_string(c.width));
        std::memset(Channels[3].PacketBuf, 0xAA, 400);
        PutPaddedStr(c.name, 264, static_cast<uint16_t>(c.width), 3);
        const uint8_t *p = Channels[3].PacketBuf;
        EXPECT_EQ(std::vector<uint8_t>(p + 264, p + 264 + c.width), c.expect);
        // The 0xAA on both sides shows that the write covers exactly width bytes starting at
        // offset 264.
        EXPECT_EQ(p[263], 0xAA);
        EXPECT_EQ(p[264 + c.width], 0xAA);
    }

    // In the block: chip name at 256, file name at 272.
    CurChip.ChipName = "";
    LoadedFileName = "a.hex";
    BuildConfigBlock(0);
    const uint8_t *b = Channels[0].PacketBuf + 8;
    EXPECT_EQ(std::vector<uint8_t>(b + 256, b + 272), bytes("?", 15));
    EXPECT_EQ(std::vector<uint8_t>(b + 272, b + 320), bytes("a.hex", 43));

    // A 16-character chip name runs straight into the file name field.
    CurChip.ChipName = "ABCDEFGHIJKLMNOP";
    BuildConfigBlock(0);
    EXPECT_EQ(std::vector<uint8_t>(b + 256, b + 277), bytes("ABCDEFGHIJKLMNOPa.hex", 0));
}

TEST_F(JobHeaderTest, ConfigBlockStaysInsideItsBytes)
{
    FillDistinctState();
    CurChip.ChipName = "S9KEAZ128AMLK";
    uint8_t *p = Channels[1].PacketBuf;
    std::memset(p, 0x5C, 2000);
    BuildConfigBlock(1);
    // Packet header and the reserved payload after the block are left alone.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), std::vector<uint8_t>(8, 0x5C));
    // The block spans PacketBuf bytes 8..519, 512 bytes, which matches the last check pair ending
    // at block byte 511.
    EXPECT_EQ(std::vector<uint8_t>(p + 520, p + 2000), std::vector<uint8_t>(1480, 0x5C));
}

} // namespace
