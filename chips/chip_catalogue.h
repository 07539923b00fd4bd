// The catalogue of target parts: 23 series, each with a display name, a family code and its part
// names. Constant for the whole run; only the chip selection dialog and the geometry rules read it.
#pragma once

#include <cstdint>
#include <string_view>

// Family of a series; the code and, within a family, the part name decide every chip rule.
using TChipFamily = uint8_t;

// EEPROM size: bit 15 set, bits 0..14 count kilobytes; bit 15 clear, the value counts bytes.
using TEepSizeCode = uint16_t;

// Family codes in use.
namespace ChipFam {
constexpr TChipFamily Pcf = 0x00;
constexpr TChipFamily Lpc54 = 0x20;
constexpr TChipFamily Lpc55 = 0x30;
constexpr TChipFamily Lpc8 = 0x40;
constexpr TChipFamily KE0x = 0x80;   // KE02/KE04/KE06 and KEA
constexpr TChipFamily KE1x = 0x82;
constexpr TChipFamily KL0x = 0x84;
constexpr TChipFamily KL1x = 0x86;
constexpr TChipFamily KL2x = 0x88;
constexpr TChipFamily KL3x = 0x8A;
constexpr TChipFamily KL4x = 0x8C;
constexpr TChipFamily KL8x = 0x8E;
constexpr TChipFamily K22F = 0x90;
constexpr TChipFamily KVxx = 0x92;
constexpr TChipFamily S32K = 0x98;
constexpr TChipFamily S08 = 0xE0;
constexpr TChipFamily RS08 = 0xE1;
constexpr TChipFamily S12G = 0xE4;
constexpr TChipFamily S12Z = 0xE8;
} // namespace ChipFam

struct TChipSeries {
    const char *Name;          // display name in the series list
    TChipFamily Family;
    uint16_t LastIndex;        // list index of the series' last part (count - 1)
    const char *const *Parts;  // LastIndex + 1 names
};

constexpr int ChipSeriesCount = 23;

// Series s (0..22), or nullptr outside the table.
const TChipSeries *ChipSeries(int series);
// Number of parts of series s (0 outside the table).
int ChipSeriesPartCount(int series);
// Name of part i of series s, or nullptr outside the lists.
const char *ChipPartName(int series, int index);
// Sum of all part counts.
int ChipPartTotal();

// Case-sensitive comparison of the leading characters of a part name with a prefix.
inline bool NameStartsWith(std::string_view name, std::string_view prefix)
{
    return name.substr(0, prefix.size()) == prefix;
}

// Byte count of an EEPROM size code.
inline uint32_t EepSizeBytes(TEepSizeCode code)
{
    return (code & 0x8000) ? uint32_t(code & 0x7FFF) * 1024 : code;
}
