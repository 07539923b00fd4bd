/*
 * Tests the chip catalogue and the path that turns a chosen part into the current chip. Click acts
 * like the selection dialog: it selects the series' family and derives the part's geometry into
 * ChipSel. Confirm acts like its OK step: it commits ChipSel into CurChip, names the chip, commits
 * the flags and runs the family set-up, which also writes Ctrl. All of this is shared global
 * state, so the fixture resets it, and looping tests call SetUp again wherever one row must not
 * inherit from the last. Some tests skip the reset on purpose to check what carries over. Table
 * tests for family code ranges and EEPROM size codes close the file.
 */
#include "chips/chip_catalogue.h"
#include "chips/family_setup.h"
#include "chips/part_geometry.h"
#include "state/defin_zeq.h"
#include "state/ui_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Marks an EEPROM start or end for a part with no EEPROM; CommitFlagsAndEepromOfPartsWithout
// expects CurChip to hold it in both fields.
constexpr uint32_t None = 0xFFFFFFFF;
// Only pageSize, pageCount and flashStart are compared against Any; a flashStart of Any also skips
// flashEnd and flashBase.
constexpr int64_t Any = -1;   // column not checked

// Clicks the series and the part as the selection dialog does.
void Click(int series, int index)
{
    // Only ChipSel changes here: KinetisParametersWaitForConfirmation shows that Ctrl.FdivValue
    // and CurChip.FprotOption keep their values until Confirm.
    SelectSeriesFamily(ChipSeries(series)->Family);
    DerivePartGeometry(index, ChipPartName(series, index));
}

// The dialog's OK step without the window: commit, name, flags, then the family set-up.
void Confirm(int series, int index)
{
    // Callers pass the same series and index as the preceding Click, or CurChip would get one
    // part's name and another part's committed geometry.
    CommitChipSelection();
    CurChip.ChipName = ChipPartName(series, index);
    CommitChipSelectionFlags();
    RunFamilySetup();
}

class ChipCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests that loop over rows call SetUp() themselves, so each row starts from this same
        // reset state.
        ResetSharedState();
        ResetChipSelection();
        SetUiSink(nullptr);
    }
};

TEST_F(ChipCatalogue, SeriesAndPartCounts)
{
    // Part counts of the 23 series, indexed by series; they add up to the 577 checked against
    // ChipPartTotal below.
    const int counts[ChipSeriesCount] = {12, 23, 19, 8, 41, 39, 60, 55, 23, 11, 5, 23,
                                         12, 18, 8, 22, 32, 24, 24, 40, 41, 16, 21};
    // Several series share a family code: series 1, 2, 3 and 15 all have 0x80, and series 12 and
    // 13 both have 0x92.
    const TChipFamily families[ChipSeriesCount] = {0x00, 0x80, 0x80, 0x80, 0x82, 0x84, 0x86, 0x88,
                                                   0x8A, 0x8C, 0x8E, 0x90, 0x92, 0x92, 0x98, 0x80,
                                                   0x40, 0x20, 0x30, 0xE0, 0xE1, 0xE4, 0xE8};
    for (int s = 0; s < ChipSeriesCount; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(ChipSeriesPartCount(s), counts[s]);
        EXPECT_EQ(ChipSeries(s)->Family, families[s]);
        EXPECT_NE(ChipPartName(s, counts[s] - 1), nullptr);
        // Index count and index -1 both fall outside the series and must give nullptr, not a
        // neighbouring series' name.
        EXPECT_EQ(ChipPartName(s, counts[s]), nullptr);
        EXPECT_EQ(ChipPartName(s, -1), nullptr);
    }
    EXPECT_EQ(ChipPartTotal(), 577);
    EXPECT_EQ(ChipSeries(-1), nullptr);
    // 23 equals ChipSeriesCount, one past the last series.
    EXPECT_EQ(ChipSeries(23), nullptr);
    EXPECT_STREQ(ChipSeries(0)->Name, "PCFxx Series");
    EXPECT_STREQ(ChipSeries(12)->Name, "KV3xFxx Series");
    EXPECT_STREQ(ChipSeries(22)->Name, "MC9S12ZVXxx");
    EXPECT_STREQ(ChipPartName(5, 5), "KKL02Z32CAF4R");
    EXPECT_STREQ(ChipPartName(1, 22), "MKE02Z64VH4(R)");
    EXPECT_STREQ(ChipPartName(22, 20), "MC9S12ZVCA96xx");
}

