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

// Family ranges. The code of a family says which world of parts it belongs to, and the chip rules
// ask by range; these are the ranges, each named once.
// 0x00: the PCF parts.
constexpr bool IsPcfFamily(TChipFamily f) { return f == ChipFam::Pcf; }
// 0x01 to 0x7F: the LPC parts.
constexpr bool IsLpcRange(TChipFamily f) { return f >= 0x01 && f <= 0x7F; }
// 0x80 to 0xDF: Kinetis, KEA and S32K, programmed over SWD.
constexpr bool IsKinetisRange(TChipFamily f) { return f >= ChipFam::KE0x && f <= 0xDF; }
// 0xE0 to 0xFF: MC9S08, MC9RS08 and MC9S12, programmed over BDM.
constexpr bool IsS08Range(TChipFamily f) { return f >= ChipFam::S08; }
// Within the Kinetis range: 0x81 and above keep the security byte at 0x40C (KE0x at 0x40E).
constexpr bool IsKinetisAfterKE0x(TChipFamily f) { return f > ChipFam::KE0x && f <= 0xDF; }
// Within the Kinetis range: 0x83 and above (after KE1x) offer the mass-erase lock.
constexpr bool IsAfterKE1x(TChipFamily f) { return f > ChipFam::KE1x; }
// Within the Kinetis range: 0x87 to 0x92, KL2x to KVxx.
constexpr bool IsKL2xToKVxxRange(TChipFamily f) { return f >= 0x87 && f <= ChipFam::KVxx; }
// Within the Kinetis range: 0x98 to 0xDF, the S32K parts.
constexpr bool IsS32KRange(TChipFamily f) { return f >= ChipFam::S32K && f <= 0xDF; }
// Within the BDM range: 0xE4 to 0xFF, the MC9S12 parts (S12G, S12Z).
constexpr bool IsS12Range(TChipFamily f) { return f >= ChipFam::S12G; }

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

// An EEPROM size code taken apart: the count and whether it counts kilobytes.
struct TEepSize {
    uint16_t Count;
    bool InKB;
};

constexpr TEepSizeCode EepSizeKBFlag = 0x8000;   // bit 15: the count is in kilobytes

constexpr TEepSize DecodeEepSize(TEepSizeCode code)
{
    return {static_cast<uint16_t>(code & ~EepSizeKBFlag), (code & EepSizeKBFlag) != 0};
}

// The code of an EEPROM of `kb` kilobytes.
constexpr TEepSizeCode EepSizeCodeKB(uint16_t kb)
{
    return static_cast<TEepSizeCode>(EepSizeKBFlag | kb);
}

// Byte count of an EEPROM size code.
constexpr uint32_t EepSizeBytes(TEepSizeCode code)
{
    const TEepSize e = DecodeEepSize(code);
    return e.InKB ? uint32_t(e.Count) * 1024 : e.Count;
}
