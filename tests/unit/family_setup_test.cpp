#include "chips/chip_catalogue.h"
#include "chips/chip_panels.h"
#include "chips/family_setup.h"
#include "chips/part_geometry.h"
#include "state/defin_zeq.h"
#include "state/ui_sink.h"
#include "support/chip_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tebrin::test::ChoosePart;

class FamilySetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSharedState();
        ResetChipSelection();
        SetUiSink(nullptr);
        HeadlessUi().FamilyControls = TFamilyOptionControls{};
        HeadlessUi().MemoClear();
    }
};

// One part of each family code, from all option bits set, with "Use Flash Loader" ticked,
// "Protect Chip (For PCFxx)" clear and "SN In EEP Area" ticked.
TEST_F(FamilySetup, FamilyOptionsOfOnePartPerFamily)
{
    struct Row {
        int series, index;
        uint8_t familyMode, opt1, opt2, opt3, opt5, pcfProtect, snFlags;
    };
    const Row rows[] = {
        {0, 0, 0x55, 0xFB, 0xFE, 0xBF, 0x7C, 1, 0x20},  // PCF: mode and protect flag untouched
        {17, 0, 0x00, 0xFF, 0x14, 0xFF, 0x7C, 1, 0x00}, // LPC54xxx
        {18, 0, 0x00, 0xFF, 0x14, 0xBF, 0x7C, 1, 0x00}, // LPC55xxx
        {16, 0, 0x00, 0xFF, 0x2C, 0xFF, 0x7E, 1, 0x00}, // LPC802: type 4, bit 1 of OptFlags5
        {16, 10, 0x00, 0xFF, 0x0C, 0xFF, 0x7D, 1, 0x00},// LPC810
        {2, 0, 0x00, 0xFF, 0x04, 0xBF, 0x05, 0, 0x00},  // MKE04Z8, no protection option
        {1, 0, 0x02, 0xFF, 0x04, 0xBF, 0x7E, 0, 0x00},  // MKE02Z16, protection option
        {15, 17, 0x00, 0xFF, 0x04, 0xBF, 0x04, 0, 0x00},// KEA, 128 KB
        {4, 30, 0x19, 0xFF, 0x04, 0xBF, 0x7C, 0, 0x00}, // MKE14F256
        {4, 40, 0x09, 0xFF, 0x04, 0xBF, 0xFC, 0, 0x00}, // MKE17Z512
        {5, 0, 0x04, 0xFF, 0x04, 0xBF, 0x7D, 0, 0x00},  // MKL02Z8
        {5, 1, 0x04, 0xFF, 0x04, 0xBF, 0x7E, 0, 0x00},  // MKL02Z16
        {6, 0, 0x24, 0xFF, 0x04, 0xBF, 0x7C, 0, 0x00},  // KL1x keeps bits 2..6
        {7, 0, 0x24, 0xFF, 0x04, 0xBF, 0xFC, 0, 0x00},  // KL2x
        {8, 0, 0x00, 0xFF, 0x04, 0xBF, 0x84, 0, 0x00},  // KL3x
        {9, 0, 0x00, 0xFF, 0x04, 0xBF, 0x84, 0, 0x00},  // KL4x
        {10, 0, 0x00, 0xFF, 0x04, 0xBF, 0x84, 0, 0x00}, // KL8x
        {11, 0, 0x01, 0xFF, 0x04, 0xBF, 0xFC, 0, 0x00}, // K22F
        {12, 0, 0x01, 0xFF, 0x04, 0xBF, 0xFC, 0, 0x00}, // KV3x
        {14, 0, 0x19, 0xFF, 0x00, 0xBF, 0x7C, 0, 0x00}, // S32K
        {19, 0, 0x80, 0xFF, 0x00, 0xBF, 0x00, 0, 0x00}, // MC9S08
        {20, 0, 0x80, 0xFF, 0x00, 0xBF, 0x00, 0, 0x00}, // MC9RS08
        {21, 0, 0xC0, 0xFF, 0x00, 0xBF, 0x00, 0, 0x00}, // MC9S12G
        {22, 0, 0xC0, 0xFF, 0x00, 0xBF, 0x00, 0, 0x00}, // S12Z
    };
    TFamilyOptionControls boxes;
    boxes.UseFlashLoader = true;
    boxes.ProtectPcf = false;
    boxes.SnInEepArea = true;
    for (const Row &r : rows) {
        SetUp();
        SCOPED_TRACE(ChipPartName(r.series, r.index));
        ChoosePart(r.series, r.index);
        Ctrl.OptFlags1 = Ctrl.OptFlags2 = Ctrl.OptFlags3 = Ctrl.OptFlags5 = 0xFF;
        Ctrl.FamilyMode = 0x55;
        Ctrl.PcfProtect = 1;
        SetFamilyOptions(boxes);
        EXPECT_EQ(Ctrl.FamilyMode, r.familyMode);
        EXPECT_EQ(Ctrl.OptFlags1, r.opt1);
        EXPECT_EQ(Ctrl.OptFlags2, r.opt2);
        EXPECT_EQ(Ctrl.OptFlags3, r.opt3);
        EXPECT_EQ(Ctrl.OptFlags5, r.opt5);
        EXPECT_EQ(Ctrl.PcfProtect, r.pcfProtect);
        EXPECT_EQ(Sn.SnFlags, r.snFlags);
    }
}

