// The two-pass load of a text object file, as the main window runs it, over guarded copies of
// both images, for a few parts whose address mapping differs.
#pragma once

#include "fuzz/fuzz_support.h"

#include "data/object_files.h"
#include "protocol/defin_zeq.h"

#include <cstring>

namespace fuzz {

using TTextReader = void (*)(const std::string &, uint32_t, std::span<uint8_t>, uint32_t &, uint32_t &,
                             uint32_t &);

struct TPartCase {
    uint8_t family;
    uint16_t flashKB;
    uint32_t eepStart;
};

// Kinetis with data flash at 0x10000000, paged MC9S08, S12Z (EEPROM below the flash, 22-bit
// mask), and a part without EEPROM.
inline constexpr TPartCase PartCases[] = {
    {0x80, 512, 0x10000000},
    {0xE0, 128, 0x1000},
    {0xE8, 256, 0x100000},
    {0x00, 8, 0xFFFFFFFF},
};

inline void RunTwoPassLoad(TTextReader reader, const uint8_t *data, size_t size)
{
    static TScratchFile file;
    static TGuardedBuffer flash(tebrin::FlashImageSize);
    static TGuardedBuffer eep(tebrin::EepImageSize);
    QuietUi();
    file.Write(data, size);
    for (const TPartCase &pc : PartCases) {
        CurChip.ChipFamily = pc.family;
        CurChip.FlashSizeKB = pc.flashKB;
        CurChip.EepStart = pc.eepStart;
        uint32_t lowest = 0, highest = 0, sum = 0;
        reader(file.Path(), 0, flash.Span(), lowest, highest, sum);
        FUZZ_CHECK(Sums.EepInFile <= 1);
        if (Sums.EepInFile) {
            reader(file.Path(), pc.eepStart, eep.Span(), lowest, highest, sum);
            FUZZ_CHECK(Sums.EepInFile <= 1);
        }
        flash.CheckMargins();
        eep.CheckMargins();
    }
}

} // namespace fuzz