TEST_F(ChipCatalogue, NameLengthsAndDuplicates)
{
    for (int s = 0; s < ChipSeriesCount; ++s)
        for (int i = 0; i < ChipSeriesPartCount(s); ++i) {
            const size_t len = std::strlen(ChipPartName(s, i));
            // Each name in series 17 is exactly 17 characters, for example "LPC54605J256ETxxx".
            // Names in every other series are at most 16.
            if (s == 17) {
                EXPECT_EQ(len, 17u) << ChipPartName(s, i);
            } else {
                EXPECT_LE(len, 16u) << ChipPartName(s, i);
            }
        }
    // Every KE06 name also stands in the KE04 list.
    std::set<std::string> ke04;
    // Series 2 holds KE04 and series 3 holds KE06. The set check proves series 3 is a subset of
    // series 2.
    for (int i = 0; i < ChipSeriesPartCount(2); ++i)
        ke04.insert(ChipPartName(2, i));
    for (int i = 0; i < ChipSeriesPartCount(3); ++i)
        EXPECT_TRUE(ke04.count(ChipPartName(3, i))) << ChipPartName(3, i);
    // Names twice within one series: same name, different list index.
    EXPECT_STREQ(ChipPartName(11, 6), ChipPartName(11, 11));
    EXPECT_STREQ(ChipPartName(11, 9), ChipPartName(11, 14));
    EXPECT_STREQ(ChipPartName(6, 53), ChipPartName(6, 57));
    EXPECT_STREQ(ChipPartName(13, 16), ChipPartName(13, 17));
}

// Columns up to pageCount are checked in ChipSel after Click. The EEPROM, size and flash columns
// are checked in CurChip after Confirm.
struct GeometryCase {
    int series, index;
    const char *name;
    // eep is the size code that lands in SelEepSize. 1024 means 1024 bytes (0..0x3FF), while
    // 0x8040 has bit 15 set and means 64 KB, so its range 0x10000000..0x1000FFFF spans 65536
    // bytes.
    int64_t kb, type, eep, eepStart, eepEnd, pageSize, pageCount;
    int64_t flashStart, flashEnd, flashBase;   // after the family set-up
};

