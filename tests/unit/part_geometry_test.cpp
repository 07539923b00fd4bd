#include "chips/chip_catalogue.h"
#include "chips/part_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint32_t None = 0xFFFFFFFF;

// The families whose geometry follows the flash size read from the name, on both sides of each
// size limit of their rules. Many of these names are not in the catalogue; the rules read only
// the characters they name.
struct Row {
    TChipFamily Family;
    const char *Name;
    uint16_t Kb;
    uint8_t Type;
    uint16_t Eep;        // size code
    uint32_t EepStart;   // None: no EEPROM
    uint16_t PageSize;
};

constexpr int Index = 9;   // the list index, which some rules keep as the type

const Row Rows[] = {
    // MC9S12G: EEPROM bytes by flash KB, from 0x400.
    {ChipFam::S12G, "MC9S12GN16xxx", 16, 0, 512, 0x400, 64},
    {ChipFam::S12G, "MC9S12GN17xxx", 17, 0, 1024, 0x400, 64},
    {ChipFam::S12G, "MC9S12GN32xxx", 32, 0, 1024, 0x400, 64},
    {ChipFam::S12G, "MC9S12GNA32xxx", 32, 0, 1024, 0x400, 64},
    {ChipFam::S12G, "MC9S12GN33xxx", 33, 0, 1536, 0x400, 64},
    {ChipFam::S12G, "MC9S12G63xxx", 63, 0, 1536, 0x400, 64},
    {ChipFam::S12G, "MC9S12G64xxx", 64, 0, 2048, 0x400, 64},
    {ChipFam::S12G, "MC9S12G95xxx", 95, 0, 2048, 0x400, 64},
    {ChipFam::S12G, "MC9S12G96xxx", 96, 0, 3072, 0x400, 64},
    {ChipFam::S12G, "MC9S12G127xxx", 127, 0, 3072, 0x400, 64},
    {ChipFam::S12G, "MC9S12G128xxx", 128, 0, 4096, 0x400, 64},
    // MC9S08: the type of the AC and SH parts above 61 KB, 128 bytes of EEPROM for the 4 KB PA
    // and PL parts only, 60 KB shown as 56.
    {ChipFam::S08, "MC9S08AC61xx", 61, 16, 0, None, 256},
    {ChipFam::S08, "MC9S08AC62xx", 62, 24, 0, None, 256},
    {ChipFam::S08, "MC9S08SH61xx", 61, 20, 0, None, 256},
    {ChipFam::S08, "MC9S08SH62xx", 62, 24, 0, None, 256},
    {ChipFam::S08, "MC9S08SH60xx", 56, 20, 0, None, 256},
    {ChipFam::S08, "MC9S08PT61xxx", 61, 0, 256, 0x3100, 256},
    {ChipFam::S08, "MC9S08PA3xxx", 3, 0, 256, 0x3100, 256},
    {ChipFam::S08, "MC9S08PA5xxx", 5, 0, 256, 0x3100, 256},
    {ChipFam::S08, "MC9S08PL5xxx", 5, 0, 256, 0x3100, 256},
    {ChipFam::S08, "MC9S08PT4xxx", 4, 0, 256, 0x3100, 256},
    // S12Z: ZVM parts by their two digits, ZVC parts 2048 bytes of EEPROM from 96 KB up.
    {ChipFam::S12Z, "S912ZVML12F1MKH", 128, 0x20, 512, 0x100000, 512},
    {ChipFam::S12Z, "S912ZVML31F1MKF", 32, 0x20, 128, 0x100000, 512},
    {ChipFam::S12Z, "S912ZVML32F1MKF", 32, 0x20, 512, 0x100000, 512},
    {ChipFam::S12Z, "S912ZVML33F1MKF", 16, 0x20, 128, 0x100000, 512},
    {ChipFam::S12Z, "MC9S12ZVC96xx", 96, Index, 2048, 0x100000, 512},
    {ChipFam::S12Z, "MC9S12ZVCA12xx", 128, Index, 2048, 0x100000, 512},
    {ChipFam::S12Z, "MC9S12ZVCA64xx", 64, Index, 1024, 0x100000, 512},
};

TEST(PartGeometry, SizeRulesOnBothSidesOfEachLimit)
{
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        ResetChipSelection();
        SelectSeriesFamily(r.Family);
        DerivePartGeometry(Index, r.Name);
        EXPECT_EQ(ChipSel.SelFlashKB, r.Kb);
        EXPECT_EQ(ChipSel.SelType, r.Type);
        EXPECT_EQ(ChipSel.SelEepSize, r.Eep);
        EXPECT_EQ(ChipSel.SelEepStart, r.EepStart);
        EXPECT_EQ(ChipSel.SelEepEnd, r.EepStart == None ? None : r.EepStart + r.Eep - 1);
        EXPECT_EQ(ChipSel.SelPageSize, r.PageSize);
    }
}

// A KEA part gets the protection option below 64 KB of flash only.
TEST(PartGeometry, KeaProtectionOptionAtItsSizeLimit)
{
    const struct {
        const char *Name;
        uint16_t Kb;
        uint8_t Fprot;
    } rows[] = {{"S9KEAZ63AMLHx", 63, 1}, {"S9KEAZ64AMLHx", 64, 0}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Name);
        ResetChipSelection();
        SelectSeriesFamily(ChipFam::KE0x);
        DerivePartGeometry(Index, r.Name);
        EXPECT_EQ(ChipSel.SelFlashKB, r.Kb);
        EXPECT_EQ(ChipSel.SelEepSize, 256);
        EXPECT_EQ(ChipSel.SelEepEnd, 0x100000FFu);
        ASSERT_TRUE(ChipSel.SelFdivStaged);
        EXPECT_EQ(ChipSel.SelFdivValue, 12);
        EXPECT_EQ(ChipSel.SelFprotOption, r.Fprot);
    }
}

} // namespace
