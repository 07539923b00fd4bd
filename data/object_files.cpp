#include "data/object_files.h"
#include "chips/chip_catalogue.h"

#include "state/defin_zeq.h"
#include "base/format.h"
#include "base/regular_file.h"
#include "base/whole_file.h"
#include "state/log_text.h"
#include "state/ui_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint8_t DigitOf(unsigned u)
{
    if (u >= 'A' && u <= 'Z')
        return static_cast<uint8_t>(u - 55);
    if (u >= 'a' && u <= 'z')
        return static_cast<uint8_t>(u - 87);
    return static_cast<uint8_t>(u - 48);
}

// Digit values of all 256 characters, by the rule above (no validation).
constexpr struct DigitTable {
    uint8_t v[256];
    constexpr DigitTable() : v()
    {
        for (unsigned u = 0; u < 256; ++u)
            v[u] = DigitOf(u);
    }
} Digits;

inline uint8_t HexDigit(char c)
{
    return Digits.v[static_cast<uint8_t>(c)];
}

inline uint8_t Pair(std::string_view s, size_t i)
{
    return static_cast<uint8_t>(HexDigit(s[i]) * 16 + HexDigit(s[i + 1]));
}

std::string ErrnoText(int code)
{
    return std::strerror(code);
}

// Stores one data byte at offset, or flags it as EEPROM data, by the current family's rule.
inline void StoreOrFlag(std::span<uint8_t> image, uint32_t offset, uint8_t b, uint32_t *dropped)
{
    bool store;
    if (CurChip.ChipFamily == ChipFam::S12Z)
        store = offset >= CurChip.EepStart;
    else
        store = offset <= 0x1FFFFF;
    if (!store) {
        Sums.EepInFile = 1;
        return;
    }
    if (offset < image.size())
        image[offset] = b;
    else if (dropped)
        ++*dropped;
}

// Whole file as text; the readers split it into lines themselves.
std::string ReadTextFile(const std::string &path)
{
    const int fd = tebrin::OpenRegularFileForRead(path);
    if (fd < 0) {
        const int code = errno;
        throw tebrin::EInOutError("Cannot open file \"" + path + "\". " + tebrin::OpenErrorText(code), code);
    }
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        text.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    int code = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            code = errno;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (code != 0)
        throw tebrin::EInOutError("Read error on file \"" + path + "\". " + ErrnoText(code), code);
    return text;
}

void ReportDropped(uint32_t dropped)
{
    if (dropped)
        AddLogLine(Format("%u bytes lay outside the memory image and were not stored.", dropped));
}

template <typename ParseLine>
void ReadTextObjectFile(const std::string &path, uint32_t &lowest, uint32_t &highest, ParseLine parse)
{
    const std::string text = ReadTextFile(path);
    Sums.EepInFile = 0;
    uint32_t lo = 0xFFFFFFFF, hi = 0;
    uint16_t lineNo = 0;
    const std::string_view all(text);
    size_t pos = 0;
    while (pos < all.size()) {
        // A line ends at CR, LF or CR LF.
        size_t eol = pos;
        while (eol < all.size() && all[eol] != '\n' && all[eol] != '\r')
            ++eol;
        const std::string_view line = all.substr(pos, eol - pos);
        pos = eol + 1;
        if (eol < all.size() && all[eol] == '\r' && pos < all.size() && all[pos] == '\n')
            ++pos;
        ++lineNo;
        if (line.size() < 3)
            continue;
        const THexLineError rc = parse(line, lo, hi);
        if (rc != hleOk) {
            const int answer = Ui().MessageDlg(Format("Line %d Data Error : %d.", lineNo, static_cast<int>(rc)),
                                               mtError, mbOK | mbAbort);
            if (answer == mrAbort)
                break;
        }
        lowest = lo;
        highest = hi;
    }
}

} // namespace

void FillImageRows(std::span<uint8_t> image, uint32_t lastRow, uint8_t value)
{
    const uint64_t bytes = (static_cast<uint64_t>(lastRow) + 1) * 16;
    const size_t n = bytes < image.size() ? static_cast<size_t>(bytes) : image.size();
    std::memset(image.data(), value, n);
}

uint8_t HexPairToByte(char hi, char lo)
{
    return static_cast<uint8_t>(HexDigit(hi) * 16 + HexDigit(lo));
}

