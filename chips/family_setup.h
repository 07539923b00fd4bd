// Per-family programming parameters and option defaults of the current chip: the range set-up
// after a part is confirmed, the option bits gathered before each operation, and the steps
// around loading an object file. Main thread only; works on the shared program state and reaches
// the window's option boxes and timing spin edits through Ui().
#pragma once

#include <cstdint>

struct TFamilyOptionControls;

// Range set-up after a part is confirmed, one per family range: 0x00, 0x01..0x7F, 0x80..0xDF,
// 0xE0..0xFF.
void ResetRangeA();
void ResetRangeB();
void ResetRangeC();
void SetupS08Family();
// The one of the four that belongs to the range of ChipFamily.
void RunFamilySetup();

// Programming mode and family option bits, before each operation and each project save. The
// argument-free form reads the boxes through the sink in force.
void SetFamilyOptions(const TFamilyOptionControls &boxes);
void SetFamilyOptions();

// Presets the chip's security byte in the blank image as unsecured, before an object file is
// read (a file that holds the byte overrides it).
void ForceUnsecure();
// LPC55xxx: shrinks the flash range to the 4 KB sector that holds the image's last non-zero
// byte (scanning the part's full size).
void TrimFlashSize();
// 0xE0 and above after a load: security row and EEPROM data out of the image.
void AfterLoadS08();
// 0x80 and above: the Kinetis flash configuration field out of the image and its security byte
// into the memo.
void ShowSecurityData();
// LPC8xx/LPC54xxx: the boot ROM's vector checksum at 0x1C; LPC802/LPC804 also clear the last
// 128 bytes of the flash range.
void LpcVectorChecksum();
