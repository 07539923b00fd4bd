// Writes the placeholder firmware set of the upgrader as C++ sources: the scrambled store
// (key table, then image, in one array) with its constants, and the plain image that the
// simulated boot device compares written blocks with. Deterministic: the same output on every
// run and every host.
//
// The image holds 18432 little-endian 16-bit words (one per device address, 0x2000 to 0x67FF).
// The device reports two checksums over them:
//   checksum 1 = sum of the words, modulo 65536;
//   checksum 2 = sum of (i + 1) * word i over the word index i from 0, modulo 65536.
// The last two words are chosen so that the image gives exactly 0x1851 and 0xE5EC.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int ImageSize = 36864;
constexpr int Words = ImageSize / 2;
constexpr int BlockSize = 2048;
constexpr int KeyTableSize = 320;
constexpr uint16_t CheckSum1 = 0x1851;
constexpr uint16_t CheckSum2 = 0xE5EC;
constexpr uint8_t KeyCommon = 0x5A;
constexpr uint8_t KeyEven = 0x96;
constexpr uint8_t KeyOdd = 0x3C;

struct TXorShift {
    uint32_t S;
    uint8_t Next()
    {
        S ^= S << 13;
        S ^= S >> 17;
        S ^= S << 5;
        return static_cast<uint8_t>(S >> 24);
    }
};

uint16_t Word(const std::vector<uint8_t> &img, int i) { return uint16_t(img[2 * i] | img[2 * i + 1] << 8); }

void SetWord(std::vector<uint8_t> &img, int i, uint16_t w)
{
    img[2 * i] = uint8_t(w);
    img[2 * i + 1] = uint8_t(w >> 8);
}

void WriteArray(FILE *f, const char *decl, const std::vector<uint8_t> &data)
{
    std::fprintf(f, "%s = {\n", decl);
    for (size_t i = 0; i < data.size(); ++i)
        std::fprintf(f, "%s0x%02X,%s", i % 16 ? " " : "    ", data[i], i % 16 == 15 ? "\n" : "");
    if (data.size() % 16)
        std::fprintf(f, "\n");
    std::fprintf(f, "};\n\n");
}

// A source file of a head and one array, renamed into place only when every byte was written.
bool WriteFile(const std::string &path, const std::string &head, const std::vector<uint8_t> &data, const char *decl)
{
    const std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return false;
    std::fputs(head.c_str(), f);
    WriteArray(f, decl, data);
    const bool ok = !std::ferror(f);
    if (std::fclose(f) != 0 || !ok) {
        std::remove(tmp.c_str());
        return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen_firmware <store.cpp> <plain.cpp>\n");
        return 2;
    }

    // Plain image: a marker text at its start, then pseudo-random bytes.
    std::vector<uint8_t> plain(ImageSize);
    TXorShift rng{0x7EB20025u};
    for (auto &b : plain)
        b = rng.Next();
    const char marker[] = "TEBRIN200ZEQ PLACEHOLDER FIRMWARE - NOT FOR REAL PROGRAMMERS";
    std::memcpy(plain.data(), marker, sizeof marker);

    uint32_t s1 = 0, s2 = 0;
    for (int i = 0; i < Words - 2; ++i) {
        s1 += Word(plain, i);
        s2 += uint32_t(i + 1) * Word(plain, i);
    }
    // c1 = s1 + a + b, c2 = s2 + (Words - 1) a + Words b (mod 65536).
    const uint16_t b = uint16_t((CheckSum2 - s2) - uint32_t(Words - 1) * (CheckSum1 - s1));
    const uint16_t a = uint16_t(CheckSum1 - s1 - b);
    SetWord(plain, Words - 2, a);
    SetWord(plain, Words - 1, b);

    uint32_t c1 = 0, c2 = 0;
    for (int i = 0; i < Words; ++i) {
        c1 += Word(plain, i);
        c2 += uint32_t(i + 1) * Word(plain, i);
    }
    if (uint16_t(c1) != CheckSum1 || uint16_t(c2) != CheckSum2) {
        std::fprintf(stderr, "gen_firmware: checksums 0x%04X 0x%04X\n", c1 & 0xFFFF, c2 & 0xFFFF);
        return 1;
    }

    // Key table (stored form); the key bytes of block n are entries n & ~1 and (n & ~1) + 1, each
    // combined with the common constant and the constant of its position.
    std::vector<uint8_t> keys(KeyTableSize);
    for (auto &k : keys)
        k = rng.Next();
    std::vector<uint8_t> stored(plain);
    for (int n = 0; n < ImageSize / BlockSize; ++n) {
        const int e = n & ~1;
        const uint8_t even = keys[e] ^ KeyCommon ^ KeyEven;
        const uint8_t odd = keys[e + 1] ^ KeyCommon ^ KeyOdd;
        for (int k = 0; k < BlockSize; ++k)
            stored[n * BlockSize + k] ^= (k & 1) ? odd : even;
    }

    char consts[512];
    std::snprintf(consts, sizeof consts,
                  "const uint8_t FwKeyCommon = 0x%02X;\nconst uint8_t FwKeyEven = 0x%02X;\n"
                  "const uint8_t FwKeyOdd = 0x%02X;\nconst uint16_t FwImageCheckSum1 = 0x%04X;\n"
                  "const uint16_t FwImageCheckSum2 = 0x%04X;\n\n",
                  KeyCommon, KeyEven, KeyOdd, CheckSum1, CheckSum2);
    // One array: the key table first, the image just after it.
    std::vector<uint8_t> set(keys);
    set.insert(set.end(), stored.begin(), stored.end());
    if (!WriteFile(argv[1],
                   std::string("// Generated by gen_firmware: the placeholder firmware set, scrambled.\n"
                               "#include \"updater/firmware.h\"\n\n") + consts,
                   set, "const uint8_t FwKeyTableAndImage[tebrin::fw::FwKeyTableSize + tebrin::fw::FwImageSize]"))
        return 1;
    if (!WriteFile(argv[2],
                   "// Generated by gen_firmware: the plain placeholder image, as the device holds it.\n"
                   "#include <cstdint>\n\nextern const uint8_t FwPlainImage[36864];\n\n",
                   plain, "const uint8_t FwPlainImage[36864]"))
        return 1;
    return 0;
}