uint32_t MapImageOffset(uint32_t offset)
{
    if (CurChip.ChipFamily == ChipFam::S08 && CurChip.FlashSizeKB > 32) {
        // Paged MC9S08: page P seen in the 16 KB window at 0x8000 goes to P x 0x4000.
        static constexpr struct { uint32_t from, to; } pages[] = {
            {0x78000, 0x1C000}, {0x68000, 0x18000}, {0x58000, 0x14000}, {0x48000, 0x10000},
            {0x38000, 0x0C000}, {0x28000, 0x08000}, {0x18000, 0x04000}};
        for (const auto &p : pages)
            if (offset >= p.from)
                return p.to + (offset & 0x3FFF);
        if (offset >= 0x8000 && offset <= 0xBFFF)
            return offset & 0x3FFF;
        return offset;
    }
    if (CurChip.ChipFamily == ChipFam::S12Z)
        return offset & 0x3FFFFF;
    return offset;
}

namespace {

// Highest address a record may reach; data past it would wrap round to address 0.
constexpr uint64_t AddressSpaceEnd = 0xFFFFFFFFu;

// Reads n data bytes from line position ci on into the line's check and the file sum, storing
// them from the image offset on when store is set. Returns the position after them. An offset
// that runs past 32 bits (a record below the base on the EEPROM pass) stores nothing: it would
// otherwise wrap round to the image's first bytes.
size_t TakeDataBytes(std::string_view line, size_t ci, unsigned n, bool store, uint32_t offset,
                     std::span<uint8_t> image, uint8_t &check, uint32_t &sum, uint32_t *dropped)
{
    uint64_t at = offset;
    for (unsigned i = 0; i < n; ++i, ci += 2, ++at) {
        const uint8_t b = Pair(line, ci);
        check = static_cast<uint8_t>(check + b);
        sum += b;
        if (store && at <= AddressSpaceEnd)
            StoreOrFlag(image, static_cast<uint32_t>(at), b, dropped);
    }
    return ci;
}

} // namespace

THexLineError ParseHexLine(std::string_view line, uint32_t base, std::span<uint8_t> image, uint32_t &segBase,
                           uint32_t &linBase, uint32_t &lowest, uint32_t &highest, uint32_t &sum,
                           uint32_t *dropped)
{
    if (line.empty() || line[0] != ':')
        return hleNoStart;
    if (line.size() < 9)
        return hleChecksum;   // too short for its own header
    const uint8_t n = Pair(line, 1);
    const uint8_t ah = Pair(line, 3);
    const uint8_t al = Pair(line, 5);
    const uint8_t type = Pair(line, 7);
    uint8_t check = static_cast<uint8_t>(n + ah + al + type);
    if (n == 0)
        return hleOk;
    const uint32_t field = ah * 256u + al;
    switch (type) {
    case 0x02:
    case 0x04: {
        if (field != 0)
            return hleBadBaseField;
        if (line.size() < 15)
            return hleChecksum;
        const uint8_t vh = Pair(line, 9);
        const uint8_t vl = Pair(line, 11);
        const uint32_t v = vh * 256u + vl;
        if (type == 0x02)
            segBase = v * 16;
        else
            linBase = v * 65536;
        check = static_cast<uint8_t>(check + vh + vl + Pair(line, 13));
        break;
    }
    case 0x00: {
        if (line.size() < 11u + 2u * n)
            return hleChecksum;
        // Data that would run past 0xFFFFFFFF would land at address 0: refused whole.
        const uint64_t addr64 = uint64_t{linBase} + segBase + field;
        const uint64_t last = addr64 + n - 1;
        if (last > AddressSpaceEnd)
            return hleBadBaseField;
        const auto addr = static_cast<uint32_t>(addr64);
        if (addr < lowest)
            lowest = addr;
        if (last > highest)
            highest = static_cast<uint32_t>(last);
        // Bytes below the base count in the sums but are not stored.
        const bool store = addr >= base;
        const size_t ci = TakeDataBytes(line, 9, n, store, store ? MapImageOffset(addr - base) : 0, image, check,
                                        sum, dropped);
        check = static_cast<uint8_t>(check + Pair(line, ci));
        break;
    }
    case 0x01:
    case 0x03:
    case 0x05:
        return hleOk;
    default:
        return hleBadHexType;
    }
    return check == 0 ? hleOk : hleChecksum;
}

