/*
 * Tests the checksum helpers ByteSum and ShiftCrc16/ShiftCrc16From over inclusive byte ranges. It
 * also tests the routines that fill the shared Sums record from FlashImage, EepImage and CurChip.
 * The fixture resets shared state and fills both images with 0xFF before each test, so each
 * expected sum follows from a count of 0xFF bytes. CalcChipFigures stores ChipAcc32, ChipAccSum
 * and ChipCrcSum for an image range, and in the LPC8xx type-4 case returns true and sets the
 * Actual figures. CalcEepFigures works from CurChip's EEPROM addresses, and CalcImageChecksums
 * joins the chip figures with the EEPROM range.
 */
#include "data/image_checksums.h"

#include "data/object_files.h"
#include "state/defin_zeq.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const uint8_t abc[] = {'a', 'b', 'c'};

TEST(ImageChecksums, ExamplesOverAbc)
{
    // Ranges are inclusive: 0..2 covers a, b and c, and 0x61 + 0x62 + 0x63 = 0x126.
    EXPECT_EQ(ByteSum(abc, 0, 2), 0x126u);
    // AccFromSum32 gives the 16-bit negation: 0x10000 - 0x126 = 0xFEDA.
    EXPECT_EQ(tebrin::AccFromSum32(ByteSum(abc, 0, 2)), 0xFEDA);
    EXPECT_EQ(ShiftCrc16(abc, 0, 2), 0x2543);
    // Continuing the CRC of "ab" over "c" matches one pass over all three bytes, so the CRC can be
    // chained across buffers.
    EXPECT_EQ(ShiftCrc16From(abc, 2, 2, ShiftCrc16(abc, 0, 1)), 0x2543);
    // A one-byte range, with start equal to end, is allowed.
    EXPECT_EQ(ByteSum(abc, 1, 1), static_cast<uint32_t>('b'));
}

TEST(ImageChecksums, RefusedRanges)
{
    // A range past the image size, an end before its start, or an end past the buffer is refused.
    // The sums then give 0, and ShiftCrc16From returns its seed unchanged.
    EXPECT_EQ(ByteSum(FlashImage, 0, 0x1000000), 0u);
    EXPECT_EQ(ShiftCrc16(FlashImage, 0, 0x1000000), 0);
    EXPECT_EQ(ShiftCrc16From(FlashImage, 0, 0x1000000, 0x1234), 0x1234);
    EXPECT_EQ(ByteSum(abc, 2, 1), 0u);
    EXPECT_EQ(ShiftCrc16(abc, 2, 1), 0);
    EXPECT_EQ(ShiftCrc16From(abc, 2, 1, 0xBEEF), 0xBEEF);
    // Past the buffer: refused rather than read out of bounds.
    EXPECT_EQ(ByteSum(abc, 0, 3), 0u);
    // An end equal to EepImageSize is one past the last byte, so it too is refused.
    EXPECT_EQ(ShiftCrc16From(EepImage, 0, tebrin::EepImageSize, 7), 7);
}

class ChipFigures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSharedState();
        // The second argument is the last 16-byte row to fill. So 0x3FFFF covers 4 MiB of flash
        // image, and EepImageSize / 16 - 1 covers the whole EEPROM image.
        FillImageRows(FlashImage, 0x3FFFF, 0xFF);
        FillImageRows(EepImage, tebrin::EepImageSize / 16 - 1, 0xFF);
    }
};

