/*
 * Sets the current chip's flash range, timing and option flags from its family code and part name,
 * and patches the loaded flash image. RunFamilySetup resets the range by family range, and for BDM
 * parts also sets timing and NV offsets. SetFamilyOptions then derives FamilyMode and OptFlags2, 3
 * and 5 from the range, the part name and the UI's option boxes. The load-time helpers edit
 * FlashImage in place and read CurChip fields that the setup writes, such as NvOptOffset and
 * FlashEnd.
 */
#include "chips/family_setup.h"

#include "chips/chip_catalogue.h"
#include "state/defin_zeq.h"
#include "base/format.h"
#include "state/option_bits.h"
#include "state/ui_sink.h"

#include <initializer_list>
#include <string_view>

namespace {

// Returns true at the first case-sensitive prefix match; an empty list gives false.
bool StartsWithAny(std::string_view name, std::initializer_list<std::string_view> prefixes)
{
    for (std::string_view p : prefixes)
        if (NameStartsWith(name, p))
            return true;
    return false;
}

uint32_t FlashBytes()
{
    return uint32_t(CurChip.FlashSizeKB) * 1024;
}

// Flash range from address 0 up: the range of parts too large for a range that ends at a fixed
// address.
void LinearRange()
{
    CurChip.FlashStart = 0;
    CurChip.FlashEnd = FlashBytes() - 1;
    CurChip.FlashBase = 0;
}

// Flash range that ends at the given address. A part larger than the space below that address
// gets the linear range instead of a start that wraps below zero.
void RangeEndingAt(uint32_t end)
{
    // With end 0xFFFF, a 48 KB part gets start and base 0x4000. A 64 KB part fills exactly from 0.
    // Anything larger falls back to the linear range.
    if (FlashBytes() > end + 1) {
        LinearRange();
        return;
    }
    CurChip.FlashEnd = end;
    CurChip.FlashStart = end + 1 - FlashBytes();
    CurChip.FlashBase = CurChip.FlashStart;
}

// Overwrites the whole of OptFlags3, so bits set for an earlier chip do not survive.
void ResetRange(uint8_t optFlags3)
{
    Ctrl.SyncTime = 0;
    CurChip.FlashStart = 0;
    CurChip.FlashEnd = FlashBytes() - 1;
    CurChip.FlashBase = CurChip.FlashStart;
    Ctrl.OptFlags3 = optFlags3;
}

} // namespace

void ResetRangeA()
{
    // Only a 16 KB PCF part gets the Pcf16K bit.
    ResetRange(CurChip.FlashSizeKB == 16 ? Opt3::Pcf16K : 0);
}

void ResetRangeB()
{
    ResetRange(0);
}

void ResetRangeC()
{
    ResetRange(Opt3::ReEnterSwd);
}

