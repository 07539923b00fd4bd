// Project files (".TVK"): the chosen part, the options, the checksums, the object file's name and
// digest, the flash range of FlashImage and the EEPROM data in one binary file. Text fields,
// section tags and data are masked; the file carries its own mask table and is closed by a
// 32-bit byte sum and 256 random bytes. Main thread only: the module keeps one file at a time.
#pragma once

#include <cstdint>
#include <string>

namespace tebrin {

// Result codes of ReadProjectFile.
enum TProjectResult : uint8_t {
    prjOk = 0,
    prjBadSignature = 5,
    prjNoCfg = 10,
    prjNoFlash = 13,
    prjNoEep = 15,
    prjBadSum = 16
};

// Fixed layout values of the format.
constexpr uint8_t PrjVersionWritten = 2;
constexpr uint8_t PrjTextKey = 0xD3;
constexpr uint8_t PrjCfgKey = 0x6A;
constexpr uint8_t PrjFlashKey = 0xE7;
constexpr uint8_t PrjEepKey = 0x9E;
constexpr uint32_t PrjMaskStored = 2049;
constexpr uint32_t PrjMaskOffset = 354;
constexpr uint32_t PrjCfgTagOffset = 2403;
constexpr uint32_t PrjFlashTagOffset = 3431;
constexpr uint32_t PrjTailBytes = 256;

} // namespace tebrin

// Private state of the module, visible for tests and the benchmark.
extern uint32_t PrjSum;             // running sum of every byte written or read
extern uint8_t PrjMask[2050];       // mask table; entries 0..1023 mask the section data
extern uint32_t PrjFlashBytes;      // flash byte count F of the file
extern uint8_t PrjVersion;          // format version of the file read

// Writes the project: header, mask table, configuration block of channel 0, flash range, EEPROM
// data, sum and tail. The file replaces the target only once it is complete. Shows and logs
// "Created Project File : <path>". Throws tebrin::EInOutError when the file cannot be written
// (the target is then left as it was, and no message is shown).
void WriteProjectFile(const std::string &path, uint8_t protocolByte);

// Reads a project into the shared state as it goes and returns 0, 5, 10, 13, 15 or 16. The
// result text is logged and, unless CommandLineMode is set, shown in a box. Throws
// tebrin::EInOutError when the file cannot be opened or is not a regular file.
uint8_t ReadProjectFile(const std::string &path);

// The text ReadProjectFile logs for its result.
const char *ProjectResultText(uint8_t result);

// The chip, option and serial-number fields of ChipRecord into the shared state, with FlashEnd,
// EepEnd and FlashBase derived from them.
void DecodeChipRecord();

// Byte operations on the file being written or read. Every byte written or read is added to
// PrjSum. A read past the end of the file leaves its target byte as it was and adds nothing.
void PrjPutByte(uint8_t b);
void PrjPutWord(uint16_t w);
void PrjPutDWord(uint32_t d);
void PrjPutFill(uint32_t n, uint8_t b);
void PrjPutRandom(uint32_t n);
// The text's characters XOR key; width 0 writes the whole text without padding, otherwise at
// most width characters followed by zero bytes up to the width.
void PrjPutStr(const std::string &text, uint32_t width, uint8_t key);
bool PrjGetByte(uint8_t &b);
void PrjGetWord(uint16_t &w);
void PrjGetDWord(uint32_t &d);
// width bytes; each non-zero byte XOR key; the text is what stands before the first zero.
std::string PrjGetStr(uint32_t width, uint8_t key);
void PrjSkip(uint32_t n);
