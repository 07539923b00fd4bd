// The two-pass load of a text object file, as the main window runs it, for a few parts whose
// address mapping differs, judged against a small decoder of its own.
//
// The decoder follows the object-file rules line by line: the hex pairs as the reader converts
// them (no validation), the record types, the checksum, the segment and linear bases, the
// address mapping of the paged MC9S08 and S12Z parts, the store-or-flag rule, the refusal of
// records that would pass 0xFFFFFFFF, and the line-error box (answered OK and Abort in turn).
// It gives the bytes each pass must store, the sum, the lowest and highest addresses and
// whether EEPROM data were seen. A line too short for what its header says is the reader's own
// choice; from such a line on, the input is only run, not judged.
//
// Each image lives in its own mapping. While a judged pass runs, only the pages it is expected
// to write are writable, so a store anywhere else faults where it happens; afterwards the
// written pages must hold exactly the expected bytes on the fill value.
#pragma once

#include "fuzz/fuzz_support.h"

#include "data/object_files.h"
#include "state/defin_zeq.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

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

inline constexpr uint8_t ImageFill = 0xFF;

// ---------------------------------------------------------------------------------------------
// The decoder.

enum class TLine { Ok, Error, Unknown };

struct TStore {
    uint32_t offset;
    uint8_t value;
};

struct TPassModel {
    bool known = true;
    std::vector<TStore> stores;   // in the order they happen
    uint32_t sum = 0, lowest = 0, highest = 0;
    uint8_t eepInFile = 0;
    unsigned boxes = 0;   // error boxes shown so far in this input
};

inline uint8_t Digit(uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<uint8_t>(c - 55);
    if (c >= 'a' && c <= 'z')
        return static_cast<uint8_t>(c - 87);
    return static_cast<uint8_t>(c - 48);
}

inline uint8_t PairAt(std::string_view s, size_t i)
{
    return static_cast<uint8_t>(Digit(static_cast<uint8_t>(s[i])) * 16 + Digit(static_cast<uint8_t>(s[i + 1])));
}

class TLoadModel {
public:
    TLoadModel(const TPartCase &part, uint32_t base, size_t imageSize, TPassModel &out)
        : Part(part), Base(base), ImageSize(imageSize), Out(out)
    {
    }

    // Image offset of a record's first byte (before the store rule): the family's remapping.
    uint32_t Map(uint32_t offset) const
    {
        if (Part.family == 0xE0 && Part.flashKB > 32) {
            for (uint32_t page = 7; page >= 1; --page)
                if (offset >= 0x8000 + page * 0x10000)
                    return page * 0x4000 + (offset & 0x3FFF);
            if (offset >= 0x8000 && offset <= 0xBFFF)
                return offset & 0x3FFF;
            return offset;
        }
        if (Part.family == 0xE8)
            return offset & 0x3FFFFF;
        return offset;
    }

    // One data byte at a 64-bit offset: stored, flagged as EEPROM data, or (past 32 bits, or
    // past the image) left out.
    void Store(uint64_t at, uint8_t b)
    {
        Out.sum += b;
        if (at > 0xFFFFFFFFu)
            return;
        const bool store = Part.family == 0xE8 ? at >= Part.eepStart : at <= 0x1FFFFF;
        if (!store) {
            Out.eepInFile = 1;
            return;
        }
        if (at < ImageSize)
            Out.stores.push_back({static_cast<uint32_t>(at), b});
    }

    TLine HexLine(std::string_view l)
    {
        if (l[0] != ':')
            return TLine::Error;
        if (l.size() < 9)
            return TLine::Unknown;
        const uint8_t n = PairAt(l, 1), ah = PairAt(l, 3), al = PairAt(l, 5), type = PairAt(l, 7);
        uint8_t check = static_cast<uint8_t>(n + ah + al + type);
        if (n == 0)
            return TLine::Ok;
        const uint32_t field = ah * 256u + al;
        if (type == 2 || type == 4) {
            if (field != 0)
                return TLine::Error;
            if (l.size() < 15)
                return TLine::Unknown;
            const uint8_t vh = PairAt(l, 9), vl = PairAt(l, 11);
            (type == 2 ? Segment : Linear) = (vh * 256u + vl) * (type == 2 ? 16u : 65536u);
            check = static_cast<uint8_t>(check + vh + vl + PairAt(l, 13));
            return check == 0 ? TLine::Ok : TLine::Error;
        }
        if (type == 1 || type == 3 || type == 5)
            return TLine::Ok;
        if (type != 0)
            return TLine::Error;
        if (l.size() < 11u + 2u * n)
            return TLine::Unknown;
        const uint64_t addr = uint64_t{Linear} + Segment + field;
        if (addr + n - 1 > 0xFFFFFFFFu)
            return TLine::Error;
        Lo = std::min<uint64_t>(Lo, addr);
        Hi = std::max<uint64_t>(Hi, addr + n - 1);
        const uint64_t offset = addr >= Base ? Map(static_cast<uint32_t>(addr - Base)) : 0;
        for (unsigned i = 0; i < n; ++i) {
            const uint8_t b = PairAt(l, 9 + 2 * i);
            check = static_cast<uint8_t>(check + b);
            if (addr >= Base)
                Store(offset + i, b);
            else
                Out.sum += b;
        }
        check = static_cast<uint8_t>(check + PairAt(l, 9 + 2 * n));
        return check == 0 ? TLine::Ok : TLine::Error;
    }

