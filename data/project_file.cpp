#include "data/project_file.h"

#include "chips/chip_catalogue.h"
#include "base/regular_file.h"
#include "base/whole_file.h"
#include "data/image_checksums.h"
#include "data/object_files.h"
#include "state/defin_zeq.h"
#include "protocol/job_header.h"
#include "state/log_text.h"
#include "state/random.h"
#include "state/ui_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

uint32_t PrjSum;
uint8_t PrjMask[2050];
uint32_t PrjFlashBytes;
uint8_t PrjVersion;

namespace {

using tebrin::EInOutError;

// The file being written is built here and saved whole; the file being read is held here whole.
std::vector<uint8_t> OutBuf;
std::vector<uint8_t> InBuf;
size_t InPos = 0;
bool InPastEnd = false;
// The last section tag read. A tag read past the end keeps these bytes, which never match the
// next tag; each file starts from zeros, which match none.
uint8_t InTag[3] = {};

const TStateReset Reset{[] {
    PrjSum = 0;
    std::memset(PrjMask, 0, sizeof PrjMask);
    PrjFlashBytes = 0;
    PrjVersion = 0;
    OutBuf = {};
    InBuf = {};
    InPos = 0;
    InPastEnd = false;
    std::memset(InTag, 0, sizeof InTag);
}};

constexpr uint32_t SectionBlock = 1024;

// Bytes the reader can use at most: header, mask table, CFG, the largest flash and EEPROM
// sections the images take, and the sum. The tail and anything after it are never read.
constexpr size_t MaxUsefulFileBytes = tebrin::PrjFlashTagOffset + 3 + 1 + tebrin::FlashImageSize +
                                      tebrin::FlashImageSize / SectionBlock + 3 + 4 + 1 + tebrin::EepImageSize +
                                      tebrin::EepImageSize / SectionBlock + 4;

std::string ErrnoText(int code)
{
    return std::strerror(code);
}

// Reads the project file into InBuf. Only a regular file is taken, and opening never blocks (a
// FIFO or device could otherwise hang the window).
void LoadInput(const std::string &path)
{
    InBuf.clear();
    InPos = 0;
    InPastEnd = false;
    std::memset(InTag, 0, sizeof InTag);
    const int fd = tebrin::OpenRegularFileForRead(path);
    if (fd < 0) {
        const int code = errno;
        throw EInOutError("Cannot open file \"" + path + "\". " + tebrin::OpenErrorText(code), code);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        throw EInOutError("Cannot open file \"" + path + "\". " + ErrnoText(code), code);
    }
    const size_t want = std::min<size_t>(static_cast<size_t>(st.st_size), MaxUsefulFileBytes);
    InBuf.resize(want);
    size_t done = 0;
    while (done < want) {
        const ssize_t got = ::read(fd, InBuf.data() + done, want - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            ::close(fd);
            InBuf.clear();
            throw EInOutError("Read error on file \"" + path + "\". " + ErrnoText(code), code);
        }
        if (got == 0)
            break;   // the file shrank since fstat: what is missing reads as past the end
        done += static_cast<size_t>(got);
    }
    InBuf.resize(done);
    ::close(fd);
}

// Saves the file built in OutBuf whole; the buffer is released either way.
void SaveOutput(const std::string &path)
{
    const std::vector<uint8_t> bytes = std::move(OutBuf);
    OutBuf = {};
    const tebrin::TWholeFileResult saved = tebrin::SaveWholeFile(path, bytes);
    if (!saved.Ok())
        throw EInOutError(saved.Message(path), saved.Error);
}

void PutTag(const char *tag, uint8_t key)
{
    for (int i = 0; i < 3; ++i)
        PrjPutByte(static_cast<uint8_t>(tag[i] ^ key));
}

bool GetTag(const char *tag, uint8_t key)
{
    bool match = true;
    for (int i = 0; i < 3; ++i) {
        PrjGetByte(InTag[i]);
        if (static_cast<uint8_t>(InTag[i] ^ key) != static_cast<uint8_t>(tag[i]))
            match = false;
    }
    return match;
}

// Bytes a data section of count data bytes takes: its first key byte, the data and a key byte
// after every 1024th data byte.
constexpr size_t SectionBytes(uint32_t count)
{
    return 1 + size_t(count) + count / SectionBlock;
}

// A data section: a key byte, then the bytes masked with the table and the key in force, with a
// fresh key byte after every 1024th byte (also after the last one when count is a multiple).
// Written straight into the buffer with a local sum: the section is the bulk of a file.
template <typename Source>
void PutSection(uint32_t count, Source src)
{
    const size_t at = OutBuf.size();
    OutBuf.resize(at + SectionBytes(count));
    uint8_t *p = OutBuf.data() + at;
    uint32_t sum = 0;
    auto k = static_cast<uint8_t>(Random(255));
    *p++ = k;
    sum += k;
    for (uint32_t i = 0; i < count; i += SectionBlock) {
        const uint32_t n = std::min(SectionBlock, count - i);
        for (uint32_t j = 0; j < n; ++j) {
            const auto b = static_cast<uint8_t>(src(i + j) ^ PrjMask[j] ^ k);
            *p++ = b;
            sum += b;
        }
        if (n == SectionBlock) {
            k = static_cast<uint8_t>(Random(255));
            *p++ = k;
            sum += k;
        }
    }
    PrjSum += sum;
}

template <typename Sink>
void GetSection(uint32_t count, Sink sink)
{
    if (InBuf.size() - InPos >= SectionBytes(count)) {
        // The whole section is there: read it without the per-byte end test.
        const uint8_t *p = InBuf.data() + InPos;
        uint32_t sum = 0;
        uint8_t k = *p++;
        sum += k;
        for (uint32_t i = 0; i < count; i += SectionBlock) {
            const uint32_t n = std::min(SectionBlock, count - i);
            for (uint32_t j = 0; j < n; ++j) {
                const uint8_t raw = *p++;
                sum += raw;
                sink(i + j, static_cast<uint8_t>(raw ^ PrjMask[j] ^ k));
            }
            if (n == SectionBlock) {
                k = *p++;
                sum += k;
            }
        }
        InPos += SectionBytes(count);
        PrjSum += sum;
        return;
    }
    uint8_t k = 0;
    PrjGetByte(k);
    uint32_t j = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t raw;
        if (!PrjGetByte(raw))
            return;   // every further read would be past the end too
        sink(i, static_cast<uint8_t>(raw ^ PrjMask[j] ^ k));
        if (++j == SectionBlock) {
            j = 0;
            PrjGetByte(k);
        }
    }
}

