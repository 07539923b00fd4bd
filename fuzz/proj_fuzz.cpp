// Project files. An input that begins with the signature "Zorvik" is read as a project file
// (any content); its chip record is decoded whatever the result, since a file with a good sum can
// carry any record. Any other input makes up a project of its own: a small flash range anywhere
// in the 22-bit image (also across its end), an EEPROM data length, the text fields and figures,
// and the image bytes, all from the input.
//
// Either way the state is then written out, and the file is judged twice: by a decoder of the
// layout written here (offsets, text key, tags, mask table and key bytes, zero gaps, sum, tail),
// and by reading it back, which must restore every field and the flash range and EEPROM data
// byte for byte.
#include "fuzz/fuzz_support.h"

#include "data/project_file.h"
#include "state/defin_zeq.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace tebrin;

namespace {

struct TCursor {
    const uint8_t *p;
    size_t left;
    uint8_t Byte()
    {
        if (!left)
            return 0;
        --left;
        return *p++;
    }
    uint32_t DWord()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return v;
    }
    std::string Text(size_t most)
    {
        const size_t n = std::min<size_t>(Byte() % (most + 1), left);
        std::string s(reinterpret_cast<const char *>(p), n);
        p += n;
        left -= n;
        return s;
    }
};

// A project made up from the input.
FUZZ_UNCOVERED void MakeUpProject(const uint8_t *data, size_t size)
{
    TCursor in{data, size};
    CurChip.FlashSizeKB = in.Byte() % 17;
    CurChip.FlashStart = in.DWord();
    CurChip.EepDataLen = static_cast<uint16_t>(in.DWord()) % 4097;
    CurChip.EepSize = static_cast<uint16_t>(in.DWord());
    CurChip.EepStart = in.DWord();
    CurChip.ChipName = in.Text(24);
    LoadedFileName = in.Text(52);
    std::memset(Md5Text, 0, sizeof Md5Text);
    const std::string md5 = in.Text(44);
    std::memcpy(Md5Text, md5.data(), md5.size());
    Sums.ChipAcc32 = static_cast<int32_t>(in.DWord());
    Sums.ObjAcc32 = static_cast<int32_t>(in.DWord());
    Sums.EepAcc32 = static_cast<int32_t>(in.DWord());
    Sums.ObjStart = static_cast<int32_t>(in.DWord());
    Sums.ObjEnd = in.DWord();
    Sums.ChipAccSum = static_cast<uint16_t>(in.DWord());
    Sums.ChipCrcSum = static_cast<uint16_t>(in.DWord());
    Sums.EepAccSum = static_cast<uint16_t>(in.DWord());
    Sums.EepCrcSum = static_cast<uint16_t>(in.DWord());
    Ctrl.ProjectFlags = in.Byte();
    Ctrl.MaxCount = static_cast<int32_t>(in.DWord());
    Sn.SnGain = static_cast<uint16_t>(in.DWord());
    Sn.SnValue = static_cast<int32_t>(in.DWord());
    // The image bytes: the rest of the input over and over, each round shifted.
    const uint8_t *rest = in.p;
    const size_t n = in.left;
    auto byte = [&](uint32_t i) { return n ? static_cast<uint8_t>(rest[i % n] + i / n) : static_cast<uint8_t>(i); };
    const uint32_t base = (CurChip.FlashStart & ~0xFu) & 0x3FFFFF;
    for (uint32_t i = 0; i < CurChip.FlashSizeKB * 1024u; ++i)
        FlashImage[(base + i) & 0x3FFFFF] = byte(i);
    for (uint32_t i = 0; i < CurChip.EepDataLen; ++i)
        EepImage[i] = byte(i ^ 0x5A5A);
}

// ---------------------------------------------------------------------------------------------
// The layout, written out again.

uint32_t Le(const std::vector<uint8_t> &f, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(f[at + i]) << (8 * i);
    return v;
}

