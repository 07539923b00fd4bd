// Flash drivers that LPC55xxx targets need: every command that makes the programmer touch such a
// chip carries a piece of the driver, which the programmer loads into the target. One table per
// sub-series, 16-bit words placed into packets little-endian:
//   word 0  byte offset of sub-block A (4)
//   word 1  byte offset of sub-block B
//   each sub-block starts with a word holding its own length in bytes, that word included.
// The tables are an input of the build (protocol/drivers/embed_lpc55_drivers.cpp checks and
// embeds them). A build given none carries placeholders that keep the layout, with Thumb BKPT
// instructions (0xBExx) for code; those never go to a programmer: every command that would carry
// them is refused.
#pragma once

#include <array>
#include <cstdint>

constexpr uint16_t Lpc551xDriverWords = 674;
constexpr uint16_t Lpc552xDriverWords = 866;

extern const std::array<uint16_t, Lpc551xDriverWords> Lpc551xDriver;
extern const std::array<uint16_t, Lpc552xDriverWords> Lpc552xDriver;
// False when the tables are the placeholders.
extern const bool Lpc55DriverTablesSupplied;

// The line that refuses a command for an LPC55xxx part in a build without the driver tables.
inline constexpr char Lpc55DriverWithheldLine[] =
    "This build carries no LPC55xxx flash driver: operations on this chip are refused!";
// The chosen part needs the flash driver and this build has none to give.
bool Lpc55DriverWithheld();
// For a command that would send the driver: when it is withheld, logs the refusal line and
// returns true (the command is then not sent).
bool RefuseWithheldDriver();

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