// The values of the header that the shared state does not hold under the same name: the writer
// takes them from its arguments, the reader from what it has read so far.
struct THeaderArgs {
    uint8_t Version;
    uint8_t ProtocolByte;
    uint32_t FlashBytes;
};

// One field of the header from offset 6 to the mask table: its offset and width in bytes, and
// either a number (1, 2 or 4 bytes, little-endian) or a text (zero-padded, with its key). Value
// gives what the writer puts there and what a read starts from (a byte past the end of the file
// keeps it); Restore takes what was read (null: read and dropped). A field with neither Value nor
// Text is zero, skipped by the reader. Writer and reader both walk these rows.
struct THeaderField {
    uint16_t Offset;
    uint16_t Width;
    uint32_t (*Value)(const THeaderArgs &);
    void (*Restore)(uint32_t v);
    uint8_t Key = 0;
    std::string (*Text)() = nullptr;
    void (*RestoreText)(const std::string &text) = nullptr;
};

template <class T>
void Assign(T &field, uint32_t v)
{
    field = static_cast<T>(v);
}

constexpr THeaderField Zero(uint16_t offset, uint16_t width)
{
    return {offset, width, nullptr, nullptr};
}

constexpr uint16_t SignatureBytes = 6;

constexpr THeaderField HeaderRows[] = {
    {6, 1, [](const THeaderArgs &a) { return uint32_t{a.Version}; }, [](uint32_t v) { Assign(PrjVersion, v); }},
    {7, 1, [](const THeaderArgs &a) { return uint32_t{a.ProtocolByte}; },
     [](uint32_t v) { Assign(CurChip.ProtocolByte, v); }},
    {8, 16, nullptr, nullptr, tebrin::PrjTextKey, [] { return std::string("Tebrin200Zeq"); }},   // not checked
    {24, 20, nullptr, nullptr, tebrin::PrjTextKey, [] { return CurChip.ChipName; },
     [](const std::string &t) { CurChip.ChipName = t; }},
    {44, 48, nullptr, nullptr, tebrin::PrjTextKey, [] { return LoadedFileName; },
     [](const std::string &t) { LoadedFileName = t; }},
    Zero(92, 32),
    {124, 4, [](const THeaderArgs &) { return static_cast<uint32_t>(Sums.ChipAcc32); },
     [](uint32_t v) { Assign(Sums.ChipAcc32, v); }},
    {128, 4, [](const THeaderArgs &) { return static_cast<uint32_t>(Sums.ObjAcc32); },
     [](uint32_t v) { Assign(Sums.ObjAcc32, v); }},
    {132, 4, [](const THeaderArgs &) { return static_cast<uint32_t>(Sums.EepAcc32); },
     [](uint32_t v) { Assign(Sums.EepAcc32, v); }},
    Zero(136, 20),
    // The configuration block carries MaxCount back.
    {156, 4, [](const THeaderArgs &) { return static_cast<uint32_t>(Ctrl.MaxCount); }, nullptr},
    {160, 4, [](const THeaderArgs &) { return static_cast<uint32_t>(Sums.ObjStart); },
     [](uint32_t v) { Assign(Sums.ObjStart, v); }},
    {164, 4, [](const THeaderArgs &) { return Sums.ObjEnd; }, [](uint32_t v) { Assign(Sums.ObjEnd, v); }},
    Zero(168, 48),
    // The digest's text, unmasked.
    {216, 40, nullptr, nullptr, 0, [] { return std::string(Md5Text, strnlen(Md5Text, sizeof Md5Text)); },
     [](const std::string &t) { std::memcpy(Md5Text, t.data(), std::min(t.size(), sizeof Md5Text - 1)); }},
    Zero(256, 2),
    {258, 4, [](const THeaderArgs &a) { return a.FlashBytes; },
     [](uint32_t v) {
         PrjFlashBytes = v;
         CurChip.FlashSizeKB = static_cast<uint16_t>(v / 1024);
     }},
    {262, 2, [](const THeaderArgs &) { return uint32_t{CurChip.EepSize}; }, [](uint32_t v) { Assign(CurChip.EepSize, v); }},
    Zero(264, 16),
    {280, 4, [](const THeaderArgs &) { return CurChip.FlashStart; }, [](uint32_t v) { Assign(CurChip.FlashStart, v); }},
    {284, 4, [](const THeaderArgs &) { return CurChip.EepStart; }, [](uint32_t v) { Assign(CurChip.EepStart, v); }},
    Zero(288, 16),
    {304, 1, [](const THeaderArgs &) { return uint32_t{Ctrl.ProjectFlags}; },
     [](uint32_t v) { Assign(Ctrl.ProjectFlags, v); }},
    Zero(305, 1),
    // The 16-bit checksums widened to 32 bits; their low 16 bits come back.
    {306, 4, [](const THeaderArgs &) { return uint32_t{Sums.ChipAccSum}; }, [](uint32_t v) { Assign(Sums.ChipAccSum, v); }},
    {310, 4, [](const THeaderArgs &) { return uint32_t{Sums.ChipCrcSum}; }, [](uint32_t v) { Assign(Sums.ChipCrcSum, v); }},
    {314, 4, [](const THeaderArgs &) { return uint32_t{Sums.EepAccSum}; }, [](uint32_t v) { Assign(Sums.EepAccSum, v); }},
    {318, 4, [](const THeaderArgs &) { return uint32_t{Sums.EepCrcSum}; }, [](uint32_t v) { Assign(Sums.EepCrcSum, v); }},
    {322, 2, [](const THeaderArgs &) { return uint32_t{Sn.SnGain}; }, [](uint32_t v) { Assign(Sn.SnGain, v); }},
    {324, 4, [](const THeaderArgs &) { return static_cast<uint32_t>(Sn.SnValue); }, [](uint32_t v) { Assign(Sn.SnValue, v); }},
    Zero(328, 26),
};

