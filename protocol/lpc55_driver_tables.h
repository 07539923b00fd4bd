// Flash drivers that LPC55xxx targets need: every command that makes the programmer touch such a
// chip carries a piece of the driver, which the programmer loads into the target. One table per
// sub-series, 16-bit words placed into packets little-endian:
//   word 0  byte offset of sub-block A (4)
//   word 1  byte offset of sub-block B
//   each sub-block starts with a word holding its own length in bytes, that word included.
// We hold no flash-driver code for these parts: the words outside that layout are a fixed
// filler of Thumb BKPT instructions (0xBExx), so a target that runs them stops at once.
#pragma once

#include <array>
#include <cstdint>

constexpr uint16_t Lpc551xDriverWords = 674;
constexpr uint16_t Lpc552xDriverWords = 866;

extern const std::array<uint16_t, Lpc551xDriverWords> Lpc551xDriver;
extern const std::array<uint16_t, Lpc552xDriverWords> Lpc552xDriver;

// Each routine writes into the channel's PacketBuf from a packet offset and returns the number
// of bytes that count: CopyDriverImage fills 2048 bytes with 0xFF and puts the whole table over
// their start (returns the table length); the block routines copy one sub-block with its
// length word (return that length).
namespace DrvLPC551X {
uint16_t CopyDriverImage(uint16_t offset, int ch);
uint16_t CopyDriverBlockA(uint16_t offset, int ch);
uint16_t CopyDriverBlockB(uint16_t offset, int ch);
} // namespace DrvLPC551X

namespace DrvLPC552X {
uint16_t CopyDriverImage(uint16_t offset, int ch);
uint16_t CopyDriverBlockA(uint16_t offset, int ch);
uint16_t CopyDriverBlockB(uint16_t offset, int ch);
} // namespace DrvLPC552X

// The table of the chosen part: LPC551x for a ChipType below 16, else LPC552x.
uint16_t CopyDriverImage(uint16_t offset, int ch);
uint16_t CopyDriverBlockA(uint16_t offset, int ch);
uint16_t CopyDriverBlockB(uint16_t offset, int ch);
