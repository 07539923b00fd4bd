// EEPROM data file: the same content loaded as ".hex", ".s19" and a name without extension
// (raw), into the program's own EEPROM image, for a part that keeps EEPROM addresses as they
// are and for S12Z (22-bit mask). The raw load must leave the file's first bytes in the image.
#include "fuzz/fuzz_support.h"

#include "data/object_load.h"
#include "state/defin_zeq.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TScratchFile file;
    fuzz::QuietUi();
    file.Write(data, size);
    static constexpr struct { uint8_t family; uint32_t eepStart; } parts[] = {{0x80, 0x10000000}, {0xE8, 0x100000}};
    for (const auto &p : parts) {
        CurChip.ChipFamily = p.family;
        CurChip.EepStart = p.eepStart;
        tebrin::ReadEepDataFile(file.PathWith(".hex"));
        tebrin::ReadEepDataFile(file.PathWith(".S19"));
        tebrin::ReadEepDataFile(file.Path());
        const size_t n = size < tebrin::EepImageSize ? size : tebrin::EepImageSize;
        FUZZ_CHECK(n == 0 || std::memcmp(EepImage, data, n) == 0);
    }
    return 0;
}