// The rows follow each other without a gap from the signature to the mask table.
constexpr bool HeaderRowsAreWhole()
{
    uint32_t at = SignatureBytes;
    for (const THeaderField &f : HeaderRows) {
        if (f.Offset != at)
            return false;
        if (f.Value && f.Width != 1 && f.Width != 2 && f.Width != 4)
            return false;
        at += f.Width;
    }
    return at == tebrin::PrjMaskOffset;
}
static_assert(HeaderRowsAreWhole(), "the project header's rows must cover offsets 6 to the mask table");

void PutHeader(const THeaderArgs &args)
{
    for (const THeaderField &f : HeaderRows) {
        if (f.Text)
            PrjPutStr(f.Text(), f.Width, f.Key);
        else if (!f.Value)
            PrjPutFill(f.Width, 0);
        else if (f.Width == 1)
            PrjPutByte(static_cast<uint8_t>(f.Value(args)));
        else if (f.Width == 2)
            PrjPutWord(static_cast<uint16_t>(f.Value(args)));
        else
            PrjPutDWord(f.Value(args));
    }
}

void GetHeader(const THeaderArgs &args)
{
    for (const THeaderField &f : HeaderRows) {
        if (f.Text) {
            const std::string text = PrjGetStr(f.Width, f.Key);
            if (f.RestoreText)
                f.RestoreText(text);
            continue;
        }
        if (!f.Value || !f.Restore) {
            PrjSkip(f.Width);
            continue;
        }
        uint32_t v = f.Value(args);
        if (f.Width == 1) {
            auto b = static_cast<uint8_t>(v);
            PrjGetByte(b);
            v = b;
        } else if (f.Width == 2) {
            auto w = static_cast<uint16_t>(v);
            PrjGetWord(w);
            v = w;
        } else {
            PrjGetDWord(v);
        }
        f.Restore(v);
    }
}

} // namespace