bool Zero(const std::vector<uint8_t> &f, size_t from, size_t to)
{
    return std::all_of(f.begin() + static_cast<long>(from), f.begin() + static_cast<long>(to),
                       [](uint8_t b) { return b == 0; });
}

// A text field as written: at most width characters, each XOR the text key, then zeros.
bool TextField(const std::vector<uint8_t> &f, size_t at, size_t width, const std::string &text)
{
    for (size_t i = 0; i < width; ++i) {
        const uint8_t want = i < text.size() ? static_cast<uint8_t>(text[i] ^ PrjTextKey) : 0;
        if (f[at + i] != want)
            return false;
    }
    return true;
}

// A data section from at: a key byte, then the bytes masked with the table and the key, with a
// fresh key byte after every 1024th (not in the CFG section, which is one block). Returns the
// position after it.
FUZZ_UNCOVERED size_t CheckSection(const std::vector<uint8_t> &f, size_t at, const std::vector<uint8_t> &want, bool rekey = true)
{
    const uint8_t *mask = f.data() + 354;
    uint8_t key = f[at++];
    FUZZ_CHECK(key < 255);
    for (size_t i = 0; i < want.size(); ++i) {
        FUZZ_CHECK(static_cast<uint8_t>(f[at++] ^ mask[i % 1024] ^ key) == want[i]);
        if (rekey && i % 1024 == 1023) {
            key = f[at++];
            FUZZ_CHECK(key < 255);
        }
    }
    return at;
}

struct TExpected {
    std::string chipName, fileName, md5;
    uint32_t flashStart, eepStart, chipAcc32, objAcc32, eepAcc32, objStart, objEnd, maxCount;
    uint32_t snValue;
    uint16_t eepSize, sums[4], snGain;
    uint8_t flags;
    std::vector<uint8_t> flash, eep, cfg;
};

FUZZ_UNCOVERED TExpected Expect()
{
    TExpected e;
    e.chipName = CurChip.ChipName;
    e.fileName = LoadedFileName;
    e.md5.assign(Md5Text, strnlen(Md5Text, sizeof Md5Text));
    e.flashStart = CurChip.FlashStart;
    e.eepStart = CurChip.EepStart;
    e.chipAcc32 = static_cast<uint32_t>(Sums.ChipAcc32);
    e.objAcc32 = static_cast<uint32_t>(Sums.ObjAcc32);
    e.eepAcc32 = static_cast<uint32_t>(Sums.EepAcc32);
    e.objStart = static_cast<uint32_t>(Sums.ObjStart);
    e.objEnd = Sums.ObjEnd;
    e.maxCount = static_cast<uint32_t>(Ctrl.MaxCount);
    e.snValue = static_cast<uint32_t>(Sn.SnValue);
    e.eepSize = CurChip.EepSize;
    e.sums[0] = Sums.ChipAccSum;
    e.sums[1] = Sums.ChipCrcSum;
    e.sums[2] = Sums.EepAccSum;
    e.sums[3] = Sums.EepCrcSum;
    e.snGain = Sn.SnGain;
    e.flags = Ctrl.ProjectFlags;
    const uint32_t base = (CurChip.FlashStart & ~0xFu) & 0x3FFFFF;
    for (uint32_t i = 0; i < CurChip.FlashSizeKB * 1024u; ++i)
        e.flash.push_back(FlashImage[(base + i) & 0x3FFFFF]);
    e.eep.assign(EepImage, EepImage + CurChip.EepDataLen);
    return e;
}