    TLine SrecLine(std::string_view l)
    {
        if (l[0] != 'S')
            return TLine::Error;
        unsigned addrBytes;
        switch (l[1]) {
        case '0': case '5': case '7': case '8': case '9': return TLine::Ok;
        case '1': addrBytes = 2; break;
        case '2': addrBytes = 3; break;
        case '3': addrBytes = 4; break;
        default: return TLine::Error;
        }
        if (l.size() < 4)
            return TLine::Unknown;
        const uint8_t c = PairAt(l, 2);
        if (c < addrBytes + 1 || l.size() < 4u + 2u * c)
            return TLine::Unknown;
        uint8_t check = c;
        uint32_t addr = 0;
        for (unsigned i = 0; i < addrBytes; ++i) {
            const uint8_t b = PairAt(l, 4 + 2 * i);
            addr = addr << 8 | b;
            check = static_cast<uint8_t>(check + b);
        }
        const unsigned d = c - addrBytes - 1;
        const int64_t last = int64_t{addr} + d - 1;   // one below the address without data
        if (last > 0xFFFFFFFF)
            return TLine::Error;
        Lo = std::min<uint64_t>(Lo, addr);
        if (last >= 0)
            Hi = std::max<uint64_t>(Hi, static_cast<uint64_t>(last));
        const uint64_t offset = Map(addr - Base);   // 32-bit difference: below the base wraps
        size_t ci = 4 + 2 * addrBytes;
        for (unsigned i = 0; i < d; ++i, ci += 2) {
            const uint8_t b = PairAt(l, ci);
            check = static_cast<uint8_t>(check + b);
            Store(offset + i, b);
        }
        check = static_cast<uint8_t>(check + PairAt(l, ci));
        return check == 0xFF ? TLine::Ok : TLine::Error;
    }

    // The whole file, as the reader goes through it; lowest and highest are the caller's.
    void Run(std::string_view text, bool hex, uint32_t &lowest, uint32_t &highest)
    {
        Out.eepInFile = 0;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t eol = pos;
            while (eol < text.size() && text[eol] != '\n' && text[eol] != '\r')
                ++eol;
            const std::string_view line = text.substr(pos, eol - pos);
            pos = eol + 1;
            if (eol < text.size() && text[eol] == '\r' && pos < text.size() && text[pos] == '\n')
                ++pos;
            if (line.size() < 3)
                continue;
            const TLine r = hex ? HexLine(line) : SrecLine(line);
            if (r == TLine::Unknown) {
                Out.known = false;
                return;
            }
            if (r == TLine::Error && ++Out.boxes % 2 == 0)
                break;   // the box was answered Abort
            lowest = static_cast<uint32_t>(Lo);
            highest = static_cast<uint32_t>(Hi);
        }
    }

private:
    const TPartCase &Part;
    uint32_t Base;
    size_t ImageSize;
    TPassModel &Out;
    uint32_t Segment = 0, Linear = 0;
    uint64_t Lo = 0xFFFFFFFF, Hi = 0;
};

// ---------------------------------------------------------------------------------------------
// The images.