const char *ProjectResultText(uint8_t result)
{
    switch (result) {
    case tebrin::prjOk:
        return "Project File Open Success!";
    case tebrin::prjBadSignature:
        return "Not Valid Zorvik Project File!";
    default:
        return "Project File Data Has Been Corrupted!";
    }
}

// ---------------------------------------------------------------------------------------------
// Byte operations

void PrjPutByte(uint8_t b)
{
    OutBuf.push_back(b);
    PrjSum += b;
}

void PrjPutWord(uint16_t w)
{
    PrjPutByte(static_cast<uint8_t>(w));
    PrjPutByte(static_cast<uint8_t>(w >> 8));
}

void PrjPutDWord(uint32_t d)
{
    PrjPutWord(static_cast<uint16_t>(d));
    PrjPutWord(static_cast<uint16_t>(d >> 16));
}

void PrjPutFill(uint32_t n, uint8_t b)
{
    for (uint32_t i = 0; i < n; ++i)
        PrjPutByte(b);
}

void PrjPutRandom(uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        PrjPutByte(static_cast<uint8_t>(Random(255)));
}

void PrjPutStr(const std::string &text, uint32_t width, uint8_t key)
{
    const size_t n = width == 0 ? text.size() : std::min<size_t>(text.size(), width);
    for (size_t i = 0; i < n; ++i)
        PrjPutByte(static_cast<uint8_t>(static_cast<uint8_t>(text[i]) ^ key));
    if (width > n)
        PrjPutFill(width - static_cast<uint32_t>(n), 0);
}

bool PrjGetByte(uint8_t &b)
{
    if (InPos >= InBuf.size()) {
        InPastEnd = true;
        return false;
    }
    b = InBuf[InPos++];
    PrjSum += b;
    return true;
}

void PrjGetWord(uint16_t &w)
{
    uint8_t lo = static_cast<uint8_t>(w), hi = static_cast<uint8_t>(w >> 8);
    PrjGetByte(lo);
    PrjGetByte(hi);
    w = static_cast<uint16_t>(lo | (hi << 8));
}

