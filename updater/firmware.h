// The programmer firmware the upgrader writes, with the key table of its write-block payloads.
// Both are stored scrambled: the image is kept combined with its per-block key bytes, and every
// key table entry is kept combined with the fixed key constants. The set (image, table, constants
// and the two checksums the device reports for it) is an input of the build, checked and embedded
// by updater/firmware/embed_fw_set.cpp; without one the build carries a placeholder made by
// updater/firmware/gen_firmware.cpp, which is not programmer firmware.
#pragma once

#include "base/firmware_layout.h"

#include <cstdint>
#include <span>

// The key table and the image are one array, so the table is stored just before the image
// whatever the linker does with separate objects; FwKeyTable and FwImage are its two parts.
extern const uint8_t FwKeyTableAndImage[tebrin::fw::FwKeyTableSize + tebrin::fw::FwImageSize];
inline constexpr std::span<const uint8_t, tebrin::fw::FwKeyTableSize> FwKeyTable{FwKeyTableAndImage,
                                                                                 tebrin::fw::FwKeyTableSize};
inline constexpr std::span<const uint8_t, tebrin::fw::FwImageSize> FwImage{
    FwKeyTableAndImage + tebrin::fw::FwKeyTableSize, tebrin::fw::FwImageSize};

// True when the set is the placeholder: the window says so and asks before writing it.
extern const bool FwSetIsPlaceholder;

// Fixed one-byte constants of the payload combination: one common to both key bytes of a block
// and one for each byte position (even, odd).
extern const uint8_t FwKeyCommon;
extern const uint8_t FwKeyEven;
extern const uint8_t FwKeyOdd;

// The checksums the device reports over this image.
extern const uint16_t FwImageCheckSum1;
extern const uint16_t FwImageCheckSum2;

namespace tebrin::fw {

// The key bytes of block n from this set's table and constants (the rule: FwBlockKeyBytes).
TFwKeyBytes FwBlockKeys(int block);

} // namespace tebrin::fw
