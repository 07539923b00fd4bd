/*
 * Tests the serial-number helpers: reading typed numbers, formatting them and date codes, checking
 * addresses against the current chip's flash and EEPROM ranges, turning hex text into bytes, and
 * writing ASCII or hex data into the flash or EEPROM image. The fixture resets the shared state
 * and fills both images with 0xFF before each of its tests, so any byte a write did not touch
 * still reads 0xFF. Tests that need an EEPROM give the chip one through EepPart first. The tests
 * declared without the fixture only call the conversion helpers.
 */
#include "data/serial_number.h"

#include "base/format.h"
#include "state/defin_zeq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tebrin;

namespace {

class SerialNumber : public ::testing::Test {
protected:
    // Runs before every fixture test so that chip fields set by an earlier test cannot carry over,
    // and the 0xFF fill lets a test see exactly which bytes a write changed.
    void SetUp() override
    {
        ResetSharedState();
        std::memset(FlashImage, 0xFF, FlashImageSize);
        std::memset(EepImage, 0xFF, EepImageSize);
    }

    // Copies n bytes of the flash image starting at index; callers keep index + n within
    // FlashImageSize.
    static std::vector<uint8_t> Flash(uint32_t index, size_t n) { return {FlashImage + index, FlashImage + index + n}; }
    static std::vector<uint8_t> Eep(uint32_t index, size_t n) { return {EepImage + index, EepImage + index + n}; }

