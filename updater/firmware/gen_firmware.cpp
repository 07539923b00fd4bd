// Writes a made-up firmware set in the form a supplied set takes (see embed_fw_set.cpp): the
// placeholder the upgrader carries when no set is given, and the small sets the tests make.
// Deterministic for a given seed: the same output on every run and every host.
//
//   gen_firmware <set folder> <plain.bin> <seed> <checksum 1> <checksum 2> [<stated 1> <stated 2>]
//
// The folder gets FwImage.bin (the image as stored, scrambled) and FwSet.txt; plain.bin is the
// image as the device holds it once written. The last two words of the plain image are chosen so
// that the simulated device's checksums over it (FwWordSums, base/firmware_layout.h) come out as
// the two given. FwSet.txt states them, or the two stated ones when given: a set whose device
// reports by another rule.
#include "base/firmware_layout.h"
#include "base/whole_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace tebrin::fw;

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

void SetWord(std::vector<uint8_t> &img, int i, uint16_t w)
{
    img[2 * i] = uint8_t(w);
    img[2 * i + 1] = uint8_t(w >> 8);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: gen_firmware <set folder> <plain.bin> <seed> <checksum1> <checksum2> "
                             "[<stated checksum1> <stated checksum2>]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const uint32_t seed = uint32_t(std::strtoul(argv[3], nullptr, 0)) | 1u;
    const uint16_t checkSum1 = uint16_t(std::strtoul(argv[4], nullptr, 0));
    const uint16_t checkSum2 = uint16_t(std::strtoul(argv[5], nullptr, 0));
    const uint16_t stated1 = argc == 8 ? uint16_t(std::strtoul(argv[6], nullptr, 0)) : checkSum1;
    const uint16_t stated2 = argc == 8 ? uint16_t(std::strtoul(argv[7], nullptr, 0)) : checkSum2;
    TXorShift rng{seed};

    // Plain image: a marker text at its start, then pseudo-random bytes.
    std::vector<uint8_t> plain(FwImageSize);
    for (auto &b : plain)
        b = rng.Next();
    const char marker[] = "TEBRIN200ZEQ PLACEHOLDER FIRMWARE - NOT FOR REAL PROGRAMMERS";
    std::memcpy(plain.data(), marker, sizeof marker);

    // The sums without the last two words: c1 = s1 + a + b, c2 = s2 + (Words - 1) a + Words b
    // (mod 65536), solved for a and b.
    constexpr int Words = FwImageWords;
    const TFwWordSums head = FwWordSums(std::span<const uint8_t>(plain).first(2 * (Words - 2)));
    const uint32_t s1 = head.CheckSum1, s2 = head.CheckSum2;
    const uint16_t b = uint16_t((checkSum2 - s2) - uint32_t(Words - 1) * (checkSum1 - s1));
    const uint16_t a = uint16_t(checkSum1 - s1 - b);
    SetWord(plain, Words - 2, a);
    SetWord(plain, Words - 1, b);

    // Key table and constants, and the image stored scrambled by the key rule.
    std::vector<uint8_t> keys(FwKeyTableSize);
    for (auto &k : keys)
        k = rng.Next();
    const uint8_t common = rng.Next(), even = rng.Next(), odd = rng.Next();
    std::vector<uint8_t> stored(plain);
    for (int n = 0; n < FwBlockTotal; ++n) {
        const TFwKeyBytes key = FwBlockKeyBytes(keys, common, even, odd, n);
        for (int k = 0; k < FwBlockSize; ++k)
            stored[n * FwBlockSize + k] ^= FwKeyByteAt(key, k);
    }

    std::string text = "# Made-up firmware set: not programmer firmware.\n";
    char line[160];
    std::snprintf(line, sizeof line, "key-common = 0x%02X\nkey-even = 0x%02X\nkey-odd = 0x%02X\n", common, even, odd);
    text += line;
    std::snprintf(line, sizeof line, "checksum1 = 0x%04X\nchecksum2 = 0x%04X\n", stated1, stated2);
    text += line;
    for (int i = 0; i < FwKeyTableSize; i += 16) {
        text += "key-table =";
        for (int j = i; j < i + 16; ++j) {
            std::snprintf(line, sizeof line, " 0x%02X", keys[j]);
            text += line;
        }
        text += "\n";
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!tebrin::SaveWholeFile(dir + "/FwImage.bin", stored).Ok() || !tebrin::SaveWholeFile(dir + "/FwSet.txt", text).Ok() ||
        !tebrin::SaveWholeFile(argv[2], plain).Ok()) {
        std::fprintf(stderr, "gen_firmware: cannot write the set into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
