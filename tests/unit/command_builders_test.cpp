/*
 * Checks the packets that the command builders hand to the frame sender, with no serial port
 * involved. SetUp installs SendFrameHook so that every SLIP frame and its channel are captured.
 * Packet decodes the last captured frame, and ExpectWellFormed checks the length field and the
 * trailing check value. Each test sets the part in CurChip and the shared images or control
 * fields, calls one builder, then compares header bytes, payload offsets and masked or appended
 * regions. The hook exists only between SetUp and TearDown because it captures the fixture.
 */
#include "protocol/command_builders.h"
#include "state/defin_zeq.h"
#include "protocol/job_header.h"
#include "protocol/lpc55_driver_tables.h"
#include "protocol/packet_check.h"
#include "protocol/protocol_constants.h"
#include "state/random.h"
#include "state/ui_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads width bytes at p as a little-endian value by shifting them in from the highest byte down;
// {0x34, 0x12} with width 2 gives 0x1234.
uint32_t Le(const uint8_t *p, int width)
{
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

class CommandBuildersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSharedState();
        ResetRandom();
        HeadlessUi().MemoClear();
        // Every builder in these tests sends through this hook. It records the channel, copies the
        // whole frame, and returns HookResult, which becomes the builder's own result.
        SendFrameHook = [this](int ch, const uint8_t *frame, uint16_t len) {
            SentCh = ch;
            Frame.assign(frame, frame + len);
            return HookResult;
        };
    }
    // Cleared because the lambda holds this, which no longer exists once the test ends.
    void TearDown() override { SendFrameHook = nullptr; }

    // The packet carried by the last frame sent.
    Bytes Packet()
    {
        Bytes raw = Frame;
        Bytes out(raw.size());
        uint16_t outLen = 0, rawLen = static_cast<uint16_t>(raw.size());
        // Decodes from the start of the frame. rawLen is left holding the count of bytes after the
        // closing 0xC0, which the identify frame shows as five 0xFF bytes.
        EXPECT_EQ(SlipDecode(raw.data(), out.data(), outLen, rawLen), 0);
        EXPECT_EQ(rawLen, 5);   // only the trailer is left
        out.resize(outLen);
        return out;
    }

    // Payload length, read little-endian from packet bytes 6 and 7.
    static uint16_t N(const Bytes &p) { return static_cast<uint16_t>(Le(p.data() + 6, 2)); }

    // Length, and the check value over everything before it.
    static void ExpectWellFormed(const Bytes &p)
    {
        ASSERT_GE(p.size(), 10u);
        // 8 header bytes, N payload bytes and a 2-byte check value. The bare identify packet has N
        // = 0, is 10 bytes long, and carries the check value 0x75F5.
        EXPECT_EQ(p.size(), N(p) + 10u);
        EXPECT_EQ(Le(p.data() + p.size() - 2, 2), PacketCrc16(p.data(), 0, static_cast<uint32_t>(p.size() - 3)));
    }

    // Bytes 3, 4 and 5 of each header come from ProtocolByte, ChipFamily and ChipType.
    // Lpc55DriverFlag decides whether config, operation and program packets carry the LPC55 driver
    // image and sub-blocks.
    static void ChooseChip(uint8_t type, bool lpc55)
    {
        CurChip.ProtocolByte = 0x16;
        CurChip.ChipFamily = 0x55;
        CurChip.ChipType = type;
        CurChip.FlashSizeKB = 256;
        CurChip.Lpc55DriverFlag = lpc55 ? 1 : 0;
    }

    int SentCh = -1;
    Bytes Frame;
    bool HookResult = true;
};