class TTrackedImage {
public:
    explicit TTrackedImage(size_t size) : Size(size), Page(static_cast<size_t>(::sysconf(_SC_PAGESIZE)))
    {
        FUZZ_CHECK(size % Page == 0);
        void *m = ::mmap(nullptr, size + 2 * Page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FUZZ_CHECK(m != MAP_FAILED);
        Data = static_cast<uint8_t *>(m) + Page;
        Protect(0, Size, PROT_READ | PROT_WRITE);
        std::memset(Data, ImageFill, Size);
        Protect(0, Size, PROT_READ);
    }

    std::span<uint8_t> Span() { return {Data, Size}; }

    // Before a pass that is not judged: everything writable, to be cleaned before the next judged
    // pass.
    void OpenAll()
    {
        if (!Dirty)
            Protect(0, Size, PROT_READ | PROT_WRITE);
        Dirty = true;
    }

    // Before a judged pass: the image holds the fill value and only the pages of the expected
    // stores are writable (the image rests read-only).
    void Arm(const std::vector<TStore> &stores)
    {
        if (Dirty) {
            std::memset(Data, ImageFill, Size);
            Protect(0, Size, PROT_READ);
            Dirty = false;
        }
        Pages.clear();
        for (const TStore &s : stores)
            Pages.push_back(s.offset / Page);
        std::sort(Pages.begin(), Pages.end());
        Pages.erase(std::unique(Pages.begin(), Pages.end()), Pages.end());
        ProtectPages(PROT_READ | PROT_WRITE);
    }

    // After a judged pass: the armed pages hold the expected stores (the last store to an offset
    // wins) on the fill value and nothing else; they are filled and closed again.
    FUZZ_UNCOVERED void CheckAndClean(std::vector<TStore> stores)
    {
        std::stable_sort(stores.begin(), stores.end(),
                         [this](const TStore &a, const TStore &b) { return a.offset / Page < b.offset / Page; });
        std::vector<uint8_t> want(Page);
        auto s = stores.begin();
        for (size_t p : Pages) {
            std::fill(want.begin(), want.end(), ImageFill);
            for (; s != stores.end() && s->offset / Page == p; ++s)
                want[s->offset % Page] = s->value;
            FUZZ_CHECK(std::memcmp(Data + p * Page, want.data(), Page) == 0);
            std::memset(Data + p * Page, ImageFill, Page);
        }
        ProtectPages(PROT_READ);
    }

private:
    void Protect(size_t from, size_t bytes, int prot) { FUZZ_CHECK(::mprotect(Data + from, bytes, prot) == 0); }
    void ProtectPages(int prot)
    {
        for (size_t i = 0; i < Pages.size();) {
            size_t j = i + 1;
            while (j < Pages.size() && Pages[j] == Pages[j - 1] + 1)
                ++j;
            Protect(Pages[i] * Page, (j - i) * Page, prot);
            i = j;
        }
    }

    size_t Size;
    size_t Page;
    uint8_t *Data = nullptr;
    bool Dirty = false;
    std::vector<size_t> Pages;
};

// ---------------------------------------------------------------------------------------------

inline void RunTwoPassLoad(TTextReader reader, bool hex, const uint8_t *data, size_t size)
{
    static TScratchFile file;
    static TTrackedImage flash(tebrin::FlashImageSize);
    static TTrackedImage eep(tebrin::EepImageSize);
    QuietUi();
    file.Write(data, size);
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    bool judged = true;   // false from the first line the decoder cannot judge on
    unsigned boxes = 0;
    for (const TPartCase &pc : PartCases) {
        CurChip.ChipFamily = pc.family;
        CurChip.FlashSizeKB = pc.flashKB;
        CurChip.EepStart = pc.eepStart;
        uint32_t lowest = 0, highest = 0, sum = 0;
        uint32_t wantLowest = 0, wantHighest = 0;
        bool eepPass = true;
        for (int pass = 0; pass < 2 && eepPass; ++pass) {
            TTrackedImage &image = pass == 0 ? flash : eep;
            const uint32_t base = pass == 0 ? 0 : pc.eepStart;
            TPassModel want;
            want.sum = sum;
            want.boxes = boxes;
            if (judged) {
                TLoadModel(pc, base, image.Span().size(), want).Run(text, hex, wantLowest, wantHighest);
                judged = want.known;
            }
            if (judged)
                image.Arm(want.stores);
            else
                image.OpenAll();
            reader(file.Path(), base, image.Span(), lowest, highest, sum);
            FUZZ_CHECK(Sums.EepInFile <= 1);
            if (judged) {
                FUZZ_CHECK(sum == want.sum);
                FUZZ_CHECK(lowest == wantLowest && highest == wantHighest);
                FUZZ_CHECK(Sums.EepInFile == want.eepInFile);
                image.CheckAndClean(want.stores);
                boxes = want.boxes;
            }
            eepPass = Sums.EepInFile != 0;
        }
    }
}

} // namespace fuzz
