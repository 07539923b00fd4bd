// The operator program's own command builders against the simulated programmer: both sides
// must agree on every layout, the masking, the block placement and the checksum ranges.
#include "sim/progsim.h"

#include "data/image_checksums.h"
#include "protocol/command_builders.h"
#include "state/defin_zeq.h"
#include "protocol/packet_check.h"
#include "state/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Routes the product's frame sender into one model: each frame is SLIP-decoded and fed to it, and
// Out is replaced by everything it answers, reports included.
class ProductAgainstSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSharedState();
        ResetRandom();
        // The channel argument is ignored; every frame goes to the single model.
        SendFrameHook = [this](int, const uint8_t *frame, uint16_t len) {
            Bytes raw(frame, frame + len), out(len);
            uint16_t outLen = 0, rawLen = len;
            EXPECT_EQ(SlipDecode(raw.data(), out.data(), outLen, rawLen), 0);
            Out.clear();
            for (auto &o : Model.OnPacket(out.data(), outLen, Faults))
                Out.push_back(o.packet);
            return true;
        };
        // An S12Z part: 128 KB flash ending at 0xFFFFFF, kept at image index 0x3E0000, and
        // 2 KB of EEPROM.
        CurChip.ChipName = "S912ZVL128F0MLF";
        CurChip.ChipFamily = 0xE8;
        CurChip.ChipType = 2;
        CurChip.FlashSizeKB = 128;
        CurChip.FlashStart = 0xFE0000;
        CurChip.FlashEnd = 0xFFFFFF;
        CurChip.FlashBase = 0x3E0000;
        CurChip.EepSize = 0x8002;
        CurChip.EepStart = 0x100000;
        CurChip.EepEnd = 0x1007FF;
        // The image sits at index 0x3E0000, which is where the model maps 0xFE0000 after masking
        // with 0x3FFFFF.
        for (uint32_t i = 0; i < 128 * 1024; ++i)
            FlashImage[0x3E0000 + i] = static_cast<uint8_t>(i * 31 + (i >> 9));
        for (uint32_t i = 0; i < 2048; ++i)
            EepImage[i] = static_cast<uint8_t>(i ^ 0x5A);
        // Figures cover image 0x3E0000..0x3FFFFF, the same bytes the model sums from flash start
        // to flash end.
        tebrin::CalcChipFigures(0x3E0000, 0x3FFFFF);
        tebrin::CalcEepFigures();
    }
    void TearDown() override { SendFrameHook = nullptr; }

    // Yields 0xEE when there is no answer or it is too short to hold byte 8.
    uint8_t LastStatus() const { return Out.empty() || Out.back().size() < 9 ? 0xEE : Out.back()[8]; }

    progsim::ChannelModel Model;
    progsim::ChannelFaults Faults;
    std::vector<Bytes> Out;
};

TEST_F(ProductAgainstSim, DownloadIsUnmaskedAndStored)
{
    SendConfigBlock(0x53, 0x4321, 0);
    // 0 is stOk: the model unmasked the block and both check pairs held.
    EXPECT_EQ(LastStatus(), 0);
    ASSERT_TRUE(Model.job.valid);
    EXPECT_EQ(Model.job.chipName, "S912ZVL128F0MLF");
    EXPECT_EQ(Model.job.header.flashStart, 0xFE0000u);
    EXPECT_EQ(Model.job.chipCrcSum, Sums.ChipCrcSum);
    // 128 KB in 4 KB blocks; k counts KB, as the model's block index does.
    for (uint16_t k = 0; k < 128; k += 4) {
        SendMainDataBlock(0x55, k, CurChip.FlashBase, 0);
        ASSERT_EQ(LastStatus(), 0);
    }
    EXPECT_EQ(Model.job.flashImage, Bytes(FlashImage + 0x3E0000, FlashImage + 0x400000));
    SendRestCmd(0x8A, 0);
    // A restart gets no answer at all.
    EXPECT_TRUE(Out.empty());
    EXPECT_EQ(Model.restarts, 1);
}