TEST_F(CommandBuildersTest, IdentifyFrameBeforeAnyChip)
{
    EXPECT_TRUE(SendShortCmd(cmdIdentify, 0, 2));
    EXPECT_EQ(SentCh, 2);
    // With no part chosen, the part bytes come out as zero. The packet is the code 0x3D, seven
    // zeros and the check value, wrapped in 0xC0 and followed by the five-byte trailer.
    EXPECT_EQ(Frame, (Bytes{0xC0, 0x3D, 0, 0, 0, 0, 0, 0, 0, 0xF5, 0x75, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(CommandBuildersTest, HeaderBytesCarryTheChosenPart)
{
    ChooseChip(0x09, false);
    SendShortCmd(cmdIdentify, 0x1234, 0);
    const Bytes p = Packet();
    // The parameter goes little-endian into bytes 1 and 2, so 0x1234 appears as 0x34, 0x12; N is
    // 0.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), (Bytes{0x3D, 0x34, 0x12, 0x16, 0x55, 0x09, 0, 0}));
    ExpectWellFormed(p);
}

TEST_F(CommandBuildersTest, RestartCommands)
{
    ChooseChip(0x09, false);   // the restart carries no part bytes
    for (uint8_t code : {cmdRestart, cmdRestartProtect}) {
        SCOPED_TRACE(code);
        SendRestCmd(code, 1);
        const Bytes p = Packet();
        // A fixed tag fills the parameter and part slots. Bytes 6 and 7 give N = 2, so the packet
        // is 12 bytes long with two zero payload bytes.
        EXPECT_EQ(Bytes(p.begin(), p.begin() + 10), (Bytes{code, 'R', 'E', 'S', 'T', 0xA8, 2, 0, 0, 0}));
        ExpectWellFormed(p);
    }
}

TEST_F(CommandBuildersTest, ReadAddressPacket)
{
    ChooseChip(0x02, false);
    Sums.ChipCrcSum = 0xAAAA;
    Ctrl.ReadAddr = 0x0801F000;
    Ctrl.ReadLen = 0x0100;
    SendReadAddrCmd(cmdOperation, subReadAddr, 0);
    const Bytes p = Packet();
    // The sub-code rides in the parameter slot, here 121, and N = 64 is the job block. ReadAddr
    // and ReadLen land at job offsets 32 and 36.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), (Bytes{0x93, 121, 0, 0x16, 0x55, 0x02, 64, 0}));
    EXPECT_EQ(Le(p.data() + 8 + 32, 4), 0x0801F000u);
    EXPECT_EQ(Le(p.data() + 8 + 36, 2), 0x0100u);
    ExpectWellFormed(p);
    // The receive-side checker accepts the built packet, so builder and checker agree on length
    // and check value.
    EXPECT_EQ(CheckRxPacket(p.data(), static_cast<uint16_t>(p.size())), 0);
}

TEST_F(CommandBuildersTest, ConfigBlockIsMaskedAndUnmasksToTheBlock)
{
    ChooseChip(0x03, false);
    CurChip.ChipName = "STM32F030";
    DevicesFound = 1;
    Channels[1].Connected = 1;
    Sn.SnValue = 7;
    const uint16_t param = 0xB41C;
    // Filling channel 1's buffer first shows that the reserved area is cleared rather than sent
    // with an earlier packet's bytes.
    std::memset(Channels[1].PacketBuf, 0x77, 2000);   // an earlier packet's leftovers
    SendConfigBlock(cmdConfigBlock, param, 1);
    Bytes p = Packet();
    // N = 0x0600 = 1536: 512 built bytes followed by 1024 reserved bytes.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), (Bytes{0x53, 0x1C, 0xB4, 0x16, 0x55, 0x03, 0x00, 0x06}));
    ExpectWellFormed(p);   // the check value covers the masked bytes

    // The key is the parameter XOR the two mask bytes.
    EXPECT_EQ(p[8], 'Q' ^ 0x1C ^ tebrin::DownloadMaskA);
    EXPECT_EQ(p[9], 'D' ^ 0xB4 ^ tebrin::DownloadMaskB);

    // Masking again with the same key restores the plain block, whose first four bytes are the
    // QDRV tag.
    MaskPayload(p.data() + 8, N(p), DownloadMaskKey(param));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p.data() + 8), 4), "QDRV");
    // Same draws again give the same block: the payload is the block as built.
    ResetRandom();
    // BuildConfigBlock(0) writes into channel 0's buffer after its 8-byte header, which is why the
    // comparison starts at PacketBuf + 8.
    BuildConfigBlock(0);
    EXPECT_EQ(Bytes(p.begin() + 8, p.begin() + 8 + 512), Bytes(Channels[0].PacketBuf + 8, Channels[0].PacketBuf + 520));
    // SnValue is stored at payload offset 92.
    EXPECT_EQ(Le(p.data() + 8 + 92, 4), 7u);
    // The reserved area travels as zeros.
    EXPECT_EQ(Bytes(p.begin() + 8 + 512, p.begin() + 8 + 1536), Bytes(1024, 0));
}

// tableLen is the driver table's size in bytes. lenA and lenB are the expected sub-block lengths:
// after the job in operation packets, and after the data in program blocks.
struct Lpc55Case {
    const char *name;
    uint8_t chipType;
    uint16_t tableLen;
    uint16_t lenA;
    uint16_t lenB;
};

const std::vector<Lpc55Case> Lpc55Cases = {
    {"LPC551x", 5, 1348, 688, 640},
    {"LPC552x", 16, 1732, 800, 928},
};

TEST_F(CommandBuildersTest, Lpc55ConfigBlockCarriesTheDriverImage)
{
    // This test builds with driver tables of its own, in the form a supplied set takes.
    ASSERT_TRUE(Lpc55DriverTablesSupplied);
    for (const auto &c : Lpc55Cases) {
        SCOPED_TRACE(c.name);
        ChooseChip(c.chipType, true);
        SendConfigBlock(cmdConfigBlock, 0x0102, 0);
        Bytes p = Packet();
        // 0xE00 = 3584 = 1536 config bytes plus a 2048-byte driver area.
        EXPECT_EQ(N(p), 0xE00);
        ExpectWellFormed(p);
        MaskPayload(p.data() + 8, N(p), DownloadMaskKey(0x0102));
        const uint8_t *area = p.data() + 8 + 1536;
        // Chip types below 16 use the LPC551x table; all others use the LPC552x one.
        const auto &table = c.chipType < 16 ? std::vector<uint16_t>(Lpc551xDriver.begin(), Lpc551xDriver.end())
                                            : std::vector<uint16_t>(Lpc552xDriver.begin(), Lpc552xDriver.end());
        for (size_t w = 0; w < table.size(); ++w)
            ASSERT_EQ(Le(area + 2 * w, 2), table[w]) << w;
        // The area after the table is 0xFF up to 2048 bytes. For LPC551x that is 1348 table bytes
        // and 700 fill bytes.
        EXPECT_EQ(Bytes(area + c.tableLen, area + 2048), Bytes(2048 - c.tableLen, 0xFF));
    }
}

TEST_F(CommandBuildersTest, Lpc55OperationAndProgramBlocksCarrySubBlocks)
{
    for (const auto &c : Lpc55Cases) {
        SCOPED_TRACE(c.name);
        ChooseChip(c.chipType, true);
        for (uint8_t code : {cmdOperation, cmdReadMainBlock, cmdReadEepBlock}) {
            SendOpCmd(code, subBlankCheck, 0);
            const Bytes p = Packet();
            EXPECT_EQ(p[0], code);
            // For LPC551x, N = 64 + 688 = 752, and the 16-bit value at payload offset 64 reads
            // 688, the sub-block's length.
            EXPECT_EQ(N(p), 64 + c.lenA);
            EXPECT_EQ(Le(p.data() + 8 + 64, 2), N(p) - 64u);
            ExpectWellFormed(p);
        }
        // Block 8 at base 0 with 4096 data bytes; the block number travels in the parameter slot.
        SendProgBlock(cmdProgBlock, 8, 0, 0, 4096);
        const Bytes p = Packet();
        // For LPC552x, N = 64 + 4096 + 928 = 5088, and the word at payload offset 4160 reads 928.
        EXPECT_EQ(N(p), 64 + 4096 + c.lenB);
        EXPECT_EQ(Le(p.data() + 8 + 4160, 2), N(p) - 4160u);
        EXPECT_EQ(Le(p.data() + 1, 2), 8u);
        ExpectWellFormed(p);
    }
    // Without the driver flag: plain job header.
    ChooseChip(5, false);
    SendOpCmd(cmdOperation, subErase, 3);
    const Bytes p = Packet();
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), (Bytes{0x93, 3, 0, 0x16, 0x55, 5, 64, 0}));
    EXPECT_EQ(p[8 + 1], 0x16);   // job header from payload offset 0
}