// Derived geometry, commit and range set-up of single parts, each clicked right after the
// dialog opened on its series (page columns only where the family derives them).
const GeometryCase Cases[] = {
    {0, 8, "PCF7945Axx", 8, 8, 1024, 0, 0x3FF, 64, 128, 0, 0x1FFF, 0},
    {0, 0, "PCF7921xx", 4, 0, 512, 0, 0x1FF, 32, 128, 0, 0xFFF, 0},
    {0, 2, "PCF7922xx", 16, 2, 512, 0, 0x1FF, 64, 256, 0, 0x3FFF, 0},
    {0, 7, "PCF7970xx", 4, 7, 128, 0, 0x7F, 32, 128, Any, Any, Any},
    {0, 6, "PCF7952xx", 4, 6, 512, 0, 0x1FF, 32, 128, Any, Any, Any},
    {1, 21, "MKE02Z64VLH4(R)", 64, 21, 256, 0x10000000, 0x100000FF, Any, Any, 0, 0xFFFF, 0},
    {1, 0, "MKE02Z16VLC2(R)", 16, 0, 256, 0x10000000, 0x100000FF, Any, Any, Any, Any, Any},
    {4, 31, "MKE14F512VLxx", 512, 31, 0x8040, 0x10000000, 0x1000FFFF, Any, Any, 0, 0x7FFFF, 0},
    {4, 40, "MKE17Z512VLxx", 512, 40, 0, None, None, Any, Any, Any, Any, Any},
    {4, 24, "MKE14Z128VLL7", 128, 24, 0x8020, 0x10000000, 0x10007FFF, Any, Any, Any, Any, Any},
    {4, 18, "MKE16Z32VLD4", 32, 18, 0, None, None, Any, Any, Any, Any, Any},
    {5, 5, "KKL02Z32CAF4R", 32, 5, 0, None, None, Any, Any, Any, Any, Any},
    {11, 0, "MK22FN128VDC10", 128, 0, 0, None, None, Any, Any, Any, Any, Any},
    {12, 10, "MKV31F512VLL12", 512, 10, 0, None, None, Any, Any, Any, Any, Any},
    {15, 17, "S9KEAZ128AMLHx", 128, 17, 256, 0x10000000, 0x100000FF, Any, Any, Any, Any, Any},
    {15, 0, "S9KEAZN8ACTGx", 8, 0, 256, 0x10000000, 0x100000FF, Any, Any, Any, Any, Any},
    {14, 5, "FS32K148xxx", 1536, 5, 0x8200, 0x10000000, 0x1007FFFF, Any, Any, 0, 0x17FFFF, 0},
    {14, 1, "FS32K118xxx", 256, 1, 0x8020, 0x10000000, 0x10007FFF, Any, Any, Any, Any, Any},
    {16, 5, "LPC804M101JDH20", 32, 4, 0, None, None, Any, Any, 0, 0x7FFF, 0},
    {16, 0, "LPC802M001JDH16", 16, 4, 0, None, None, Any, Any, Any, Any, Any},
    {16, 10, "LPC810M021FN8", 4, 0, 0, None, None, Any, Any, Any, Any, Any},
    {16, 11, "LPC811M001JDH16", 8, 0, 0, None, None, Any, Any, Any, Any, Any},
    {16, 20, "LPC834M101FHI33", 32, 0, 0, None, None, Any, Any, Any, Any, Any},
    {16, 21, "LPC832M101FDH20", 16, 0, 0, None, None, Any, Any, Any, Any, Any},
    {16, 22, "LPC844M201JHI33", 64, 16, 0, None, None, Any, Any, Any, Any, Any},
    {16, 31, "LPC865M201JHxxx", 64, 24, 0, None, None, Any, Any, Any, Any, Any},
    {17, 0, "LPC54605J256ETxxx", 256, 0, 0x4000, 0x40108000, 0x4010BFFF, Any, Any, 0, 0x3FFFF, 0},
    {17, 23, "LPC54628J512BDxxx", 512, 23, 0x4000, 0x40108000, 0x4010BFFF, Any, Any, Any, Any, Any},
    {18, 18, "LPC5528JEV98", 512, 0x12, 0, None, None, Any, Any, Any, Any, Any},
    {18, 16, "LPC5526JEV98", 256, 0x10, 0, None, None, Any, Any, Any, Any, Any},
    {18, 12, "LPC5526JBD64", 256, 0x1C, 0, None, None, Any, Any, Any, Any, Any},
    {18, 3, "LPC55S14JBD64", 115, 3, 0, None, None, Any, Any, Any, Any, Any},
    {18, 4, "LPC55S16JBD64", 244, 4, 0, None, None, Any, Any, Any, Any, Any},
    {18, 0, "LPC5512JBD64", 64, 0, 0, None, None, Any, Any, Any, Any, Any},
    {19, 32, "MC9S08AC60xx", 56, 16, 0, None, None, 256, Any, 0x2000, 0xFFFF, 0x2000},
    {19, 0, "MC9S08PA4xxx", 4, 0, 128, 0x3100, 0x317F, 256, Any, 0xF000, 0xFFFF, 0xF000},
    {19, 4, "MC9S08PA60xxx", 56, 0, 256, 0x3100, 0x31FF, 256, Any, Any, Any, Any},
    {19, 8, "MC9S08PT60xxx", 56, 0, 256, 0x3100, 0x31FF, Any, Any, Any, Any, Any},
    {19, 15, "MC9S08PL60xxx", 56, 0, 256, 0x3100, 0x31FF, Any, Any, Any, Any, Any},
    {19, 11, "MC9S08PL4xxx", 4, 0, 128, 0x3100, 0x317F, Any, Any, Any, Any, Any},
    {19, 24, "MC9S08AW60xx", 56, 0, 0, None, None, Any, Any, Any, Any, Any},
    {19, 16, "MC9S08PL8Sxx", 8, 0, 256, 0x3100, 0x31FF, Any, Any, Any, Any, Any},
    {19, 31, "MC9S08AC48xx", 48, 16, 0, None, None, Any, Any, 0x4000, 0xFFFF, 0x4000},
    {19, 33, "MC9S08AC96xx", 96, 24, 0, None, None, Any, Any, 0, 0x17FFF, 0},
    {19, 35, "MC9S08AC128xx", 128, 24, 0, None, None, Any, Any, 0, 0x1FFFF, 0},
    {19, 38, "MC9S08SH16xx", 16, 20, 0, None, None, Any, Any, 0xC000, 0xFFFF, 0xC000},
    // Above 60 KB the MC9S08 range starts at 0 instead of wrapping below zero.
    {19, 34, "MC9S08QE96xx", 96, 0, 0, None, None, Any, Any, 0, 0x17FFF, 0},
    {19, 36, "MC9S08QE128xx", 128, 0, 0, None, None, Any, Any, 0, 0x1FFFF, 0},
    {20, 22, "MC9RS08KB12CFK", 12, 0, 0, None, None, 64, Any, 0x1000, 0x3FFF, 0x1000},
    {20, 36, "MC9RS08LA8CFT", 8, 0, 0, None, None, 64, Any, 0x2000, 0x3FFF, 0x2000},
    {20, 0, "MC9RS08KA1CDB", 1, 0, 0, None, None, 64, Any, 0x3C00, 0x3FFF, 0x3C00},
    {21, 14, "MC9S12G240xxx", 240, 0, 4096, 0x400, 0x13FF, 64, Any, 0x4000, 0x3FFFF, 0x4000},
    {21, 0, "MC9S12GN16xxx", 16, 0, 512, 0x400, 0x5FF, 64, Any, Any, Any, Any},
    {21, 4, "MC9S12GN48xxx", 48, 0, 1536, 0x400, 0x9FF, Any, Any, Any, Any, Any},
    {21, 9, "MC9S12G96xxx", 96, 0, 3072, 0x400, 0xFFF, Any, Any, Any, Any, Any},
    {22, 6, "S912ZVML31F1MKF", 32, 0x20, 128, 0x100000, 0x10007F, 512, Any, 0xFF8000, 0xFFFFFF, 0x3F8000},
    {22, 12, "S912ZVML64F2WKH", 64, 0x20, 512, 0x100000, 0x1001FF, 512, Any, 0xFF0000, 0xFFFFFF, 0x3F0000},
    {22, 4, "S912ZVMC25F1MKK", 256, 0x20, 1024, 0x100000, 0x1003FF, Any, Any, Any, Any, Any},
    {22, 18, "MC9S12ZVCA19xx", 192, 18, 2048, 0x100000, 0x1007FF, 512, Any, Any, Any, Any},
    {22, 15, "MC9S12ZVC64xx", 64, 15, 1024, 0x100000, 0x1003FF, Any, Any, Any, Any, Any},
};