TEST_F(ChipFigures, EmptyKilobyteAndEepromAccAreNegatedOnlyForTheChip)
{
    CurChip.ChipFamily = 0x10;
    CurChip.FlashStart = 0;
    CurChip.FlashEnd = 0x3FF;
    // Family 0x10 with 0x400 bytes of 0xFF: ChipAcc32 is 0x400 × 0xFF = 0x3FC00, and ChipAccSum is
    // its 16-bit negation, 0x10000 - 0xFC00 = 0x0400. The call returns false because no actual
    // figures are made.
    EXPECT_FALSE(tebrin::CalcChipFigures(0, 0x3FF));
    EXPECT_EQ(static_cast<uint32_t>(Sums.ChipAcc32), 0x3FC00u);
    EXPECT_EQ(Sums.ChipAccSum, 0x0400);
    CurChip.EepStart = 0x10000000;
    CurChip.EepEnd = 0x100003FF;
    tebrin::CalcEepFigures();
    // EepAccSum is not negated: 0x3FC00 kept to 16 bits is 0xFC00. EepStart maps to EEPROM image
    // offset 0.
    EXPECT_EQ(Sums.EepAccSum, 0xFC00);
    EXPECT_EQ(Sums.EepCrcSum, ShiftCrc16(EepImage, 0, 0x3FF));
    // No EEPROM: start = end = 0xFFFFFFFF covers the single byte 0.
    CurChip.EepStart = CurChip.EepEnd = 0xFFFFFFFF;
    // With start and end both 0xFFFFFFFF the range is the single byte at offset 0, so EepAcc32 is
    // just that byte.
    EepImage[0] = 0x12;
    tebrin::CalcEepFigures();
    EXPECT_EQ(static_cast<uint32_t>(Sums.EepAcc32), 0x12u);
}

TEST_F(ChipFigures, PcfZeroesTheTailOfTheLastRow)
{
    CurChip.ChipFamily = 0x00;
    CurChip.FlashSizeKB = 4;
    tebrin::CalcChipFigures(0, 0xFFF);
    EXPECT_EQ(FlashImage[0xFFF], 0);
    EXPECT_EQ(FlashImage[0xFFE], 0xFF);
    // The image is not refilled between the two calls, so the byte zeroed at 4 KB stays zero at 8
    // KB.
    CurChip.FlashSizeKB = 8;
    tebrin::CalcChipFigures(0, 0x1FFF);
    EXPECT_EQ(FlashImage[0x1FFF], 0);
    EXPECT_EQ(FlashImage[0x1FFE], 0);
    // With 8 KB the last two bytes are zeroed. Together with 0xFFF that makes three zero bytes,
    // leaving (0x2000 - 3) × 0xFF.
    EXPECT_EQ(static_cast<uint32_t>(Sums.ChipAcc32), (0x2000u - 3) * 0xFFu);   // 0xFFF zeroed earlier too
}

TEST_F(ChipFigures, Lpc8xxTypeFourActualFigures)
{
    CurChip.ChipFamily = 0x40;
    CurChip.ChipType = 4;
    // The actual range leaves out the last 128 bytes: 0x400 - 0x80 = 0x380 bytes end at 0x37F. It
    // therefore misses this byte, so the actual CRC differs from the chip CRC.
    FlashImage[0x3FF] = 0x01;   // inside the last 128 bytes: only the full figures see it
    EXPECT_TRUE(tebrin::CalcChipFigures(0, 0x3FF));
    // The actual sum is not negated: 0x380 × 0xFF = 0x37C80, kept to 16 bits as 0x7C80.
    EXPECT_EQ(Sums.ActualAccSum, static_cast<uint16_t>(0x380 * 0xFF));
    EXPECT_EQ(Sums.ActualCrcSum, ShiftCrc16(FlashImage, 0, 0x37F));
    EXPECT_NE(Sums.ActualCrcSum, Sums.ChipCrcSum);
    CurChip.ChipType = 3;
    // Type 3 returns false and leaves this marker value in place, so the actual figures are not
    // written for it.
    Sums.ActualAccSum = 0x5555;
    EXPECT_FALSE(tebrin::CalcChipFigures(0, 0x3FF));
    EXPECT_EQ(Sums.ActualAccSum, 0x5555);
}