// Sets the S08 defaults first (FDIV 19, sync 2000, OptFlags3 cleared), then the family cases
// override them.
void SetupS08Family()
{
    Ctrl.OptFlags2 = Opt2::S08Setup;
    Ctrl.OptFlags3 = 0;
    Ctrl.FdivValue = 19;
    Ctrl.SyncTime = 2000;
    const std::string &name = CurChip.ChipName;

    switch (CurChip.ChipFamily) {
    case ChipFam::RS08:
        // RS08 parts choose NV parameters by name prefix; a name matching neither prefix gets the
        // third set.
        if (NameStartsWith(name, "MC9RS08K")) {
            CurChip.NvParamA = 8;
            CurChip.NvOptOffset = 208;
            CurChip.NvParamC = 209;
        } else if (NameStartsWith(name, "MC9RS08L")) {
            CurChip.NvParamA = 9;
            CurChip.NvOptOffset = 80;
            CurChip.NvParamC = 81;
        } else {
            CurChip.NvParamA = 8;
            CurChip.NvOptOffset = 200;
            CurChip.NvParamC = 201;
        }
        Ctrl.OptFlags3 |= Opt3::Rs08;
        RangeEndingAt(0x3FFF);
        break;
    case ChipFam::S12G:
        Ctrl.OptFlags2 = Opt2::S12Setup;
        Ctrl.FdivValue = 5;
        RangeEndingAt(0x3FFFF);
        Ctrl.SyncTime = 5000;
        break;
    case ChipFam::S12Z:
        Ctrl.OptFlags2 = Opt2::S12Setup;
        Ctrl.FdivValue = 5;
        RangeEndingAt(0xFFFFFF);
        // The S12Z base keeps the low 22 bits of the start. For 128 KB, the start is 0xFE0000 and
        // the base is 0x3E0000.
        CurChip.FlashBase = CurChip.FlashStart & 0x3FFFFF;
        Ctrl.SyncTime = 5000;
        break;
    default:
        // The default case covers S08 and any other code in this range. AfterLoadS08 later reads
        // the security byte at 0xFF00 plus this offset (0xFFBF or 0xFF7F).
        CurChip.NvOptOffset = StartsWithAny(name, {"MC9S08AC", "MC9S08SH"}) ? 191 : 127;
        // Parts above 60 KB do not fit below 0x10000: they are addressed linearly from 0.
        if (CurChip.FlashSizeKB > 60)
            LinearRange();
        else
            RangeEndingAt(0xFFFF);
        break;
    }
    Ui().ShowS08Timing(Ctrl.FdivValue, Ctrl.SyncTime / 10);
}

// The BDM setup is the fallback for any code outside the PCF, LPC and Kinetis ranges.
void RunFamilySetup()
{
    const uint8_t f = CurChip.ChipFamily;
    if (IsPcfFamily(f))
        ResetRangeA();
    else if (IsLpcRange(f))
        ResetRangeB();
    else if (IsKinetisRange(f))
        ResetRangeC();
    else
        SetupS08Family();
}