FUZZ_UNCOVERED void CheckLayout(const std::vector<uint8_t> &f, const TExpected &e)
{
    const size_t flashSection = 1 + e.flash.size() + e.flash.size() / 1024;
    const size_t eepSection = e.eep.empty() ? 0 : 1 + e.eep.size() + e.eep.size() / 1024;
    const size_t sumAt = 3434 + flashSection + 3 + 4 + eepSection;
    FUZZ_CHECK(f.size() == sumAt + 4 + 256);
    FUZZ_CHECK(std::memcmp(f.data(), "Zorvik", 6) == 0 && f[6] == 2 && f[7] == 0x16);
    FUZZ_CHECK(TextField(f, 8, 16, "Tebrin200Zeq"));
    FUZZ_CHECK(TextField(f, 24, 20, e.chipName) && TextField(f, 44, 48, e.fileName));
    FUZZ_CHECK(Zero(f, 92, 124) && Zero(f, 136, 156) && Zero(f, 168, 216) && Zero(f, 256, 258));
    FUZZ_CHECK(Zero(f, 264, 280) && Zero(f, 288, 304) && f[305] == 0 && Zero(f, 328, 354));
    FUZZ_CHECK(Le(f, 124, 4) == e.chipAcc32 && Le(f, 128, 4) == e.objAcc32 && Le(f, 132, 4) == e.eepAcc32);
    FUZZ_CHECK(Le(f, 156, 4) == e.maxCount && Le(f, 160, 4) == e.objStart && Le(f, 164, 4) == e.objEnd);
    const std::string md5 = e.md5.substr(0, 40);
    FUZZ_CHECK(std::equal(md5.begin(), md5.end(), f.begin() + 216,
                          [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; }) &&
               Zero(f, 216 + md5.size(), 256));
    FUZZ_CHECK(Le(f, 258, 4) == e.flash.size() && Le(f, 262, 2) == e.eepSize);
    FUZZ_CHECK(Le(f, 280, 4) == e.flashStart && Le(f, 284, 4) == e.eepStart && f[304] == e.flags);
    for (int i = 0; i < 4; ++i)
        FUZZ_CHECK(Le(f, 306 + 4 * i, 4) == e.sums[i]);
    FUZZ_CHECK(Le(f, 322, 2) == e.snGain && Le(f, 324, 4) == e.snValue);
    FUZZ_CHECK(std::all_of(f.begin() + 354, f.begin() + 2403, [](uint8_t b) { return b < 255; }));

    auto tag = [&](size_t at, const char *name, uint8_t key) {
        for (int i = 0; i < 3; ++i)
            FUZZ_CHECK(f[at + i] == static_cast<uint8_t>(name[i] ^ key));
    };
    tag(2403, "CFG", 0x6A);
    FUZZ_CHECK(CheckSection(f, 2406, e.cfg, false) == 3431);
    tag(3431, "MFM", 0xE7);
    size_t at = CheckSection(f, 3434, e.flash);
    FUZZ_CHECK(at == 3434 + flashSection);
    tag(at, "EEP", 0x9E);
    FUZZ_CHECK(Le(f, at + 3, 4) == e.eep.size());
    at += 7;
    if (!e.eep.empty())
        at = CheckSection(f, at, e.eep);
    FUZZ_CHECK(at == sumAt);
    uint32_t sum = 0;
    for (size_t i = 0; i < sumAt; ++i)
        sum += f[i];
    FUZZ_CHECK(Le(f, sumAt, 4) == sum);
    FUZZ_CHECK(std::all_of(f.begin() + static_cast<long>(sumAt) + 4, f.end(), [](uint8_t b) { return b < 255; }));
}