TEST_F(CommandBuildersTest, FlashBlocksStartAtTheRowHoldingFlashBase)
{
    ChooseChip(1, false);
    // The pattern changes with position and with each 1 KB step, so a block copied from the wrong
    // offset does not match.
    for (uint32_t i = 0; i < tebrin::FlashImageSize; ++i)
        FlashImage[i] = static_cast<uint8_t>(i * 7 + (i >> 10));
    // Offsets count from the row holding base. Block 4 starts at 0x2000 + 4 × 1024 = 0x3000, and
    // the packet carries 4096 bytes from there with N = 0x1000.
    const uint32_t base = 0x2009;   // row 0x2000
    const uint32_t from = 0x2000 + 4 * 1024;

    SendMainDataBlock(cmdMainDataBlock, 4, base, 0);
    Bytes p = Packet();
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), (Bytes{0x55, 4, 0, 0x16, 0x55, 1, 0x00, 0x10}));
    EXPECT_EQ(Bytes(p.begin() + 8, p.begin() + 8 + 4096), Bytes(FlashImage + from, FlashImage + from + 4096));
    ExpectWellFormed(p);

    SendProgBlock(cmdProgBlock, 4, base, 0, 4096);
    p = Packet();
    EXPECT_EQ(N(p), 64 + 4096);
    // The program block carries the same 4096 bytes after its 64-byte job, at packet offset 72.
    EXPECT_EQ(Bytes(p.begin() + 72, p.begin() + 72 + 4096), Bytes(FlashImage + from, FlashImage + from + 4096));
    ExpectWellFormed(p);

    // A block that runs past the image's end continues at its start, the image's address rule.
    SendMainDataBlock(cmdMainDataBlock, 0, 0x3FF800, 0);
    p = Packet();
    // 0x3FF800 leaves 2048 bytes before 0x400000; the other 2048 bytes come from address 0.
    EXPECT_EQ(Bytes(p.begin() + 8, p.begin() + 8 + 2048), Bytes(FlashImage + 0x3FF800, FlashImage + 0x400000));
    EXPECT_EQ(Bytes(p.begin() + 8 + 2048, p.begin() + 8 + 4096), Bytes(FlashImage, FlashImage + 2048));
}

