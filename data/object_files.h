// Moving data between files and the two memory images: raw binary, Intel HEX and Motorola
// S-record readers, the raw writer and the row fill. Every store is bounded by the image passed
// in; a byte whose index falls outside is not stored (it still counts in the sums), and a read
// that dropped bytes says how many in one memo line.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tebrin {

// Raised when a file cannot be opened, read or written; nothing here catches it, so it ends the
// calling command.
class EInOutError : public std::runtime_error {
public:
    EInOutError(const std::string &text, int code) : std::runtime_error(text), ErrorCode(code) {}
    int ErrorCode;
};

// Largest raw binary file read in one go.
constexpr uint32_t BinReadLimit = 1048576;

} // namespace tebrin

// Result of parsing one object-file line, shown to the operator as a number.
enum THexLineError : int {
    hleOk = 0,             // accepted, or a record that is ignored
    hleNoStart = 1,        // the line does not begin with ':' or 'S'
    hleBadSrecType = 2,    // S-record type 4, 6 or not a decimal digit
    hleBadBaseField = 3,   // Intel HEX type 02/04 with an address field other than 0000, or a
                           // data record (either format) whose data would pass 0xFFFFFFFF
    hleChecksum = 4,       // checksum mismatch, or a line too short for its own byte count
    hleBadHexType = 5      // Intel HEX record type above 05
};

// Sets rows 0..lastRow (16 bytes each) of the image to value; rows past the image are left out.
void FillImageRows(std::span<uint8_t> image, uint32_t lastRow, uint8_t value);

// Two hex characters to a byte, without validation (a non-hex character gives a meaningless
// digit that the record checksum then normally exposes).
uint8_t HexPairToByte(char hi, char lo);

// Reads a raw binary file into image from index dest. lastIndex and sum are in and out (see the
// count rule in the source). At most min(file size, 1 MB, bytes left in the image) bytes are
// read. A file that cannot be opened changes nothing.
void ReadBinFile(const std::string &path, std::span<uint8_t> image, uint32_t dest, uint32_t &lastIndex,
                 uint32_t &sum);

// Text object-file readers. base is subtracted from every record address; lowest/highest
// receive the record address range; sum is added to (not cleared). Clear and may set EepInFile.
// Throw tebrin::EInOutError when the file cannot be opened or read.
void ReadHexFile(const std::string &path, uint32_t base, std::span<uint8_t> image, uint32_t &lowest,
                 uint32_t &highest, uint32_t &sum);
void ReadSrecFile(const std::string &path, uint32_t base, std::span<uint8_t> image, uint32_t &lowest,
                  uint32_t &highest, uint32_t &sum);

// One line of each format. segBase/linBase (Intel HEX) and address (S-record) persist between
// the lines of one read. dropped, when given, counts bytes that fell outside the image.
THexLineError ParseHexLine(std::string_view line, uint32_t base, std::span<uint8_t> image, uint32_t &segBase,
                           uint32_t &linBase, uint32_t &lowest, uint32_t &highest, uint32_t &sum,
                           uint32_t *dropped = nullptr);
THexLineError ParseSrecLine(std::string_view line, uint32_t base, std::span<uint8_t> image, uint32_t &address,
                            uint32_t &lowest, uint32_t &highest, uint32_t &sum, uint32_t *dropped = nullptr);

// The family remapping of an offset (paged MC9S08, S12Z) for the current chip.
uint32_t MapImageOffset(uint32_t offset);

// Writes image[start..end] as the file at path, which takes the name only once it is complete on
// disk; end below start gives an empty file. The range is cut at the image's end. Throws
// tebrin::EInOutError with the system's reason on failure; a file of that name then stays as it was.
void WriteBinFile(const std::string &path, std::span<const uint8_t> image, uint32_t start, uint32_t end);