TEST_F(ChipFigures, AbcGivesPlainEepromAndActualAccButNegatedChipAcc)
{
    std::memcpy(EepImage, abc, 3);
    CurChip.EepStart = 0x100;
    CurChip.EepEnd = 0x102;
    tebrin::CalcEepFigures();
    // EepStart 0x100 maps to offset 0, so abc gives the plain sum 0x126 and the CRC found above.
    EXPECT_EQ(Sums.EepAccSum, 0x0126);
    EXPECT_EQ(Sums.EepCrcSum, 0x2543);

    // LPC8xx type 4: abc followed by 128 zero bytes, so the actual range is abc alone.
    CurChip.ChipFamily = 0x40;
    CurChip.ChipType = 4;
    std::memset(FlashImage, 0, 0x83);
    std::memcpy(FlashImage, abc, 3);
    EXPECT_TRUE(tebrin::CalcChipFigures(0, 0x82));
    EXPECT_EQ(Sums.ActualAccSum, 0x0126);
    EXPECT_EQ(Sums.ActualCrcSum, 0x2543);
    // The chip figures cover all 0x83 bytes, but the zeros add nothing. So ChipAcc32 is 0x126 and
    // ChipAccSum is its negation, while the actual figures stay plain.
    EXPECT_EQ(Sums.ChipAccSum, 0xFEDA);
    EXPECT_EQ(static_cast<uint32_t>(Sums.ChipAcc32), 0x126u);
}

TEST_F(ChipFigures, WholeImageFigures)
{
    CurChip.ChipFamily = 0x10;
    CurChip.FlashStart = 0x0;
    CurChip.FlashEnd = 0x7FF;
    for (int i = 0; i < 0x800; ++i)
        FlashImage[i] = static_cast<uint8_t>(i * 7);
    tebrin::CalcChipFigures(0, 0x7FF);
    CalcImageChecksums();
    // Without EEPROM, the whole-image sum and CRC equal the chip figures.
    EXPECT_EQ(static_cast<uint32_t>(Sums.ImageSum), static_cast<uint32_t>(Sums.ChipAcc32));
    EXPECT_EQ(Sums.ImageCrc, Sums.ChipCrcSum);

    // With EEPROM the EEPROM range continues both figures.
    CurChip.EepSize = 0x0100;
    CurChip.EepStart = 0x10000000;
    CurChip.EepEnd = 0x100000FF;
    EepImage[5] = 0;
    CalcImageChecksums();
    // ImageSum adds the EEPROM byte sum, and ImageCrc continues the chip CRC over the EEPROM
    // range, seeded by ChipCrcSum.
    EXPECT_EQ(static_cast<uint32_t>(Sums.ImageSum),
              static_cast<uint32_t>(Sums.ChipAcc32) + ByteSum(EepImage, 0, 0xFF));
    EXPECT_EQ(Sums.ImageCrc, ShiftCrc16From(EepImage, 0, 0xFF, Sums.ChipCrcSum));

    // S12Z, 128 KB ending at 0xFFFFFF: the chip range is 0x3E0000..0x3FFFFF.
    CurChip.ChipFamily = 0xE8;
    CurChip.EepSize = 0;
    CurChip.FlashStart = 0xFE0000;
    CurChip.FlashEnd = 0xFFFFFF;
    FlashImage[0x3E0000] = 0x00;
    tebrin::CalcChipFigures(0x3E0000, 0x3FFFFF);
    CalcImageChecksums();
    // One zero byte at the start of the 0x20000-byte range leaves 0x1FFFF bytes of 0xFF. EepSize 0
    // adds no EEPROM term, so the image figures equal the chip figures.
    EXPECT_EQ(static_cast<uint32_t>(Sums.ChipAcc32), 0x1FFFFu * 0xFFu);
    EXPECT_EQ(static_cast<uint32_t>(Sums.ImageSum), 0x1FFFFu * 0xFFu);
    EXPECT_EQ(Sums.ImageCrc, Sums.ChipCrcSum);
}

} // namespace