// Every field and byte the file holds comes back, over a state that differs in all of them.
FUZZ_UNCOVERED void CheckReadBack(const std::string &path, const TExpected &e)
{
    const uint32_t base = (e.flashStart & ~0xFu) & 0x3FFFFF;
    for (uint32_t i = 0; i < e.flash.size(); ++i)
        FlashImage[(base + i) & 0x3FFFFF] ^= 0x5A;
    for (uint32_t i = 0; i < e.eep.size(); ++i)
        EepImage[i] ^= 0x5A;
    std::memset(ChipRecord, 0x5A, 1024);
    CurChip = TCurrentChip{};
    CurChip.ChipName = "stale";
    LoadedFileName = "stale";
    Sums = TChecksums{};
    std::memset(Md5Text, 'x', sizeof Md5Text);

    FUZZ_CHECK(ReadProjectFile(path) == prjOk);
    // A text ends at its width, and at a character that is stored as zero (the key itself) or a
    // zero byte.
    auto clip = [](const std::string &s, size_t width) {
        std::string t = s.substr(0, std::min(width, s.size()));
        return t.substr(0, t.find_first_of(std::string("\0\xD3", 2)));
    };
    FUZZ_CHECK(CurChip.ChipName == clip(e.chipName, 20) && LoadedFileName == clip(e.fileName, 48));
    const std::string md5 = e.md5.substr(0, 40);
    FUZZ_CHECK(std::string(Md5Text, strnlen(Md5Text, sizeof Md5Text)) == md5);
    FUZZ_CHECK(PrjVersion == 2 && CurChip.ProtocolByte == 0x16);
    FUZZ_CHECK(CurChip.FlashSizeKB == e.flash.size() / 1024 && CurChip.EepDataLen == e.eep.size());
    FUZZ_CHECK(CurChip.FlashStart == e.flashStart && CurChip.EepStart == e.eepStart && CurChip.EepSize == e.eepSize);
    FUZZ_CHECK(static_cast<uint32_t>(Sums.ChipAcc32) == e.chipAcc32 && static_cast<uint32_t>(Sums.ObjAcc32) == e.objAcc32);
    FUZZ_CHECK(static_cast<uint32_t>(Sums.EepAcc32) == e.eepAcc32 && static_cast<uint32_t>(Sums.ObjStart) == e.objStart);
    FUZZ_CHECK(Sums.ObjEnd == e.objEnd && Ctrl.ProjectFlags == e.flags);
    FUZZ_CHECK(Sums.ChipAccSum == e.sums[0] && Sums.ChipCrcSum == e.sums[1] && Sums.EepAccSum == e.sums[2] &&
               Sums.EepCrcSum == e.sums[3]);
    FUZZ_CHECK(Sn.SnGain == e.snGain && static_cast<uint32_t>(Sn.SnValue) == e.snValue);
    FUZZ_CHECK(std::equal(e.cfg.begin(), e.cfg.end(), ChipRecord));
    for (uint32_t i = 0; i < e.flash.size(); ++i)
        FUZZ_CHECK(FlashImage[(base + i) & 0x3FFFFF] == e.flash[i]);
    FUZZ_CHECK(std::equal(e.eep.begin(), e.eep.end(), EepImage));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TScratchFile file;
    static fuzz::TScratchFile copy;
    fuzz::QuietUi();
    CommandLineMode = 1;
    if (size >= 6 && std::memcmp(data, "Zorvik", 6) == 0) {
        file.Write(data, size);
        const uint8_t result = ReadProjectFile(file.Path());
        FUZZ_CHECK(result == prjOk || result == prjBadSignature || result == prjNoCfg || result == prjNoFlash ||
                   result == prjNoEep || result == prjBadSum);
        FUZZ_CHECK(CurChip.EepDataLen <= EepImageSize);
        DecodeChipRecord();
        // Writing a large part's project takes megabytes; small ones are enough to check the round.
        if (uint32_t(CurChip.FlashSizeKB) > 64 || CurChip.EepDataLen > 65536)
            return 0;
    } else {
        MakeUpProject(data, size);
    }

    TExpected want = Expect();
    WriteProjectFile(copy.Path(), 0x16);
    // The configuration block the writer built and stored, then zeros to 1024 bytes.
    want.cfg.assign(Channels[0].PacketBuf + 8, Channels[0].PacketBuf + 8 + 512);
    want.cfg.resize(1024, 0);
    std::ifstream in(copy.Path(), std::ios::binary | std::ios::ate);
    std::vector<uint8_t> written(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(written.data()), static_cast<std::streamsize>(written.size()));
    CheckLayout(written, want);
    CheckReadBack(copy.Path(), want);
    return 0;
}