TEST_F(ProductAgainstSim, ProgramVerifyAndReadBack)
{
    SendOpCmd(0x93, 5, 0);
    EXPECT_EQ(LastStatus(), 0);   // blank
    for (uint16_t k = 0; k < 128; k += 4) {
        SendProgBlock(0x95, k, CurChip.FlashBase, 0);
        ASSERT_EQ(LastStatus(), 0);
    }
    Channels[0].BlockIndex = 0;
    SendEepWriteBlock(0);
    EXPECT_EQ(LastStatus(), 0);

    // Both sides compute the same figures over the same range.
    SendOpCmd(0x93, 85, 0);
    // The 16-byte verify layout, with the CRC at bytes 10 and 11.
    ASSERT_EQ(Out.back().size(), 16u);
    EXPECT_EQ(Out.back()[8], 0);
    EXPECT_EQ(Out.back()[10] | (Out.back()[11] << 8), Sums.ChipCrcSum);
    SendOpCmd(0x93, 86, 0);
    EXPECT_EQ(LastStatus(), 0);

    SendOpCmd(0x9B, 8, 0);
    // Block index 8 reads chip KB 8 to 11: a 4096-byte payload plus 10.
    ASSERT_EQ(Out.back().size(), 4106u);
    EXPECT_EQ(Bytes(Out.back().begin() + 8, Out.back().end() - 2),
              Bytes(FlashImage + 0x3E0000 + 8 * 1024, FlashImage + 0x3E0000 + 8 * 1024 + 4096));
    // 0xFE0010 masks to 0x3E0010, chip offset 0x10; 32 bytes give a 42-byte reply.
    Ctrl.ReadAddr = 0xFE0010;
    Ctrl.ReadLen = 32;
    SendReadAddrCmd(0x93, 121, 0);
    ASSERT_EQ(Out.back().size(), 42u);
    EXPECT_EQ(Bytes(Out.back().begin() + 8, Out.back().end() - 2), Bytes(FlashImage + 0x3E0010, FlashImage + 0x3E0030));

    // A changed image byte: the verify fails with 52.
    FlashImage[0x3E0005] ^= 0xFF;
    // The header now carries the changed image's CRC while the chip is unchanged, so the verify
    // reports stChipChecksum.
    tebrin::CalcChipFigures(0x3E0000, 0x3FFFFF);
    SendOpCmd(0x93, 85, 0);
    EXPECT_EQ(Out.back()[8], 52);
}

TEST_F(ProductAgainstSim, DataBlockWriteLandsAtItsAddress)
{
    SendOpCmd(0x93, 5, 0);
    const uint8_t sn[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G'};
    SendDataBlockCmd(sn, 0xFE0100, sizeof sn, 0);
    // Status, init report, completion report (code 0xF0 at byte 1).
    ASSERT_EQ(Out.size(), 3u);
    EXPECT_EQ(Out[0][8], 0);
    EXPECT_EQ(Out[2][1], 0xF0);
    // 0xFE0100 lands at chip offset 0x100.
    EXPECT_EQ(Bytes(Model.flash.begin() + 0x100, Model.flash.begin() + 0x107), Bytes(sn, sn + 7));
}

TEST_F(ProductAgainstSim, Lpc55DriverAreasRideAlong)
{
    // An LPC552x part: the driver image follows the configuration block, sub-block A the
    // operation header and sub-block B the program data.
    CurChip.ChipName = "LPC55S28JBD100";
    CurChip.ChipFamily = 0x55;
    CurChip.ChipType = 20;
    // An 8 KB flash at address 0 with no EEPROM.
    CurChip.FlashSizeKB = 8;
    CurChip.FlashStart = 0;
    CurChip.FlashEnd = 0x1FFF;
    CurChip.FlashBase = 0;
    CurChip.EepSize = 0;
    CurChip.Lpc55DriverFlag = 1;
    tebrin::CalcChipFigures(0, 0x1FFF);
    SendConfigBlock(0x53, 0x0102, 0);
    EXPECT_EQ(LastStatus(), 0);
    ASSERT_TRUE(Model.job.valid);
    // reserved holds all of the 0xE00-byte payload past the first 512 bytes.
    EXPECT_EQ(Model.job.reserved.size(), 0xE00u - 512);
    SendOpCmd(0x93, 3, 0);
    EXPECT_EQ(LastStatus(), 0);
    SendProgBlock(0x95, 0, 0, 0);
    EXPECT_EQ(LastStatus(), 0);
    // The second 4 KB block completes the 8 KB part, so the verify that follows passes.
    SendProgBlock(0x95, 4, 0, 0);
    SendOpCmd(0x93, 85, 0);
    EXPECT_EQ(Out.back()[8], 0);
}

} // namespace