void SetFamilyOptions(const TFamilyOptionControls &boxes)
{
    const uint8_t f = CurChip.ChipFamily;
    const std::string &name = CurChip.ChipName;

    // Clears LpcFamily first, so only the Lpc8 and Lpc54 branches leave it set.
    Ctrl.OptFlags3 &= static_cast<uint8_t>(~Opt3::LpcFamily);
    if (IsS08Range(f)) {
        Ctrl.PcfProtect = 0;
        Ctrl.OptFlags2 = 0;
        Ctrl.FamilyMode = IsS12Range(f) ? 0xC0 : 0x80;
        Ctrl.OptFlags5 = 0;
    } else if (IsS32KRange(f)) {
        Ctrl.PcfProtect = 0;
        Ctrl.FamilyMode = 0x19;
        Ctrl.OptFlags2 = 0;
    } else if (IsKinetisRange(f)) {
        Ctrl.PcfProtect = 0;
        Ctrl.FamilyMode = 0;
        Ctrl.OptFlags2 = 0;
        switch (f) {
        case ChipFam::KE1x: Ctrl.FamilyMode = 9; break;
        case ChipFam::K22F:
        case ChipFam::KVxx: Ctrl.FamilyMode = 1; break;
        case ChipFam::KL0x: Ctrl.FamilyMode = 4; break;
        case ChipFam::KL1x:
        case ChipFam::KL2x: Ctrl.FamilyMode = 0x24; break;
        // Other Kinetis codes (for example KE0x, KL3x, KL4x) use mode 2 when FprotOption is set.
        // Otherwise OptFlags5 is assigned NoFprot outright.
        default:
            if (CurChip.FprotOption)
                Ctrl.FamilyMode = 2;
            else
                Ctrl.OptFlags5 = Opt5::NoFprot;
            break;
        }
        if (boxes.UseFlashLoader)
            Ctrl.OptFlags2 |= Opt2::FlashLoader;
        // These MKE parts add 0x10 to the mode from the switch; for example, KE1x mode 9 becomes
        // 0x19.
        if (StartsWithAny(name, {"MKE14F256", "MKE14Z128", "MKE15Z128", "MKE14Z256", "MKE15Z256",
                                 "MKE14F512", "MKE16F256", "MKE16F512", "MKE18F256", "MKE18F512"}))
            Ctrl.FamilyMode |= 0x10;
        if (NameStartsWith(name, "S9KE")) {
            Ctrl.OptFlags5 |= Opt5::NoFprot;
            Ctrl.OptFlags3 |= Opt3::ReEnterSwd;
        }
    } else if (f == ChipFam::Lpc55) {
        Ctrl.FamilyMode = 0;
        Ctrl.OptFlags2 = Opt2::Lpc5xxxx;
        if (boxes.UseFlashLoader)
            Ctrl.OptFlags2 |= Opt2::FlashLoader;
    } else if (f == ChipFam::Lpc8) {
        Ctrl.FamilyMode = 0;
        Ctrl.OptFlags2 = Opt2::Lpc8xx;
        Ctrl.OptFlags3 |= Opt3::LpcFamily;
        if (boxes.UseFlashLoader)
            Ctrl.OptFlags2 |= Opt2::FlashLoader;
        if (CurChip.ChipType == 4)
            Ctrl.OptFlags2 |= Opt2::Lpc80xType4;
    } else if (f == ChipFam::Lpc54) {
        Ctrl.FamilyMode = 0;
        Ctrl.OptFlags2 = Opt2::Lpc5xxxx;
        Ctrl.OptFlags3 |= Opt3::LpcFamily;
        if (boxes.UseFlashLoader)
            Ctrl.OptFlags2 |= Opt2::FlashLoader;
    } else {
        // Reached by PCF and by any LPC-range code other than Lpc54, Lpc55 and Lpc8. A ticked
        // protect box replaces all of OptFlags2, while an unticked one clears only that bit.
        SetOptionBits(Ctrl.OptFlags1, Opt1::Volt5V, false);
        if (boxes.ProtectPcf)
            Ctrl.OptFlags2 = Opt2::ProtectPcf;
        else
            SetOptionBits(Ctrl.OptFlags2, Opt2::ProtectPcf, false);
        SetOptionBits(Sn.SnFlags, SnFlag::InEepArea, boxes.SnInEepArea);
    }

    // Part-variant bits are cleared before each family sets at most one, so a chip change drops
    // the previous part's variant.
    SetOptionBits(Ctrl.OptFlags5, Opt5::PartBits, false);
    if (f == ChipFam::Lpc8) {
        if (NameStartsWith(name, "LPC810"))
            Ctrl.OptFlags5 |= Opt5::PartVariant1;
        else if (StartsWithAny(name, {"LPC811", "LPC802"}))
            Ctrl.OptFlags5 |= Opt5::PartVariant2;
    } else if (f == ChipFam::KE1x) {
        if (StartsWithAny(name, {"MKE17Z256", "MKE17Z512", "MKE12Z512", "MKE13Z512", "MKE12Z256"}))
            Ctrl.OptFlags5 |= Opt5::KinetisVariant;
    } else if (f == ChipFam::KE0x) {
        if (NameStartsWith(name, "MKE04Z8"))
            Ctrl.OptFlags5 |= Opt5::PartVariant1;
        else if (NameStartsWith(name, "MKE02Z16"))
            Ctrl.OptFlags5 |= Opt5::PartVariant2;
    } else if (f == ChipFam::KL0x) {
        if (StartsWithAny(name, {"MKL02Z8", "MKL04Z8", "MKL05Z8"}))
            Ctrl.OptFlags5 |= Opt5::PartVariant1;
        else if (StartsWithAny(name, {"MKL02Z16", "MKL03Z8", "MKL03Z16", "MKL03Z32", "MKL05Z16"}))
            Ctrl.OptFlags5 |= Opt5::PartVariant2;
    } else if (IsKL2xToKVxxRange(f)) {
        Ctrl.OptFlags5 |= Opt5::KinetisVariant;
    }
}

void SetFamilyOptions()
{
    SetFamilyOptions(Ui().FamilyOptionControls());
}

