// The bits of the option bytes OptFlags1..OptFlags5, ProjectFlags and SnFlags. Where a bit
// stands for a control of the main window, the comment quotes that control; the family bits are
// passed to the programmer as the family set-up writes them. The bytes travel unchanged in every
// job header, the configuration block and project files.
#pragma once

#include <cstdint>

namespace Opt1 {
constexpr uint8_t Volt5V = 0x04;        // "I/F Voltage": "5.0V" (clear: "3.3V")
constexpr uint8_t ProgEep = 0x08;       // "Enable Prog. EEP  "
constexpr uint8_t SnBigEndian = 0x40;   // "S/N Big Endian Stored"
constexpr uint8_t MuteBuzzer = 0x80;    // "Mute Buzzer"
} // namespace Opt1

namespace Opt2 {
constexpr uint8_t ProtectPcf = 0x01;    // "Protect Chip (For PCFxx)"
constexpr uint8_t FlashLoader = 0x04;   // "Use Flash Loader"
// Family codes of the LPC set-up.
constexpr uint8_t Lpc8xx = 0x08;
constexpr uint8_t Lpc5xxxx = 0x10;      // LPC54xxx and LPC55xxx
constexpr uint8_t Lpc80xType4 = 0x20;   // LPC802/LPC804
// Family codes that the 8- and 16-bit range set-up writes; the option gathering replaces them
// before every operation.
constexpr uint8_t S08Setup = 0x80;
constexpr uint8_t S12Setup = 0x18;
} // namespace Opt2

namespace Opt3 {
constexpr uint8_t KeepSupplyOn = 0x01;  // "Shut VO after programming" NOT ticked
constexpr uint8_t RunChip = 0x02;       // "Run chip after programming"
constexpr uint8_t Rs08 = 0x04;          // MC9RS08 parts
constexpr uint8_t ReEnterSwd = 0x08;    // "ReEnter SWD after Chip Erase"; Kinetis default, S9KE parts
constexpr uint8_t Pcf16K = 0x10;        // PCF parts with 16 KB of flash
constexpr uint8_t AntiPiggyback = 0x20; // "Anti-PaggyBack Enabled"
constexpr uint8_t LpcFamily = 0x40;     // LPC8xx and LPC54xxx; cleared before every operation
} // namespace Opt3

namespace Opt4 {
constexpr uint8_t VerifyOnly = 0x80;    // "脱机只校验" (off-line: verify only)
} // namespace Opt4

namespace Opt5 {
// Part variants within a family: the smallest flash sizes of KE0x, KL0x and LPC8xx.
constexpr uint8_t PartVariant1 = 0x01;
constexpr uint8_t PartVariant2 = 0x02;
constexpr uint8_t NoFprot = 0x04;       // Kinetis parts without flash protection option; S9KE parts
constexpr uint8_t MdmErase = 0x40;      // "Use MDM to Erase Chip" (Kinetis range)
constexpr uint8_t KinetisVariant = 0x80; // KL2x..KVxx and the KE1x parts of 256 and 512 KB
// The bits recomputed from the family and part name before every operation; the others stand.
constexpr uint8_t PartBits = PartVariant1 | PartVariant2 | KinetisVariant;
} // namespace Opt5

namespace PrjFlag {
constexpr uint8_t SnDecimal = 0x01;     // "S/N Decimal Display"
constexpr uint8_t OnlineSn = 0x02;      // "Enable On-Line S/N"
constexpr uint8_t FprotOption = 0x10;   // the part has a flash-protection option
constexpr uint8_t Lpc55Driver = 0x20;   // packets carry the LPC55xxx flash driver
constexpr uint8_t Lpc80 = 0x40;         // an LPC80x part
} // namespace PrjFlag

namespace SnFlag {
constexpr uint8_t On = 0x0F;            // "Enable S/N function"
constexpr uint8_t InEepArea = 0x20;     // "SN In EEP Area"; decided by the address in the end
constexpr uint8_t CustomerDefined = 0x40; // "Customer Defined SN"
constexpr uint8_t AsciiDigits = 0x90;   // "Use ASCII Digital SN" (bits 4 and 7)
} // namespace SnFlag

// Sets or clears the bits of mask in flags.
inline void SetOptionBits(uint8_t &flags, uint8_t mask, bool on)
{
    flags = static_cast<uint8_t>(on ? flags | mask : flags & ~mask);
}