TEST_F(ChipCatalogue, GeometryAndRangeSetUpByPart)
{
    for (const GeometryCase &c : Cases) {
        // Resets before each case, so no case depends on the one listed before it.
        SetUp();
        SCOPED_TRACE(c.name);
        ASSERT_STREQ(ChipPartName(c.series, c.index), c.name);
        // The dialog opens on the first PCF part before the operator moves on.
        Click(0, 0);
        Click(c.series, c.index);
        EXPECT_EQ(ChipSel.SelFlashKB, c.kb);
        EXPECT_EQ(ChipSel.SelType, c.type);
        EXPECT_EQ(ChipSel.SelEepSize, c.eep);
        // For parts without EEPROM the record's start and end may hold leftovers, so only the
        // committed values are compared below.
        if (c.eep) {
            EXPECT_EQ(ChipSel.SelEepStart, c.eepStart);
            EXPECT_EQ(ChipSel.SelEepEnd, c.eepEnd);
        }
        if (c.pageSize != Any) {
            EXPECT_EQ(ChipSel.SelPageSize, c.pageSize);
        }
        if (c.pageCount != Any) {
            EXPECT_EQ(ChipSel.SelPageCount, c.pageCount);
        }

        Confirm(c.series, c.index);
        EXPECT_EQ(CurChip.ChipFamily, ChipSeries(c.series)->Family);
        EXPECT_EQ(CurChip.FlashSizeKB, c.kb);
        EXPECT_EQ(CurChip.FlashSizeKBFull, c.kb);
        // Compared on every row, so each part without EEPROM must commit None to both start and
        // end.
        EXPECT_EQ(CurChip.EepStart, c.eepStart);
        EXPECT_EQ(CurChip.EepEnd, c.eepEnd);
        // The range is inclusive: 0x10000000..0x100000FF gives 256.
        EXPECT_EQ(CurChip.EepDataLen, c.eep ? c.eepEnd - c.eepStart + 1 : 0);
        // For MC9S08PA4xxx (4 KB) the range is 0xF000..0xFFFF, ending at 0xFFFF with FlashBase
        // equal to the start. For S912ZVML31F1MKF (32 KB) it is 0xFF8000..0xFFFFFF with base
        // 0x3F8000.
        if (c.flashStart != Any) {
            EXPECT_EQ(CurChip.FlashStart, c.flashStart);
            EXPECT_EQ(CurChip.FlashEnd, c.flashEnd);
            EXPECT_EQ(CurChip.FlashBase, c.flashBase);
        }
    }
}

