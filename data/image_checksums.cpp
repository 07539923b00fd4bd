/*
 * Computes byte sums and a 16-bit shift-register CRC over ranges of FlashImage and EepImage and
 * stores the results in Sums. All three primitives share one range test, so a refused range yields
 * 0 or the seed rather than a read outside the buffer. CalcImageChecksums chains the flash CRC
 * into the EEPROM CRC through the seed. CalcChipFigures and CalcEepFigures fill the chip and
 * EEPROM figures separately, and CalcChipFigures may write to FlashImage first.
 */
#include "data/image_checksums.h"

#include "chips/chip_catalogue.h"
#include "state/defin_zeq.h"

namespace {

inline bool RangeOk(std::span<const uint8_t> buf, uint32_t start, uint32_t end)
{
    // The test end < buf.size() keeps the inclusive end inside the buffer.
    return start <= 0xFFFFFF && end <= 0xFFFFFF && end >= start && end < buf.size();
}

inline uint32_t ChipRangeStart()
{
    return CurChip.FlashStart & tebrin::FlashAddrMask;
}

inline uint32_t ChipRangeEnd()
{
    return CurChip.FlashEnd & tebrin::FlashAddrMask;
}


} // namespace

uint32_t ByteSum(std::span<const uint8_t> buf, uint32_t start, uint32_t end)
{
    if (!RangeOk(buf, start, end))
        return 0;
    uint32_t s = 0;
    const uint8_t *p = buf.data() + start;
    const uint8_t *const e = buf.data() + end + 1;
    for (; p != e; ++p)
        s += *p;
    return s;
}

uint16_t ShiftCrc16From(std::span<const uint8_t> buf, uint32_t start, uint32_t end, uint16_t seed)
{
    if (!RangeOk(buf, start, end))
        return seed;
    uint32_t r = seed;
    const uint8_t *p = buf.data() + start;
    const uint8_t *const e = buf.data() + end + 1;
    for (; p != e; ++p) {
        // For each byte the low bit is shifted out, the byte is XORed in, and the constant is
        // XORed in when that bit was 1; r never exceeds 16 bits.
        const uint32_t f = r & 1u;
        r = (r >> 1) ^ *p;
        if (f)
            r ^= 0x4A12u;
    }
    return static_cast<uint16_t>(r);
}

uint16_t ShiftCrc16(std::span<const uint8_t> buf, uint32_t start, uint32_t end)
{
    if (!RangeOk(buf, start, end))
        return 0;
    return ShiftCrc16From(buf, start, end, 0);
}

void CalcImageChecksums()
{
    uint32_t s = ChipRangeStart(), e = ChipRangeEnd();
    // RangeOk refuses start 1 with end 0, so an empty range sums to 0 and seeds the EEPROM CRC
    // with 0.
    if (tebrin::ChipRangeEmpty()) {
        s = 1;
        e = 0;
    }
    uint32_t sum = ByteSum(FlashImage, s, e);
    uint16_t crc = ShiftCrc16(FlashImage, s, e);
    if (CurChip.EepSize != 0) {
        // EepImage holds the EEPROM from offset 0, so the range is 0..EepEnd-EepStart.
        const uint32_t ee = CurChip.EepEnd - CurChip.EepStart;
        sum += ByteSum(EepImage, 0, ee);
        crc = ShiftCrc16From(EepImage, 0, ee, crc);
    }
    Sums.ImageSum = static_cast<int32_t>(sum);
    Sums.ImageCrc = crc;
}

namespace tebrin {

bool ChipRangeEmpty()
{
    // The second test catches the wrap case of FlashEnd 0xFFFFFFFF with FlashStart 0.
    return CurChip.FlashEnd < CurChip.FlashStart || CurChip.FlashEnd + 1u == CurChip.FlashStart;
}

bool CalcChipFigures(uint32_t start, uint32_t end)
{
    if (tebrin::ChipRangeEmpty()) {
        start = 1;
        end = 0;
    } else if (IsPcfFamily(CurChip.ChipFamily)) {
        // PCF parts program the tail of the last row themselves; it is summed as zeros.
        const uint32_t row = end & ~0xFu;
        if (row + 15 < FlashImageSize)
            FlashImage[row + 15] = 0;
        if (CurChip.FlashSizeKB > 4 && row + 14 < FlashImageSize)
            FlashImage[row + 14] = 0;
    }
    Sums.ChipCrcSum = ShiftCrc16(FlashImage, start, end);
    const uint32_t acc = ByteSum(FlashImage, start, end);
    Sums.ChipAcc32 = static_cast<int32_t>(acc);
    // A byte sum of 0x1234 gives a ChipAccSum of 0xEDCC.
    Sums.ChipAccSum = AccFromSum32(acc);
    if (CurChip.ChipFamily == ChipFam::Lpc8 && CurChip.ChipType == 4) {
        // For an end of 0x3FFF the shorter range ends at 0x3F7F; ActualAccSum keeps the plain low
        // 16 bits, not the complement.
        Sums.ActualCrcSum = ShiftCrc16(FlashImage, start, end - 128);
        Sums.ActualAccSum = static_cast<uint16_t>(ByteSum(FlashImage, start, end - 128));
        return true;
    }
    return false;
}

void CalcEepFigures()
{
    const uint32_t ee = CurChip.EepEnd - CurChip.EepStart;
    Sums.EepCrcSum = ShiftCrc16(EepImage, 0, ee);
    const uint32_t acc = ByteSum(EepImage, 0, ee);
    Sums.EepAcc32 = static_cast<int32_t>(acc);
    // Unlike ChipAccSum, the low 16 bits of the sum are kept as they are.
    Sums.EepAccSum = static_cast<uint16_t>(acc);
}

} // namespace tebrin
