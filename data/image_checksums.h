// Checksums of the data to be programmed: the three primitives over an image range and the
// figures of TChecksums that derive from them.
#pragma once

#include <cstdint>
#include <span>

// Range test of all three primitives: a start or end above 0xFFFFFF, an end below the start or
// an end past the buffer refuses the range (ByteSum and ShiftCrc16 give 0, ShiftCrc16From its seed).
uint32_t ByteSum(std::span<const uint8_t> buf, uint32_t start, uint32_t end);
uint16_t ShiftCrc16(std::span<const uint8_t> buf, uint32_t start, uint32_t end);
uint16_t ShiftCrc16From(std::span<const uint8_t> buf, uint32_t start, uint32_t end, uint16_t seed);

// ImageSum and ImageCrc over the chip range of FlashImage and, when the chip has EEPROM, the
// EEPROM range of EepImage.
void CalcImageChecksums();

namespace tebrin {

// The "ACC" figure: two's complement of the low 16 bits of a 32-bit byte sum.
inline uint16_t AccFromSum32(uint32_t sum)
{
    return static_cast<uint16_t>(0x10000u - (sum & 0xFFFFu));
}

// The chip's flash range holds no bytes: a flash size of 0 (possible in a project) puts the end
// just below the start, and masking such a range could otherwise turn it into the whole image.
bool ChipRangeEmpty();

// Chip figures over FlashImage[start..end]: ChipCrcSum, ChipAcc32, ChipAccSum, and for LPC8xx
// parts of type 4 ActualCrcSum/ActualAccSum over the range without its last 128 bytes (returns
// true when those were computed). PCF parts first get the tail bytes of the range's last row
// zeroed in the image itself.
bool CalcChipFigures(uint32_t start, uint32_t end);

// EEPROM figures over EepImage[0..EepEnd-EepStart]: EepCrcSum, EepAcc32, EepAccSum.
void CalcEepFigures();

} // namespace tebrin