TEST_F(CommandBuildersTest, EepromBlocks)
{
    ChooseChip(1, false);
    CurChip.EepSize = 0x0800;   // 2 KB: one write block carries image bytes 0..4095
    for (uint32_t i = 0; i < 8192; ++i)
        EepImage[i] = static_cast<uint8_t>(i ^ (i >> 8));

    // The write block is a 64-byte job plus 4096 bytes, N = 0x1040, taken from the start of
    // EepImage.
    SendEepWriteBlock(2);
    Bytes p = Packet();
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), (Bytes{0x96, 0, 0, 0x16, 0x55, 1, 0x40, 0x10}));
    EXPECT_EQ(Bytes(p.begin() + 72, p.begin() + 72 + 4096), Bytes(EepImage, EepImage + 4096));
    ExpectWellFormed(p);

    // Index 4 selects EepImage bytes from 4 × 1024 = 4096 onward.
    Channels[1].BlockIndex = 4;
    SendEepDataBlock(1);
    p = Packet();
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), (Bytes{0x5A, 4, 0, 0x16, 0x55, 1, 0x00, 0x10}));
    EXPECT_EQ(Bytes(p.begin() + 8, p.begin() + 8 + 4096), Bytes(EepImage + 4096, EepImage + 8192));
    ExpectWellFormed(p);

    // A block index past the image sends zeros, never bytes beyond it.
    Channels[1].BlockIndex = 1022;
    SendEepDataBlock(1);
    p = Packet();
    // Index 1022 starts at 0xFF800, and the test expects the block's second 2048 bytes to be
    // zeros.
    EXPECT_EQ(Bytes(p.begin() + 8 + 2048, p.begin() + 8 + 4096), Bytes(2048, 0));
}

TEST_F(CommandBuildersTest, DataBlockAtAnAddress)
{
    ChooseChip(0x0A, false);
    const std::string code = "SN12345";
    SendDataBlockCmd(reinterpret_cast<const uint8_t *>(code.data()), 0x0000FC00, static_cast<uint16_t>(code.size()), 0);
    const Bytes p = Packet();
    // The tag fills bytes 1 to 3, followed by the family and type. N = 15 covers a 4-byte address,
    // a 4-byte length and the 7 code bytes.
    Bytes want = {0xDA, 'P', 'I', 'D', 0x55, 0x0A, 15, 0, 0x00, 0xFC, 0x00, 0x00, 7, 0, 0, 0};
    want.insert(want.end(), code.begin(), code.end());
    EXPECT_EQ(Bytes(p.begin(), p.end() - 2), want);
    EXPECT_EQ(p.size(), code.size() + 18);
    ExpectWellFormed(p);

    // A length of 4097 is refused and the call returns false.
    EXPECT_FALSE(SendDataBlockCmd(FlashImage, 0, 4097, 0));
}

TEST_F(CommandBuildersTest, ResultOfThePort)
{
    // The hook's false return becomes the builder's result.
    HookResult = false;
    EXPECT_FALSE(SendShortCmd(cmdIdentify, 0, 0));
    // No hook and no port: the command is dropped.
    SendFrameHook = nullptr;
    EXPECT_FALSE(SendRestCmd(cmdRestart, 0));
    // The frame is in the channel's frame buffer either way.
    EXPECT_EQ(Channels[0].TxFrameBuf[0], 0xC0);
    // Byte 1 is the first packet byte, the restart code, which reads here as 0x8A.
    EXPECT_EQ(Channels[0].TxFrameBuf[1], 0x8A);
}

} // namespace
