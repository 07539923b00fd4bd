/*
 * Tests the Format helper's Delphi-style conversions, the StrToInt family's parsing of decimal and
 * hex text, and the shared Random generator. Format is checked for upper-case hex, for how it
 * shows negative and narrow integers, for width and precision padding, and for throwing
 * std::invalid_argument on missing or mismatched arguments. StrToInt and StrToInt64 are checked on
 * accepted prefixes and signs, and on the EConvertError they raise at each range edge. Random is
 * checked for staying in range and for repeating after ResetRandom.
 */
#include "base/format.h"
#include "state/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

TEST(Format, DelphiConversions)
{
    // Hex is upper case, and the precision, not a zero flag, sets the digit count, so 26 with
    // precision 2 becomes 1A.
    EXPECT_EQ(Format("0x%0.2x", 26), "0x1A");
    EXPECT_EQ(Format("0x%0.8x", 65535), "0x0000FFFF");
    EXPECT_EQ(Format("0x%0.4x", uint16_t{0xBEEF}), "0xBEEF");
    EXPECT_EQ(Format("%x", 255u), "FF");
    // A negative int32 shows as its 32-bit two's complement, so -1 prints as FFFFFFFF; %u does the
    // same below.
    EXPECT_EQ(Format("0x%0.8x", int32_t{-1}), "0xFFFFFFFF");
    EXPECT_EQ(Format("%d", -42), "-42");
    // int8_t is printed as a number, not a character.
    EXPECT_EQ(Format("%d", int8_t{-5}), "-5");
    EXPECT_EQ(Format("%u", 4000000000u), "4000000000");
    EXPECT_EQ(Format("%u", -1), "4294967295");
    EXPECT_EQ(Format("Chip \"%s\" is selectd.", std::string("LPC1768")), "Chip \"LPC1768\" is selectd.");
    EXPECT_EQ(Format("%s=%d%%", "n", 7), "n=7%");
    EXPECT_EQ(Format("  %x", 10), "  A");
}

TEST(Format, WidthPadsWithBlanksAndOnlyThePrecisionWithZeros)
{
    // The 0 in %08x is not a zero flag here: width 8 pads FF with blanks.
    EXPECT_EQ(Format("%08x", 255), "      FF");
    EXPECT_EQ(Format("%4d|", 7), "   7|");
    EXPECT_EQ(Format("%-4d|", 7), "7   |");
    EXPECT_EQ(Format("%.3d", 7), "007");
    // Precision 4 zero-fills 1A to 001A, then width 6 pads it with two blanks.
    EXPECT_EQ(Format("%6.4x", 26), "  001A");
    EXPECT_EQ(Format("%X", 0xabcu), "ABC");
    // Upper-case %S is taken as %s.
    EXPECT_EQ(Format("%S", "text"), "text");
}

TEST(Format, MissingOrMismatchedArgumentFails)
{
    EXPECT_THROW(Format("%d %d", 1), std::invalid_argument);
    EXPECT_THROW(Format("%x", "text"), std::invalid_argument);
}

TEST(StrToInt, ReadsDecimalAndHexadecimalForms)
{
    struct Case {
        const char *Text;
        int32_t Value;
    };
    // Accepted forms are optional leading blanks and a sign, then decimal digits, or hex after 0x,
    // 0X, $ or a bare x. Hex 0xFFFFFFFF wraps to -1 in 32 bits.
    const Case cases[] = {
        {"123", 123},         {"-17", -17},        {"0x1F", 31},    {"0X1f", 31},
        {"$FF", 255},         {"x10", 16},         {"  42", 42},    {"   0x00008000", 0x8000},
        {" 0x00000000", 0},   {"0x7FFFFFFF", 0x7FFFFFFF}, {"+5", 5},      {"-0x10", -16},
        {"-2147483648", INT32_MIN}, {"0xFFFFFFFF", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tebrin::StrToInt(c.Text), c.Value) << c.Text;
    // StrToUInt gives the same hex text its unsigned value.
    EXPECT_EQ(tebrin::StrToUInt("0xFFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(tebrin::StrToUInt("0x80000000"), 0x80000000u);
}

TEST(StrToInt, BadTextRaisesTheConversionMessage)
{
    try {
        tebrin::StrToInt("abc");
        FAIL() << "no error";
    } catch (const tebrin::EConvertError &e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    // Each of these throws: empty text, a prefix or sign with no digits, any trailing character
    // including a blank, and values past 32 bits. Decimal 2147483648 is refused even though hex
    // 0xFFFFFFFF is accepted.
    for (const char *bad : {"", "0x", "12z", "0xG1", "1 2", "42 ", "2147483648", "0x100000000", "$", "-"})
        EXPECT_THROW(tebrin::StrToInt(bad), tebrin::EConvertError) << '"' << bad << '"';
}

TEST(StrToInt64, SameFormsToTheEdgesOfSixtyFourBits)
{
    EXPECT_EQ(tebrin::StrToInt64("0x1FFFFFFFE"), int64_t{0x1FFFFFFFE});
    EXPECT_EQ(tebrin::StrToInt64("4294967296"), int64_t{4294967296});
    EXPECT_EQ(tebrin::StrToInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(tebrin::StrToInt64("-9223372036854775808"), INT64_MIN);
    // Sixteen F digits fill 64 bits and wrap to -1, as the 32-bit hex rule does.
    EXPECT_EQ(tebrin::StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    // A sign may come before the bare x prefix, so -x10 is -16.
    EXPECT_EQ(tebrin::StrToInt64(" -x10"), -16);
    // One past INT64_MAX in decimal, 17 hex digits and 2^64 are all refused.
    for (const char *bad : {"9223372036854775808", "0x10000000000000000", "18446744073709551616", "12z", "0x"})
        EXPECT_THROW(tebrin::StrToInt64(bad), tebrin::EConvertError) << '"' << bad << '"';
}

TEST(Random, StaysInRangeAndRepeatsAfterReset)
{
    ResetRandom();
    std::vector<uint32_t> first;
    std::set<uint32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t v = Random(10);
        ASSERT_LT(v, 10u);
        first.push_back(v);
        seen.insert(v);
    }
    // A thousand draws over ten values are expected to hit each value at least once.
    EXPECT_EQ(seen.size(), 10u) << "every value of the range is drawn";
    ResetRandom();
    for (uint32_t v : first)
        ASSERT_EQ(Random(10), v);
    // A range of 0 or 1 returns 0 rather than failing.
    EXPECT_EQ(Random(0), 0u);
    EXPECT_EQ(Random(1), 0u);
}

} // namespace