void PrjGetDWord(uint32_t &d)
{
    uint16_t lo = static_cast<uint16_t>(d), hi = static_cast<uint16_t>(d >> 16);
    PrjGetWord(lo);
    PrjGetWord(hi);
    d = static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16);
}

std::string PrjGetStr(uint32_t width, uint8_t key)
{
    std::string raw(width, '\0');
    for (uint32_t i = 0; i < width; ++i) {
        uint8_t b = 0;
        PrjGetByte(b);
        raw[i] = static_cast<char>(b ? b ^ key : 0);
    }
    return raw.substr(0, raw.find('\0'));
}

void PrjSkip(uint32_t n)
{
    uint8_t b = 0;
    for (uint32_t i = 0; i < n; ++i)
        PrjGetByte(b);
}

// ---------------------------------------------------------------------------------------------
// Writer

void WriteProjectFile(const std::string &path, uint8_t protocolByte)
{
    using namespace tebrin;
    // The images bound what can be stored: a size beyond them would have the reader refuse the file.
    const uint32_t flashBytes = std::min<uint32_t>(uint32_t(CurChip.FlashSizeKB) * 1024u, FlashImageSize);
    const uint32_t eepBytes = std::min<uint32_t>(CurChip.EepDataLen, EepImageSize);

    OutBuf.clear();
    OutBuf.reserve(MaxUsefulFileBytes + PrjTailBytes);
    PrjSum = 0;
    for (uint8_t &m : PrjMask)
        m = static_cast<uint8_t>(Random(255));

    PrjPutStr("Zorvik", 0, 0);
    PutHeader({PrjVersionWritten, protocolByte, flashBytes});

    for (uint32_t i = 0; i < PrjMaskStored; ++i)
        PrjPutByte(PrjMask[i]);

    PutTag("CFG", PrjCfgKey);
    const auto cfgKey = static_cast<uint8_t>(Random(255));
    PrjPutByte(cfgKey);
    BuildConfigBlock(0);
    // The block is 512 bytes; the rest of the 1024-byte record is stored as zeros, so no
    // leftover packet bytes end up in the file.
    uint8_t cfg[1024] = {};
    std::memcpy(cfg, Channels[0].PacketBuf + 8, 512);
    for (uint32_t i = 0; i < 1024; ++i)
        PrjPutByte(static_cast<uint8_t>(cfg[i] ^ PrjMask[i] ^ cfgKey));

    PutTag("MFM", PrjFlashKey);
    // Image indexes are chip addresses masked to 22 bits; a range that does not wrap at the
    // image's end is taken straight.
    const uint32_t base = (CurChip.FlashStart & ~0xFu) & FlashAddrMask;
    if (base + flashBytes <= FlashImageSize)
        PutSection(flashBytes, [p = FlashImage + base](uint32_t i) { return p[i]; });
    else
        PutSection(flashBytes, [base](uint32_t i) { return FlashImage[(base + i) & FlashAddrMask]; });

    PutTag("EEP", PrjEepKey);
    PrjPutDWord(eepBytes);
    if (eepBytes > 0)
        PutSection(eepBytes, [](uint32_t i) { return EepImage[i]; });

    const uint32_t sum = PrjSum;
    for (int i = 0; i < 4; ++i)
        OutBuf.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    PrjPutRandom(PrjTailBytes);

    SaveOutput(path);

    const std::string text = "Created Project File : " + path;
    Ui().ShowMessage(text);
    AddLogLine(text);
}

// ---------------------------------------------------------------------------------------------
// Reader