// Every catalogue part can be chosen and gets a flash range that neither wraps nor differs
// from its size, and an EEPROM range that matches its size code.
TEST_F(ChipCatalogue, EveryPartGetsAConsistentRange)
{
    for (int s = 0; s < ChipSeriesCount; ++s)
        for (int i = 0; i < ChipSeriesPartCount(s); ++i) {
            SCOPED_TRACE(ChipPartName(s, i));
            // No reset between parts: each part's set-up must hold whatever part was confirmed
            // before it.
            Click(s, i);
            Confirm(s, i);
            ASSERT_GT(CurChip.FlashSizeKB, 0);
            EXPECT_LE(CurChip.FlashStart, CurChip.FlashEnd);
            // Done in 64 bits, so an end of 0xFFFFFFFF can't wrap when adding 1. Example:
            // MC9S08AC96xx gives 0x17FFF - 0 + 1 = 98304 = 96 * 1024.
            EXPECT_EQ(uint64_t(CurChip.FlashEnd) - CurChip.FlashStart + 1, uint64_t(CurChip.FlashSizeKB) * 1024);
            if (CurChip.EepSize) {
                // The committed length must equal the byte count decoded from the part's size
                // code.
                EXPECT_EQ(CurChip.EepDataLen, EepSizeBytes(CurChip.EepSize));
            } else {
                EXPECT_EQ(CurChip.EepStart, None);
            }
            // The image buffer holds any part's EEPROM; the code 0x8200 fills it exactly (see
            // EepSizeCode.Decoding).
            EXPECT_LE(EepSizeBytes(CurChip.EepSize), tebrin::EepImageSize);
        }
}

TEST_F(ChipCatalogue, RangeSetUpOptionsByFamily)
{
    // Expected Ctrl.OptFlags3 and Ctrl.SyncTime after confirming the row's part.
    struct {
        int series, index;
        uint8_t optFlags3;
        uint16_t syncTime;
    } const rows[] = {
        {0, 2, 16, 0},   // 16 KB PCF
        {0, 8, 0, 0},    // 8 KB PCF
        {0, 0, 0, 0},    // 4 KB PCF
        {16, 0, 0, 0},   // LPC
        {1, 0, 8, 0},    // Kinetis
        {15, 0, 8, 0},   // KEA
        {14, 0, 8, 0},   // S32K
        {20, 0, 4, 2000},
        {19, 0, 0, 2000},
        {21, 0, 0, 5000},
    };
    for (const auto &r : rows) {
        SetUp();
        SCOPED_TRACE(ChipPartName(r.series, r.index));
        // 777 matches no row, so each passing row proves its family's set-up wrote SyncTime,
        // including the rows that expect 0.
        Ctrl.SyncTime = 777;
        Click(r.series, r.index);
        Confirm(r.series, r.index);
        EXPECT_EQ(Ctrl.OptFlags3, r.optFlags3);
        EXPECT_EQ(Ctrl.SyncTime, r.syncTime);
    }
    // The S08/S12 set-up shows its divider and sync time in the window.
    SetUp();
    // The first S12 G part: its set-up gives divider 5 and OptFlags2 0x18.
    Click(21, 0);
    Confirm(21, 0);
    EXPECT_EQ(Ctrl.FdivValue, 5);
    EXPECT_EQ(Ctrl.OptFlags2, 0x18);
    EXPECT_EQ(HeadlessUi().ShownFdiv, 5);
    // The window shows a tenth of Ctrl.SyncTime in both cases checked here: 5000 becomes 500, and
    // 2000 becomes 200.
    EXPECT_EQ(HeadlessUi().ShownSync, 500);
    // No reset from here on, so each confirm starts from what the previous one left.
    Click(19, 37);   // MC9S08SH8xxx
    Confirm(19, 37);
    EXPECT_EQ(CurChip.NvOptOffset, 191);
    EXPECT_EQ(Ctrl.FdivValue, 19);
    EXPECT_EQ(HeadlessUi().ShownSync, 200);
    Click(19, 0);
    Confirm(19, 0);
    EXPECT_EQ(CurChip.NvOptOffset, 127);
    Click(20, 0);
    Confirm(20, 0);
    // For both RS08 parts checked, NvParamC is NvOptOffset plus 1 (208 and 209, 80 and 81).
    EXPECT_EQ(CurChip.NvParamA, 8);
    EXPECT_EQ(CurChip.NvOptOffset, 208);
    EXPECT_EQ(CurChip.NvParamC, 209);
    Click(20, 36);   // MC9RS08LA8CFT
    Confirm(20, 36);
    EXPECT_EQ(CurChip.NvParamA, 9);
    EXPECT_EQ(CurChip.NvOptOffset, 80);
    EXPECT_EQ(CurChip.NvParamC, 81);
    // S12 parts keep the option offsets of the part before them.
    Click(22, 12);   // S912ZVML64F2WKH
    Confirm(22, 12);
    EXPECT_EQ(CurChip.NvParamA, 9);
    EXPECT_EQ(CurChip.NvOptOffset, 80);
    EXPECT_EQ(CurChip.NvParamC, 81);
    // The KV3x-family S12 confirm also clears OptFlags3, just as the table rows for series 19 and
    // 21 do.
    EXPECT_EQ(Ctrl.OptFlags3, 0);
}