TEST_F(FamilySetup, FamilyOptionsReadTheBoxesThroughTheView)
{
    ChoosePart(0, 0);
    HeadlessUi().FamilyControls.ProtectPcf = true;
    HeadlessUi().FamilyControls.SnInEepArea = false;
    Sn.SnFlags = 0x2F;
    SetFamilyOptions();
    EXPECT_EQ(Ctrl.OptFlags2, 1);
    EXPECT_EQ(Sn.SnFlags, 0x0F);

    ChoosePart(18, 0);
    HeadlessUi().FamilyControls.UseFlashLoader = false;
    SetFamilyOptions();
    EXPECT_EQ(Ctrl.OptFlags2, 0x10);

    // The KEA part's own bits, from a clean state.
    ChoosePart(15, 0);
    Ctrl.OptFlags3 = 0;
    Ctrl.OptFlags5 = 0;
    SetFamilyOptions();
    EXPECT_EQ(Ctrl.FamilyMode, 2);   // 8 KB: protection option
    EXPECT_EQ(Ctrl.OptFlags3, 8);
    EXPECT_EQ(Ctrl.OptFlags5, 4);
}

TEST_F(FamilySetup, ForceUnsecurePresetsTheSecurityByte)
{
    ChoosePart(4, 0);        // 0x82
    ForceUnsecure();
    EXPECT_EQ(FlashImage[0x40C], 0xFE);
    EXPECT_EQ(FlashImage[0x40E], 0x00);

    ResetSharedState();
    ChoosePart(2, 0);        // 0x80
    ForceUnsecure();
    EXPECT_EQ(FlashImage[0x40E], 0xFE);
    EXPECT_EQ(FlashImage[0x40C], 0x00);

    ResetSharedState();
    ChoosePart(19, 0);       // MC9S08, option offset 127
    ForceUnsecure();
    EXPECT_EQ(FlashImage[0xFF7F], 0xFE);

    ResetSharedState();
    ChoosePart(16, 0);       // LPC: nothing
    ForceUnsecure();
    EXPECT_EQ(FlashImage[0x40C], 0x00);
    EXPECT_EQ(FlashImage[0x40E], 0x00);
}