THexLineError ParseSrecLine(std::string_view line, uint32_t base, std::span<uint8_t> image, uint32_t &address,
                            uint32_t &lowest, uint32_t &highest, uint32_t &sum, uint32_t *dropped)
{
    if (line.empty() || line[0] != 'S')
        return hleNoStart;
    if (line.size() < 2)
        return hleBadSrecType;
    unsigned addrBytes;
    switch (line[1]) {
    case '0':
    case '5':
    case '7':
    case '8':
    case '9':
        return hleOk;
    case '1':
        addrBytes = 2;
        break;
    case '2':
        addrBytes = 3;
        break;
    case '3':
        addrBytes = 4;
        break;
    default:
        return hleBadSrecType;
    }
    if (line.size() < 4)
        return hleChecksum;
    const uint8_t c = Pair(line, 2);
    // The count must cover the address and the checksum byte, and the line must hold it all.
    if (c < addrBytes + 1 || line.size() < 4u + 2u * c)
        return hleChecksum;
    uint8_t check = c;
    uint32_t addr = 0;
    size_t ci = 4;
    for (unsigned i = 0; i < addrBytes; ++i, ci += 2) {
        const uint8_t b = Pair(line, ci);
        addr = addr << 8 | b;
        check = static_cast<uint8_t>(check + b);
    }
    const unsigned d = c - addrBytes - 1;
    // Data that would run past 0xFFFFFFFF would land at address 0: refused whole.
    const int64_t last = int64_t{addr} + d - 1;   // one below the address for a record without data
    if (last > static_cast<int64_t>(AddressSpaceEnd))
        return hleBadBaseField;
    address = addr;
    if (addr < lowest)
        lowest = addr;
    if (last > static_cast<int64_t>(highest))
        highest = static_cast<uint32_t>(last);
    ci = TakeDataBytes(line, ci, d, true, MapImageOffset(addr - base), image, check, sum, dropped);
    check = static_cast<uint8_t>(check + Pair(line, ci));
    return check == 0xFF ? hleOk : hleChecksum;
}

void ReadHexFile(const std::string &path, uint32_t base, std::span<uint8_t> image, uint32_t &lowest,
                 uint32_t &highest, uint32_t &sum)
{
    uint32_t segBase = 0, linBase = 0, dropped = 0;
    ReadTextObjectFile(path, lowest, highest, [&](std::string_view line, uint32_t &lo, uint32_t &hi) {
        return ParseHexLine(line, base, image, segBase, linBase, lo, hi, sum, &dropped);
    });
    ReportDropped(dropped);
}

void ReadSrecFile(const std::string &path, uint32_t base, std::span<uint8_t> image, uint32_t &lowest,
                  uint32_t &highest, uint32_t &sum)
{
    uint32_t address = 0, dropped = 0;
    ReadTextObjectFile(path, lowest, highest, [&](std::string_view line, uint32_t &lo, uint32_t &hi) {
        return ParseSrecLine(line, base, image, address, lo, hi, sum, &dropped);
    });
    ReportDropped(dropped);
}

void ReadBinFile(const std::string &path, std::span<uint8_t> image, uint32_t dest, uint32_t &lastIndex,
                 uint32_t &sum)
{
    const int fd = tebrin::OpenRegularFileForRead(path);
    if (fd < 0) {
        // A path that is there but no regular file (FIFO, device, folder) is refused aloud, like
        // a text file that cannot be opened; a file that cannot be opened at all changes nothing.
        const int code = errno;
        if (code == tebrin::NotRegularFileError || code == EISDIR)
            throw tebrin::EInOutError("Cannot open file \"" + path + "\". " + tebrin::OpenErrorText(code), code);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    const auto size = static_cast<uint32_t>(st.st_size);   // low 32 bits
    uint32_t count;
    if (lastIndex > 0) {
        if (lastIndex < size) {
            count = lastIndex;
        } else {
            count = size;
            lastIndex = size - 1;
        }
    } else if (size < tebrin::BinReadLimit) {
        count = size;
        lastIndex = size - 1;
    } else {
        count = tebrin::BinReadLimit;
        lastIndex = tebrin::BinReadLimit - 1;
    }
    // Never past the image's end: what does not fit is left unread and reported.
    const uint32_t left = dest < image.size() ? static_cast<uint32_t>(image.size() - dest) : 0;
    uint32_t dropped = 0;
    if (count > left) {
        dropped = count - left;
        count = left;
        lastIndex = count - 1;
    }
    uint32_t done = 0;
    while (done < count) {
        const uint32_t want = count - done < 1024 ? count - done : 1024;
        const ssize_t got = ::read(fd, image.data() + dest + done, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            sum += image[dest + done + static_cast<uint32_t>(i)];
        done += static_cast<uint32_t>(got);
    }
    ::close(fd);
    ReportDropped(dropped);
}

void WriteBinFile(const std::string &path, std::span<const uint8_t> image, uint32_t start, uint32_t end)
{
    if (!image.empty() && end >= image.size())
        end = static_cast<uint32_t>(image.size() - 1);
    std::span<const uint8_t> range;
    if (end >= start && start < image.size())
        range = image.subspan(start, size_t{end} - start + 1);
    // Never left half-written: the file takes its name once it is complete on disk.
    const tebrin::TWholeFileResult saved = tebrin::SaveWholeFile(path, range);
    if (!saved.Ok())
        throw tebrin::EInOutError(saved.Message(path), saved.Error);
}
