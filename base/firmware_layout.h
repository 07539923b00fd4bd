// The programmer firmware as the upgrader carries and sends it: its sizes, its place in the
// device's address space and the key rule that scrambles each block on the wire. One home for
// the upgrader, the build-time tools that check and make firmware sets (host tools: hence here,
// with no dependencies) and the simulated boot device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tebrin::fw {

constexpr int FwBlockSize = 2048;                          // image bytes per write block
constexpr int FwBlockTotal = 18;                           // blocks of an upgrade
constexpr int FwImageSize = FwBlockTotal * FwBlockSize;    // 36,864 bytes
constexpr int FwImageWords = FwImageSize / 2;              // little-endian words, one per address
constexpr int FwKeyTableSize = 320;                        // key table stored before the image
constexpr int FwBlockKeyEntries = 18;                      // entries of the key table the blocks use

// The device's address unit holds two image bytes: block n holds FwFirstAddr + n * FwBlockAddrs
// on, and image offset = (address - FwFirstAddr) * 2.
constexpr uint16_t FwFirstAddr = 0x2000;
constexpr uint16_t FwLastAddr = 0x67FF;                    // inclusive
constexpr uint16_t FwBlockAddrs = FwBlockSize / 2;         // 0x400

static_assert(FwLastAddr - FwFirstAddr + 1 == FwImageWords);

struct TFwKeyBytes {
    uint8_t Even = 0;   // combined with the bytes at even payload offsets
    uint8_t Odd = 0;    // and at odd ones
};

// The key bytes of block n: entry (n & ~1) of the table for even offsets, entry (n & ~1) + 1 for
// odd ones, each combined by XOR with the common constant and the constant of its position;
// blocks 2m and 2m + 1 share them. A block beyond the table's used entries wraps round rather
// than reads past them.
constexpr TFwKeyBytes FwBlockKeyBytes(std::span<const uint8_t> table, uint8_t common, uint8_t even, uint8_t odd,
                                      int block)
{
    const size_t e = size_t(unsigned(block) & ~1u) % FwBlockKeyEntries;
    if (table.size() < FwBlockKeyEntries)
        return {};
    return {uint8_t(table[e] ^ common ^ even), uint8_t(table[e + 1] ^ common ^ odd)};
}

// Byte k of a block goes out as the image byte combined by XOR with this key byte; the same
// combination undoes it.
constexpr uint8_t FwKeyByteAt(TFwKeyBytes keys, int k) { return (k & 1) ? keys.Odd : keys.Even; }

struct TFwWordSums {
    uint16_t CheckSum1 = 0;   // sum of the words, modulo 65,536
    uint16_t CheckSum2 = 0;   // sum of (i + 1) * word i over the word index i from 0, modulo 65,536
};

// The checksums the simulated boot device reports over the firmware area, little-endian words
// from its first address. The upgrader never assumes this rule: a real device reports what its
// own rule gives, and "Verify Firmware" compares that report with the set's stated values. The
// build tools use it to make sets for the simulated device and to warn when a set's stated
// values differ from it.
constexpr TFwWordSums FwWordSums(std::span<const uint8_t> image)
{
    uint32_t s1 = 0, s2 = 0;
    for (size_t i = 0; i + 1 < image.size(); i += 2) {
        const uint32_t w = uint32_t(image[i] | image[i + 1] << 8);
        s1 += w;
        s2 += uint32_t(i / 2 + 1) * w;
    }
    return {uint16_t(s1), uint16_t(s2)};
}

} // namespace tebrin::fw