TEST_F(FamilySetup, TrimFlashSizeToTheLastUsedSector)
{
    ChoosePart(18, 18);      // LPC5528, 512 KB
    FlashImage[0x1234] = 0x5A;
    TrimFlashSize();
    EXPECT_EQ(CurChip.FlashEnd, 0x1FFFu);
    EXPECT_EQ(CurChip.FlashSizeKB, 8);
    // A larger file later grows it again, up to the part's full size.
    FlashImage[0x7FFFF] = 1;
    TrimFlashSize();
    EXPECT_EQ(CurChip.FlashEnd, 0x7FFFFu);
    EXPECT_EQ(CurChip.FlashSizeKB, 512);
    // Data beyond the full size is not looked at; an all-zero range changes nothing.
    FlashImage[0x7FFFF] = 0;
    FlashImage[0x1234] = 0;
    FlashImage[0x80000] = 1;
    CurChip.FlashEnd = 0x3FFF;
    CurChip.FlashSizeKB = 16;
    TrimFlashSize();
    EXPECT_EQ(CurChip.FlashEnd, 0x3FFFu);
    EXPECT_EQ(CurChip.FlashSizeKB, 16);
    // Without a full size (only a project loaded) there is no range to scan.
    CurChip.FlashSizeKBFull = 0;
    FlashImage[0x10] = 1;
    TrimFlashSize();
    EXPECT_EQ(CurChip.FlashSizeKB, 16);
}

TEST_F(FamilySetup, AfterLoadS08TakesSecurityRowAndEeprom)
{
    ChoosePart(19, 37);      // MC9S08SH8xxx, option offset 191
    for (int k = 0; k < 16; ++k)
        FlashImage[0xFFB0 + k] = static_cast<uint8_t>(0x10 + k);
    FlashImage[0xFFAE] = 0x12;
    AfterLoadS08();
    EXPECT_EQ(FlashImage[0xFFAE], 0xFF);
    EXPECT_EQ(FlashImage[0xFFAF], 0xFF);
    EXPECT_EQ(FsecConfig[0], 0x10);
    EXPECT_EQ(FsecConfig[15], 0x1F);
    EXPECT_EQ(HeadlessUi().MemoLines(), (std::vector<std::string>{"", "> Chip Security Data = 0x1F."}));

    ResetSharedState();
    HeadlessUi().MemoClear();
    ChoosePart(19, 0);       // MC9S08PA4xxx: 128 bytes of EEPROM at 0x3100
    FlashImage[0x3100] = 0xA1;
    FlashImage[0x317F] = 0xA2;
    FlashImage[0x3180] = 0xA3;
    FlashImage[0xFF7F] = 0x02;
    AfterLoadS08();
    EXPECT_EQ(EepImage[0], 0xA1);
    EXPECT_EQ(EepImage[127], 0xA2);
    EXPECT_EQ(EepImage[128], 0x00);
    EXPECT_EQ(FsecConfig[15], 0x02);
    EXPECT_EQ(HeadlessUi().MemoLines().back(), "> Chip Security Data = 0x02.");

    // MC9S12G: EEPROM data only, no security line.
    ResetSharedState();
    HeadlessUi().MemoClear();
    ChoosePart(21, 0);       // 512 bytes at 0x400
    FlashImage[0x5FF] = 0x77;
    AfterLoadS08();
    EXPECT_EQ(EepImage[511], 0x77);
    EXPECT_TRUE(HeadlessUi().MemoLines().empty());
}

TEST_F(FamilySetup, ShowSecurityDataReportsTheFamilysByte)
{
    for (int k = 0; k < 16; ++k)
        FlashImage[0x400 + k] = static_cast<uint8_t>(0xA0 + k);
    ChoosePart(4, 0);        // 0x82: byte 12
    ShowSecurityData();
    EXPECT_EQ(FsecConfig[3], 0xA3);
    EXPECT_EQ(HeadlessUi().MemoLines().back(), "> Chip Security Data = 0xAC.");
    CurChip.ChipFamily = 0x80;   // KE0x and KEA: byte 14
    ShowSecurityData();
    EXPECT_EQ(HeadlessUi().MemoLines().back(), "> Chip Security Data = 0xAE.");
}