TEST_F(ChipCatalogue, PageValuesCarryOverToFamiliesWithoutThem)
{
    // Fresh state: no family has derived page values yet, so both read 0.
    Click(7, 0);   // Kinetis right after start: nothing derived yet
    EXPECT_EQ(ChipSel.SelPageSize, 0);
    EXPECT_EQ(ChipSel.SelPageCount, 0);
    Click(0, 2);   // 16 KB PCF
    // The KL part derives no page values and shows the 64 and 256 left by the 16 KB PCF part.
    Click(7, 0);
    EXPECT_EQ(ChipSel.SelPageSize, 64);
    EXPECT_EQ(ChipSel.SelPageCount, 256);
    Click(19, 0);  // MC9S08: page size only
    // MC9S08 sets only the page size. The count of 256 is still the PCF part's.
    EXPECT_EQ(ChipSel.SelPageSize, 256);
    EXPECT_EQ(ChipSel.SelPageCount, 256);
}

TEST_F(ChipCatalogue, PcfPartAtIndexSixHasAFixedEepromSize)
{
    Click(0, 8);   // 1024 bytes before it
    Click(0, 6);
    // Both starting values (1024 from index 8, 128 from index 7) are overridden: index 6 always
    // gets 512, i.e. 0..0x1FF.
    EXPECT_EQ(ChipSel.SelEepSize, 512);
    EXPECT_EQ(ChipSel.SelEepEnd, 0x1FFu);
    Click(0, 7);   // 128 bytes before it
    Click(0, 6);
    EXPECT_EQ(ChipSel.SelEepSize, 512);
}

TEST_F(ChipCatalogue, KinetisParametersWaitForConfirmation)
{
    // Markers: if a Click staged its values straight into Ctrl or CurChip, these would change
    // before Confirm.
    Ctrl.FdivValue = 33;
    CurChip.FprotOption = 0;
    Click(1, 0);   // MKE02: divider 12, protection option
    EXPECT_EQ(Ctrl.FdivValue, 33);
    EXPECT_EQ(CurChip.FprotOption, 0);
    Confirm(1, 0);
    EXPECT_EQ(Ctrl.FdivValue, 12);
    EXPECT_EQ(CurChip.FprotOption, 1);

    // KEA: protection option only below 64 KB.
    Click(15, 4);  // S9KEAZN16AMLCx
    Confirm(15, 4);
    EXPECT_EQ(CurChip.FprotOption, 1);
    Click(15, 17); // S9KEAZ128AMLHx
    Confirm(15, 17);
    EXPECT_EQ(CurChip.FprotOption, 0);

    // The KE14F/14Z/15Z/16F/16Z/18F parts keep what is current, whatever was browsed before.
    Click(1, 0);
    Confirm(1, 0);
    Ctrl.FdivValue = 40;
    // A leak from this staged KL2x click would show up as 12 and 0 after the KE14F confirm.
    Click(7, 0);   // KL2x would set 12/0
    Click(4, 30);  // MKE14F256VLxx
    Confirm(4, 30);
    EXPECT_EQ(Ctrl.FdivValue, 40);
    EXPECT_EQ(CurChip.FprotOption, 1);

    // Browsing a KL part and then confirming a PCF part carries nothing over.
    Click(7, 0);
    Click(0, 0);
    // The PCF confirm leaves both the divider and the protection option as the KE14F confirm left
    // them.
    Confirm(0, 0);
    EXPECT_EQ(Ctrl.FdivValue, 40);
    EXPECT_EQ(CurChip.FprotOption, 1);
}