// Writes 0xFE over the security byte in the image: S08 at 0xFF00 plus NvOptOffset, codes above
// KE0x up to 0xDF at 0x40C, and KE0x at 0x40E. PCF and LPC images are left unchanged.
void ForceUnsecure()
{
    const uint8_t f = CurChip.ChipFamily;
    if (IsS08Range(f))
        FlashImage[0xFF00 + CurChip.NvOptOffset] = 0xFE;
    else if (IsKinetisAfterKE0x(f))
        FlashImage[0x40C] = 0xFE;
    else if (f == ChipFam::KE0x)
        FlashImage[0x40E] = 0xFE;
}

// Finds the highest nonzero byte below the full size (capped at the image size) and rounds
// FlashEnd up to a 4 KB boundary. For example, a last byte at 0x5123 gives FlashEnd 0x5FFF and
// FlashSizeKB 24. An all-zero image changes nothing.
void TrimFlashSize()
{
    uint32_t top = uint32_t(CurChip.FlashSizeKBFull) * 1024;
    if (top > tebrin::FlashImageSize)
        top = tebrin::FlashImageSize;
    // The a-- > 0 test visits top-1 down to 0 without unsigned wrap.
    for (uint32_t a = top; a-- > 0;) {
        if (FlashImage[a] != 0) {
            CurChip.FlashEnd = a | 0xFFF;
            CurChip.FlashSizeKB = static_cast<uint16_t>((CurChip.FlashEnd + 1) / 1024);
            return;
        }
    }
}

void AfterLoadS08()
{
    if (CurChip.ChipFamily == ChipFam::S08) {
        if (NameStartsWith(CurChip.ChipName, "MC9S08SH")) {
            FlashImage[0xFFAE] = 0xFF;
            FlashImage[0xFFAF] = 0xFF;
        }
        const uint32_t o = 0xFF00 + CurChip.NvOptOffset;
        // Copies the 16-byte row holding the security byte; offset 127 gives byte 0xFF7F in row
        // 0xFF70.
        const uint32_t row = o & ~0xFu;
        for (int k = 0; k < 16; ++k)
            FsecConfig[k] = FlashImage[row + k];
        Ui().MemoAppend("");
        Ui().MemoAppend(Format("> Chip Security Data = 0x%0.2x.", FlashImage[o]));
    }
    // Copies the EEPROM contents from the image at EepStart, at most EepImageSize bytes, with
    // addresses wrapped by FlashAddrMask.
    if (IsS08Range(CurChip.ChipFamily) && CurChip.EepSize != 0) {
        uint32_t n = EepSizeBytes(CurChip.EepSize);
        if (n > tebrin::EepImageSize)
            n = tebrin::EepImageSize;
        for (uint32_t k = 0; k < n; ++k)
            EepImage[k] = FlashImage[(CurChip.EepStart + k) & tebrin::FlashAddrMask];
    }
}

void ShowSecurityData()
{
    for (int k = 0; k < 16; ++k)
        FsecConfig[k] = FlashImage[0x400 + k];
    // Uses the same byte offsets as ForceUnsecure: 0x40E for KE0x and 0x40C otherwise.
    const uint8_t b = CurChip.ChipFamily == ChipFam::KE0x ? FsecConfig[14] : FsecConfig[12];
    Ui().MemoAppend(Format("> Chip Security Data = 0x%0.2x.", b));
}

// Sums the first seven little-endian vector words and stores their negation at 0x1C, so all eight
// words sum to zero modulo 2^32. For example, a sum of 0x10000000 stores 0xF0000000.
void LpcVectorChecksum()
{
    uint32_t sum = 0;
    for (int w = 0; w < 7; ++w) {
        const uint8_t *p = FlashImage + 4 * w;
        sum += uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    const uint32_t v = 0u - sum;
    for (int k = 0; k < 4; ++k)
        FlashImage[0x1C + k] = static_cast<uint8_t>(v >> (8 * k));
    // LPC8 parts of type 4 also get the last 128 bytes up to FlashEnd zeroed.
    if (CurChip.ChipFamily == ChipFam::Lpc8 && CurChip.ChipType == 4) {
        for (uint32_t k = 0; k < 128; ++k)
            FlashImage[(CurChip.FlashEnd - 127 + k) & tebrin::FlashAddrMask] = 0;
    }
}