uint8_t ReadProjectFile(const std::string &path)
{
    using namespace tebrin;
    LoadInput(path);
    uint8_t result = prjOk;
    PrjSum = 0;
    PrjVersion = 0;
    PrjFlashBytes = 0;
    std::memset(Md5Text, 0, sizeof Md5Text);

    uint8_t sig[6] = {};
    for (uint8_t &b : sig)
        PrjGetByte(b);
    if (std::memcmp(sig, "Zorvik", 6) != 0) {
        result = prjBadSignature;
    } else {
        // A byte past the end of the file leaves what the reader started from: the version and
        // flash count as reset above, the protocol byte as it was.
        GetHeader({PrjVersion, CurChip.ProtocolByte, PrjFlashBytes});
        for (uint32_t i = 0; i < PrjMaskStored; ++i)
            PrjGetByte(PrjMask[i]);

        if (GetTag("CFG", PrjCfgKey)) {
            uint8_t k = 0;
            PrjGetByte(k);
            for (uint32_t i = 0; i < 1024; ++i) {
                uint8_t raw = static_cast<uint8_t>(ChipRecord[i] ^ PrjMask[i] ^ k);
                PrjGetByte(raw);
                ChipRecord[i] = static_cast<uint8_t>(raw ^ PrjMask[i] ^ k);
            }
        } else {
            result = prjNoCfg;
        }

        // A section longer than its image is refused before any of its bytes is stored; what
        // follows it cannot be found, so the reading ends there.
        bool refused = false;
        if (GetTag("MFM", PrjFlashKey)) {
            if (PrjFlashBytes > FlashImageSize) {
                result = prjNoFlash;
                refused = true;
            } else {
                const uint32_t base = (CurChip.FlashStart & ~0xFu) & FlashAddrMask;
                if (base + PrjFlashBytes <= FlashImageSize)
                    GetSection(PrjFlashBytes, [p = FlashImage + base](uint32_t i, uint8_t b) { p[i] = b; });
                else
                    GetSection(PrjFlashBytes,
                               [base](uint32_t i, uint8_t b) { FlashImage[(base + i) & FlashAddrMask] = b; });
            }
        } else {
            result = prjNoFlash;
        }

        if (!refused) {
            if (GetTag("EEP", PrjEepKey)) {
                // A length cut short by the file's end is taken from this file's bytes alone, not
                // completed by the last project's.
                uint32_t len = 0;
                if (PrjVersion == 1) {
                    uint16_t w = static_cast<uint16_t>(len);
                    PrjGetWord(w);
                    len = w;
                } else {
                    PrjGetDWord(len);
                }
                if (len > EepImageSize) {
                    result = prjNoEep;
                    refused = true;
                } else {
                    CurChip.EepDataLen = len;
                    if (len > 0)
                        GetSection(len, [](uint32_t i, uint8_t b) { EepImage[i] = b; });
                }
            } else {
                result = prjNoEep;
            }
        }

        if (!refused) {
            uint32_t stored = 0;
            const bool sumMissing = InBuf.size() - InPos < 4;
            for (int i = 0; i < 4 && InPos < InBuf.size(); ++i)
                stored |= static_cast<uint32_t>(InBuf[InPos++]) << (8 * i);
            // A file that ended early fails the check even if the bytes it kept add up.
            if (result == prjOk && (stored != PrjSum || InPastEnd || sumMissing))
                result = prjBadSum;
        }
    }

    InBuf.clear();
    InBuf.shrink_to_fit();
    const std::string text = ProjectResultText(result);
    AddLogLine(text);
    if (!CommandLineMode)
        Ui().ShowMessage(text);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Chip record

void DecodeChipRecord()
{
    RestoreJobHeader(ChipRecord + 4);   // the job header inside the block
    RestoreConfigSerialFields(ChipRecord);

    CurChip.FlashEnd = CurChip.FlashStart + uint32_t(CurChip.FlashSizeKB) * 1024u - 1u;
    const uint32_t eepBytes = EepSizeBytes(CurChip.EepSize);
    // A part without EEPROM keeps both ends at the start (0xFFFFFFFF), as the chip choice
    // leaves them.
    CurChip.EepEnd = eepBytes ? CurChip.EepStart + eepBytes - 1u : CurChip.EepStart;
    // Block transfers start at the row of FlashBase; the chip change of a project load does not
    // run the family's range set-up, so it is derived here from the restored start.
    CurChip.FlashBase = CurChip.FlashStart & tebrin::FlashAddrMask;
}