TEST_F(ChipCatalogue, CommitFlagsAndEepromOfPartsWithout)
{
    Click(17, 0);  // leaves an EEPROM range in the record
    Click(16, 0);  // LPC802: none
    // Start is set in the record, yet the commit still gives None, so parts without EEPROM don't
    // take the record's range.
    ChipSel.SelEepStart = 0x1234;   // whatever the record holds
    Confirm(16, 0);
    EXPECT_EQ(CurChip.EepSize, 0);
    EXPECT_EQ(CurChip.EepDataLen, 0u);
    EXPECT_EQ(CurChip.EepStart, None);
    EXPECT_EQ(CurChip.EepEnd, None);
    EXPECT_EQ(CurChip.Lpc80Flag, 1);
    EXPECT_EQ(CurChip.Lpc55DriverFlag, 0);
    EXPECT_EQ(CurChip.ProtocolByte, 0x16);
    EXPECT_EQ(CurChip.ChipSelected, 1);

    // Index 10 of the LPC series clears Lpc80Flag, which LPC802 had set.
    Click(16, 10); // LPC810
    Confirm(16, 10);
    EXPECT_EQ(CurChip.Lpc80Flag, 0);
    // Each part of series 18 sets the driver flag and clears Lpc80Flag.
    for (int i = 0; i < ChipSeriesPartCount(18); ++i) {
        Click(18, i);
        Confirm(18, i);
        EXPECT_EQ(CurChip.Lpc55DriverFlag, 1);
        EXPECT_EQ(CurChip.Lpc80Flag, 0);
    }
}

TEST_F(ChipCatalogue, SizeTextsOfTheDialog)
{
    Click(0, 0);
    EXPECT_EQ(SelFlashText(), "4 KB");
    EXPECT_EQ(SelEepText(), "512 Bytes");
    Click(4, 30);
    EXPECT_EQ(SelFlashText(), "256 KB");
    // Code 0x8040 has the KB bit, so it shows as "64 KB". Series 17's 0x4000 lacks it and shows as
    // "16384 Bytes".
    EXPECT_EQ(SelEepText(), "64 KB");
    Click(16, 0);
    EXPECT_EQ(SelEepText(), "0 Bytes");
    Click(17, 0);
    EXPECT_EQ(SelEepText(), "16384 Bytes");
}

// The ranges of family codes that the chip rules ask about, at both sides of every limit. A row
// lists every range that holds the code.
TEST(FamilyRanges, EveryLimit)
{
    // Names are joined with spaces in the fixed order of held[], so each expected string must list
    // its ranges in that order.
    const auto ranges = [](TChipFamily f) {
        std::string out;
        const std::pair<bool, const char *> held[] = {
            {IsPcfFamily(f), "PCF"},          {IsLpcRange(f), "LPC"},
            {IsKinetisRange(f), "Kinetis"},   {IsS08Range(f), "S08"},
            {IsKinetisAfterKE0x(f), ">KE0x"}, {IsAfterKE1x(f), ">KE1x"},
            {IsKL2xToKVxxRange(f), "KL2x-KVxx"}, {IsS32KRange(f), "S32K"},
            {IsS12Range(f), "S12"},
        };
        for (const auto &[in, name] : held)
            if (in)
                out += out.empty() ? name : std::string(" ") + name;
        return out;
    };
    // The rows place the limits at: LPC 0x01-0x7F, Kinetis 0x80-0xDF, >KE0x 0x81-0xDF, >KE1x
    // 0x83-0xFF, KL2x-KVxx 0x87-0x92, S32K 0x98-0xDF, S08 0xE0-0xFF, S12 0xE4-0xFF.
    const std::pair<int, const char *> rows[] = {
        {0x00, "PCF"},
        {0x01, "LPC"},
        {0x20, "LPC"},
        {0x7F, "LPC"},
        {0x80, "Kinetis"},
        {0x81, "Kinetis >KE0x"},
        {0x82, "Kinetis >KE0x"},
        {0x83, "Kinetis >KE0x >KE1x"},
        {0x86, "Kinetis >KE0x >KE1x"},
        {0x87, "Kinetis >KE0x >KE1x KL2x-KVxx"},
        {0x92, "Kinetis >KE0x >KE1x KL2x-KVxx"},
        {0x93, "Kinetis >KE0x >KE1x"},
        {0x97, "Kinetis >KE0x >KE1x"},
        {0x98, "Kinetis >KE0x >KE1x S32K"},
        {0xDF, "Kinetis >KE0x >KE1x S32K"},
        {0xE0, "S08 >KE1x"},
        {0xE3, "S08 >KE1x"},
        {0xE4, "S08 >KE1x S12"},
        {0xFF, "S08 >KE1x S12"},
    };
    for (const auto &[code, expected] : rows)
        EXPECT_EQ(ranges(static_cast<TChipFamily>(code)), expected) << "family 0x" << std::hex << code;
}

