// Serial-number rules that need no window: reading and showing the S/N numbers, the S/N address
// check, the advance after a good chip, and the constant data of the fill-data window (ASCII or
// hexadecimal text) placed into the flash or the EEPROM image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tebrin {

// A typed S/N number: decimal, or hexadecimal after "0x", "x" or "$"; read as 64 bits of which
// the low 32 are kept. Fails with EConvertError as StrToInt does.
uint32_t SnTextToUInt32(const std::string &text);

// The S/N fields' display: unsigned decimal, or "0x" with eight upper-case hex digits.
std::string SnDisplayText(uint32_t value, bool decimal);

// The S/N address lies in the EEPROM or the flash range of the chosen part. The range ends are
// inclusive last addresses and are themselves refused.
bool SnAddressInChipRanges(uint32_t address);

// SnValue := the first number the next Download sends from the S/N field's value `field`: past
// every number a good chip took (see protocol/serial_ledger.h); returns it.
uint32_t NextSnValue(uint32_t field);

// "%d%d%d00000 " of a date: two-digit year, month and day without leading zeros.
std::string DateCodeText(int year, int month, int day);

// The bytes of the fill-data text: one per character, or hexadecimal groups split by blanks
// (each group keeps its last two digits, a character that is no hex digit counts as 0, two
// blanks in a row give a 0 byte).
std::vector<uint8_t> AsciiSnBytes(const std::string &text);
std::vector<uint8_t> HexSnBytes(const std::string &text);

enum class TSnArea { Flash = 0, Eep = 1 };

// Where data of a given length at a typed address lands: the flash image index is the address
// (S12Z parts: its low 22 bits), the EEPROM index the address less EepStart. Data that would
// not fit the image whole, and any data in the EEPROM area of a part without EEPROM, is refused
// with a text naming the valid range and, where the part has one, the part's own range.
struct TSnPlacement {
    bool Fits = false;
    uint32_t Index = 0;
    std::string Refusal;
};
TSnPlacement PlaceSnData(TSnArea area, uint32_t address, size_t length);

// Writes the text's bytes at the address into the area's image; nothing is written and false is
// returned (with the refusal text) when the data would not fit.
bool PutAsciiSn(TSnArea area, uint32_t address, const std::string &text, std::string *refusal = nullptr);
bool PutHexSn(TSnArea area, uint32_t address, const std::string &text, std::string *refusal = nullptr);

} // namespace tebrin