TEST_F(FamilySetup, LpcVectorChecksumMakesTheVectorsSumToZero)
{
    ChoosePart(16, 5);       // LPC804M101JDH20, 32 KB, type 4
    for (uint32_t a = 0; a < 0x20; ++a)
        FlashImage[a] = static_cast<uint8_t>(0x31 * a + 7);
    for (uint32_t a = 0x7F00; a < 0x8000; ++a)
        FlashImage[a] = 0xEE;
    LpcVectorChecksum();
    uint32_t sum = 0;
    for (int w = 0; w < 8; ++w)
        sum += uint32_t(FlashImage[4 * w]) | uint32_t(FlashImage[4 * w + 1]) << 8 |
               uint32_t(FlashImage[4 * w + 2]) << 16 | uint32_t(FlashImage[4 * w + 3]) << 24;
    EXPECT_EQ(sum, 0u);
    EXPECT_EQ(FlashImage[0x7F7F], 0xEE);
    EXPECT_EQ(FlashImage[0x7F80], 0x00);
    EXPECT_EQ(FlashImage[0x7FFF], 0x00);

    // Other LPC parts keep their last bytes.
    ChoosePart(17, 0);
    FlashImage[0x3FFFF] = 0xEE;
    LpcVectorChecksum();
    EXPECT_EQ(FlashImage[0x3FFFF], 0xEE);
}

TEST_F(FamilySetup, OptionPanelsPerFamilyRange)
{
    ChoosePart(0, 0);   // PCF
    TChipPanels p = ChipPanelsFor();
    EXPECT_TRUE(p.SnInEepShown && p.PcfProtectShown);
    EXPECT_FALSE(p.VoltShown || p.FlashLoaderShown || p.RunChipShown || p.MdmEraseShown ||
                 p.FdivPanelShown || p.ConfigShown);
    EXPECT_TRUE(p.EepEnabled);
    EXPECT_EQ(p.SizeLabel, "Flash Size=4KB, EEP Byte=512B ");

    ChoosePart(17, 0);  // LPC54605J256ETxxx: byte-count EEPROM code 0x4000
    p = ChipPanelsFor();
    EXPECT_TRUE(p.VoltShown && p.FlashLoaderShown && p.RunChipShown);
    EXPECT_FALSE(p.SnInEepShown || p.PcfProtectShown || p.MdmEraseShown || p.SyncShown);
    EXPECT_EQ(p.VoltChoice, -1);
    EXPECT_EQ(p.SizeLabel, "Flash Size=256KB, EEP Byte=16384B ");

    ChoosePart(4, 30);  // MKE14F256VLxx
    p = ChipPanelsFor();
    EXPECT_TRUE(p.MdmEraseShown && p.MdmEraseTicked && p.ReEnterSwdShown);
    EXPECT_EQ(p.SizeLabel, "Flash Size=256KB, EEP Byte=64KB ");
    ChoosePart(4, 24);  // MKE14Z128VLL7: 128 KB, no MDM erase
    EXPECT_FALSE(ChipPanelsFor().MdmEraseTicked);
    ChoosePart(14, 3);  // FS32K144xxx
    EXPECT_TRUE(ChipPanelsFor().MdmEraseTicked);
    ChoosePart(16, 0);  // no EEPROM
    p = ChipPanelsFor();
    EXPECT_FALSE(p.EepEnabled);
    EXPECT_EQ(p.SizeLabel, "Flash Size=16KB, EEP Byte=0B ");

    ChoosePart(19, 21); // MC9S08QL8xxx
    p = ChipPanelsFor();
    EXPECT_EQ(p.VoltChoice, 0);
    EXPECT_TRUE(p.SyncShown && p.VerifyOnlyShown && p.FdivPanelShown && p.ScanModeShown);
    EXPECT_FALSE(p.FlashLoaderShown || p.MdmEraseShown || p.ReEnterSwdShown);
    EXPECT_EQ(p.SyncValue, 200);
    EXPECT_EQ(p.FdivValue, 19);
    ChoosePart(19, 32); // MC9S08AC60xx
    EXPECT_EQ(ChipPanelsFor().VoltChoice, 1);
}

} // namespace