// Bit 15 of an EEPROM size code: the count is in KB; else in bytes.
TEST(EepSizeCode, Decoding)
{
    struct Row {
        TEepSizeCode Code;
        uint16_t Count;
        bool InKB;
        uint32_t Bytes;
    };
    // Bit 15 picks the unit and the low bits give the count: 0x8040 is 64 KB, i.e. 65536 bytes,
    // while 0x4000 lacks bit 15 and is 16384 bytes. A zero count gives 0 bytes in either unit.
    const Row rows[] = {
        {0x8040, 64, true, 65536},
        {0x0100, 256, false, 256},
        {0x8200, 512, true, tebrin::EepImageSize},
        {0x4000, 16384, false, 16384},
        {0x0000, 0, false, 0},
        {0x8000, 0, true, 0},
    };
    for (const Row &r : rows) {
        const TEepSize e = DecodeEepSize(r.Code);
        EXPECT_EQ(e.Count, r.Count) << "code 0x" << std::hex << r.Code;
        EXPECT_EQ(e.InKB, r.InKB) << "code 0x" << std::hex << r.Code;
        EXPECT_EQ(EepSizeBytes(r.Code), r.Bytes) << "code 0x" << std::hex << r.Code;
    }
    // Builds the code from a KB count: 0x8000 | 64 = 0x8040.
    EXPECT_EQ(EepSizeCodeKB(64), 0x8040);
}

// The catalogue's size of a part comes back as a value; the dialog's record stays as it was.
TEST_F(ChipCatalogue, CatalogueFlashSizeLeavesTheSelectionAlone)
{
    // Puts non-reset values into ChipSel, so a lookup that wrote the record would show up in the
    // comparisons below.
    Click(0, 0);
    const TChipSelRecord before = ChipSel;
    EXPECT_EQ(CatalogueFlashKB(ChipFam::KE0x, "MKE02Z16VLC2(R)"), 16);
    EXPECT_EQ(CatalogueFlashKB(ChipFam::KE0x, "MKE02Z64VLD4(R)"), 64);
    // The lookup needs the exact catalogue name under the right family: a name without "(R)", or a
    // family with no such part, gives 0.
    EXPECT_EQ(CatalogueFlashKB(ChipFam::KE0x, "MKE02Z64VLD4"), 0);
    EXPECT_EQ(CatalogueFlashKB(ChipFam::Pcf, "MKE02Z64VLD4(R)"), 0);
    EXPECT_EQ(ChipSel.SelFamily, before.SelFamily);
    EXPECT_EQ(ChipSel.SelType, before.SelType);
    EXPECT_EQ(ChipSel.SelFlashKB, before.SelFlashKB);
    EXPECT_EQ(ChipSel.SelEepSize, before.SelEepSize);
    EXPECT_EQ(ChipSel.SelPageCount, before.SelPageCount);
    EXPECT_EQ(ChipSel.SelPageSize, before.SelPageSize);
    EXPECT_EQ(ChipSel.SelEepStart, before.SelEepStart);
    EXPECT_EQ(ChipSel.SelEepEnd, before.SelEepEnd);
    EXPECT_EQ(ChipSel.SelFdivStaged, before.SelFdivStaged);
}

} // namespace