    // Gives the chip an EEPROM from 0x10000000 to 0x1000FFFF, the range that the EEPROM cases
    // compute their offsets and expected messages against.
    static void EepPart()
    {
        CurChip.EepSize = 0x8040;
        CurChip.EepStart = 0x10000000;
        CurChip.EepEnd = 0x1000FFFF;
    }
};

TEST(SnNumbers, TypedTextReadsSixtyFourBitsAndKeepsTheLowThirtyTwo)
{
    const struct {
        const char *text;
        uint32_t value;
    } cases[] = {
        {"0x0000FFFF", 0xFFFF}, {"65535", 0xFFFF},          {"$ff", 0xFF},
        {"x10", 0x10},          {"4294967295", 0xFFFFFFFF}, {"0x1FFFFFFFE", 0xFFFFFFFE},
        {"4294967296", 0},      {"-1", 0xFFFFFFFF},         {" 12", 12},
    };
    // Text is read as a 64-bit number and cut to its low 32 bits: 0x1FFFFFFFE keeps 0xFFFFFFFE,
    // 4294967296 becomes 0, and -1, which is all ones in 64 bits, becomes 0xFFFFFFFF. The prefixes
    // 0x, $ and x mark hex, and a leading blank is accepted.
    for (const auto &c : cases)
        EXPECT_EQ(SnTextToUInt32(c.text), c.value) << c.text;
    // Each of these raises EConvertError: empty text, a prefix with no digits, a trailing
    // non-digit, text that is no number, and a value wider than 64 bits.
    for (const char *bad : {"", "0x", "12a", "S/N", "0x10000000000000000"})
        EXPECT_THROW(SnTextToUInt32(bad), EConvertError) << bad;
}

TEST(SnNumbers, DisplayInDecimalOrEightUpperCaseHexDigits)
{
    // The flag picks decimal; otherwise the value is written as 0x followed by eight zero-padded
    // upper-case hex digits.
    EXPECT_EQ(SnDisplayText(65535, true), "65535");
    EXPECT_EQ(SnDisplayText(65535, false), "0x0000FFFF");
    EXPECT_EQ(SnDisplayText(0xABCDEF01, false), "0xABCDEF01");
    EXPECT_EQ(SnDisplayText(0xFFFFFFFF, true), "4294967295");
}

TEST(SnNumbers, DateCodeHasNoLeadingZerosAndEndsInOneBlank)
{
    // The year's last two digits, the month and the day are each written without leading zeros,
    // followed by five zeros and a blank. Year 2031, month 5, day 9 give 31, 5 and 9, hence
    // "315900000 ", and year 2005 gives 5, not 05.
    EXPECT_EQ(DateCodeText(2031, 5, 9), "315900000 ");
    EXPECT_EQ(DateCodeText(2031, 12, 25), "31122500000 ");
    EXPECT_EQ(DateCodeText(2005, 1, 1), "51100000 ");
}

TEST_F(SerialNumber, AddressCheckRefusesTheInclusiveLastAddresses)
{
    // Each range accepts its start and refuses its stated end, so 0xFFFE is the last valid flash
    // address here and 0x1000FFFE the last valid EEPROM address.
    CurChip.FlashStart = 0x8000;
    CurChip.FlashEnd = 0xFFFF;
    EepPart();
    const struct {
        uint32_t address;
        bool valid;
    } cases[] = {
        {0x7FFF, false},     {0x8000, true},      {0xFFFE, true},       {0xFFFF, false},
        {0xFFFFFFFF, false}, {0x0FFFFFFF, false}, {0x10000000, true},   {0x1000FFFE, true},
        {0x1000FFFF, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SnAddressInChipRanges(c.address), c.valid) << std::hex << c.address;

    // A part without EEPROM: start and end 0xFFFFFFFF, so no address is in that range.
    CurChip.EepStart = CurChip.EepEnd = 0xFFFFFFFF;
    // Without an EEPROM, neither the 0xFFFFFFFF marker nor the former EEPROM start is accepted,
    // because the flash range does not cover either one.
    EXPECT_FALSE(SnAddressInChipRanges(0xFFFFFFFF));
    EXPECT_FALSE(SnAddressInChipRanges(0x10000000));
}

TEST(SnData, HexGroupsKeepTheirLastTwoDigits)
{
    const struct {
        const char *text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"11 22 3", {0x11, 0x22, 0x03}},
        {"1 2", {0x01, 0x02}},
        {"ABC", {0xBC}},
        {"11  22", {0x11, 0x00, 0x22}},
        {"G1", {0x01}},
        {"ab", {0xAB}},
        {"315900000 ", {0x00}},
        {"7F ", {0x7F}},
        {" ", {0x00}},
        {"", {}},
    };
    // Each blank-separated group gives one byte from its last two characters: "ABC" keeps BC, "3"
    // becomes 0x03 and "G1" gives 0x01. A doubled blank makes an empty group worth 0x00, a lone
    // blank also gives one 0x00, a trailing blank after a group adds nothing, and empty text gives
    // no bytes. So a date code with its trailing blank becomes the single byte 0x00.
    for (const auto &c : cases)
        EXPECT_EQ(HexSnBytes(c.text), c.bytes) << '"' << c.text << '"';
}

TEST_F(SerialNumber, AsciiDataGoesToTheFlashImageAtTheAddress)
{
    ASSERT_TRUE(PutAsciiSn(TSnArea::Flash, 0x1000, "SN01"));
    // One byte is read on each side of the four written, to show that only 0x1000 to 0x1003
    // changed and that the characters were copied unchanged.
    EXPECT_EQ(Flash(0xFFF, 6), (std::vector<uint8_t>{0xFF, 0x53, 0x4E, 0x30, 0x31, 0xFF}));
}

TEST_F(SerialNumber, HexDataGoesToTheEepromImageRelativeToItsStart)
{
    EepPart();
    // The EEPROM image is indexed from EepStart, so 0x10000010 lands at offset 0x10, and the bytes
    // around it stay 0xFF.
    ASSERT_TRUE(PutHexSn(TSnArea::Eep, 0x10000010, "11 22 3"));
    EXPECT_EQ(Eep(0x0F, 5), (std::vector<uint8_t>{0xFF, 0x11, 0x22, 0x03, 0xFF}));
}

TEST_F(SerialNumber, S12zFlashAddressesFoldIntoTheImageByTheirLow22Bits)
{
    // Under this family value, flash addresses are folded by their low 22 bits: 0xFE1000 masked
    // with 0x3FFFFF gives 0x3E1000.
    CurChip.ChipFamily = 0xE8;
    ASSERT_TRUE(PutAsciiSn(TSnArea::Flash, 0xFE1000, "AB"));
    EXPECT_EQ(Flash(0x3E1000, 2), (std::vector<uint8_t>{'A', 'B'}));
    // Folding also reaches the image's last bytes, but data running past them is refused.
    EXPECT_TRUE(PutAsciiSn(TSnArea::Flash, 0xFFFFFE, "CD"));
    EXPECT_EQ(Flash(0x3FFFFE, 2), (std::vector<uint8_t>{'C', 'D'}));
    std::string why;
    // Two bytes from 0xFFFFFF would end at 0x1000000, one past the 0xC00000 to 0xFFFFFF window, so
    // the call fails, leaves the earlier 'D' in place and reports both ranges through why.
    EXPECT_FALSE(PutAsciiSn(TSnArea::Flash, 0xFFFFFF, "EF", &why));
    EXPECT_EQ(Flash(0x3FFFFF, 1), (std::vector<uint8_t>{'D'}));
    EXPECT_EQ(why, "Data out of range: 0x00FFFFFF - 0x01000000! Valid address range: 0x00C00000 - 0x00FFFFFF.");
}

TEST_F(SerialNumber, DataOutsideTheChosenImageIsRefusedWhole)
{
    std::string why;
    // Flash image of 4 MB: the last byte fits, one more does not.
    EXPECT_TRUE(PutHexSn(TSnArea::Flash, 0x3FFFFF, "5A"));
    EXPECT_EQ(Flash(0x3FFFFF, 1), (std::vector<uint8_t>{0x5A}));
    // The second byte would need offset 0x400000, just past the 4 MB image, so neither byte is
    // written and the earlier 0x5A survives.
    EXPECT_FALSE(PutHexSn(TSnArea::Flash, 0x3FFFFF, "01 02", &why));
    EXPECT_EQ(Flash(0x3FFFFF, 1), (std::vector<uint8_t>{0x5A}));
    EXPECT_EQ(why, "Data out of range: 0x003FFFFF - 0x00400000! Valid address range: 0x00000000 - 0x003FFFFF.");
    // 0x10000000 lies far beyond the flash image, so flash-area data at that address is refused as
    // well.
    EXPECT_FALSE(PutAsciiSn(TSnArea::Flash, 0x10000000, "X", &why));

    // A part without EEPROM takes nothing in that area.
    CurChip.EepStart = CurChip.EepEnd = 0xFFFFFFFF;
    // Even the 0xFFFFFFFF marker address is refused here, with a message that names the missing
    // area, and the EEPROM image keeps its fill.
    EXPECT_FALSE(PutAsciiSn(TSnArea::Eep, 0xFFFFFFFF, "X", &why));
    EXPECT_EQ(why, "Data out of range: the chip has no EEP data area!");
    EXPECT_EQ(Eep(0, 1), (std::vector<uint8_t>{0xFF}));

    // Below the EEPROM start, and past the end of the EEPROM image.
    EepPart();
    EXPECT_FALSE(PutAsciiSn(TSnArea::Eep, 0x0FFFFFFF, "X", &why));
    // Below EepStart, the message gives a valid window that starts at 0x10000000 and spans
    // EepImageSize bytes, and then, separately, the chip's own EEPROM range from EepStart to
    // EepEnd.
    EXPECT_EQ(why, Format("Data out of range: 0x0FFFFFFF - 0x0FFFFFFF! Valid address range: 0x10000000 - 0x%0.8x. "
                          "The chip's EEP data: 0x10000000 - 0x1000FFFF.",
                          0x10000000 + EepImageSize - 1));
    // Two bytes starting at the image's last byte overrun it by one and fail; starting one byte
    // earlier, they fit exactly.
    EXPECT_FALSE(PutAsciiSn(TSnArea::Eep, 0x10000000 + EepImageSize - 1, "XY", &why));
    EXPECT_TRUE(PutAsciiSn(TSnArea::Eep, 0x10000000 + EepImageSize - 2, "XY"));
    EXPECT_EQ(Eep(EepImageSize - 2, 2), (std::vector<uint8_t>{'X', 'Y'}));
}

} // namespace
