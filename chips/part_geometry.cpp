/*
 * Turns a clicked part's list index and name into its flash, page and EEPROM geometry in the
 * selection record ChipSel, then copies a confirmed record into CurChip. PartGeometry sets the
 * list index as the type, clears any staged flash divider and dispatches on the record's family to
 * one rule. Most rules read the size from digits at fixed one-based positions of the name or from
 * name prefixes. DerivePartGeometry applies this to ChipSel and CatalogueFlashKB to a scratch
 * record. CommitChipSelection and then CommitChipSelectionFlags, in that order, carry ChipSel into
 * CurChip and Ctrl.
 */
#include "chips/part_geometry.h"

#include "chips/chip_catalogue.h"
#include "state/defin_zeq.h"
#include "base/format.h"

#include <string>

TChipSelRecord ChipSel;

namespace {

// Start and end value that marks a range as holding no EEPROM, both in the record and in CurChip.
constexpr uint32_t NoEep = 0xFFFFFFFF;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Character at 1-based position pos, or '\0' past the end.
char CharAt(std::string_view name, size_t pos)
{
    return (pos >= 1 && pos <= name.size()) ? name[pos - 1] : '\0';
}

void SetNoEep(TChipSelRecord &r)
{
    r.SelEepSize = 0;
    r.SelEepStart = NoEep;
    r.SelEepEnd = NoEep;
}

void SetEep(TChipSelRecord &r, TEepSizeCode code, uint32_t start)
{
    r.SelEepSize = code;
    r.SelEepStart = start;
    // The end is inclusive: a code that EepSizeBytes turns into 256 bytes, from start 0x10000000,
    // gives end 0x100000FF.
    r.SelEepEnd = start + EepSizeBytes(code) - 1;
}

void StageFdiv(TChipSelRecord &r, uint8_t fdiv, uint8_t fprot)
{
    // Marks the divider and protection option for CommitChipSelection to copy; PartGeometry clears
    // the mark before each rule runs.
    r.SelFdivStaged = true;
    r.SelFdivValue = fdiv;
    r.SelFprotOption = fprot;
}

// PCF73xx/PCF79xx, by list index.
void RulePcf(TChipSelRecord &r, int i)
{
    uint16_t kb = 4;
    if (i == 2 || i == 3 || i == 10 || i == 11)
        kb = 16;
    else if (i == 8 || i == 9)
        kb = 8;
    r.SelFlashKB = kb;
    // A 4 KB part gets 32-byte pages and larger ones 64, so 4 KB gives 128 pages and 16 KB gives
    // 256.
    r.SelPageSize = kb <= 4 ? 32 : 64;
    r.SelPageCount = static_cast<uint16_t>(kb * 1024 / r.SelPageSize);

    uint16_t eep = 128;
    if ((i >= 0 && i <= 5) || (i >= 9 && i <= 11) || i == 6)
        eep = 512;   // PCF7952xx (index 6) included: its size must not depend on the part clicked before
    else if (i == 8)
        eep = 1024;
    // Every PCF part gets its EEPROM range from address 0.
    SetEep(r, eep, 0);
}

void RuleLpc8(TChipSelRecord &r, std::string_view n)
{
    SetNoEep(r);
    r.SelType = 0;
    // Names that match none of the prefixes keep 16 KB and type 0.
    uint16_t kb = 16;
    if (NameStartsWith(n, "LPC865")) {
        kb = 64;
        r.SelType = 24;
    } else if (NameStartsWith(n, "LPC84")) {
        kb = 64;
        r.SelType = 16;
    } else if (NameStartsWith(n, "LPC83")) {
        kb = NameStartsWith(n, "LPC834") ? 32 : 16;
    } else if (NameStartsWith(n, "LPC82")) {
        kb = NameStartsWith(n, "LPC824") ? 32 : 16;
    } else if (NameStartsWith(n, "LPC81")) {
        kb = NameStartsWith(n, "LPC810") ? 4 : NameStartsWith(n, "LPC811") ? 8 : 16;
    } else if (NameStartsWith(n, "LPC802")) {
        kb = 16;
        r.SelType = 4;
    } else if (NameStartsWith(n, "LPC804")) {
        kb = 32;
        r.SelType = 4;
    }
    r.SelFlashKB = kb;
}

// Flash size from the last three digits of the name, read from its end.
void RuleLpc54(TChipSelRecord &r, std::string_view n)
{
    int weight = 1;
    int kb = 0;
    size_t pos = n.size();   // 1-based position of the character under the scan
    // Walks back from the last character and takes the first three digits it meets, skipping
    // letters between them: "LPC54628" gives 8 + 2×10 + 6×100 = 628. A third digit that is the
    // name's first character raises the weight but is not added.
    for (int digits = 0; digits < 3 && pos >= 1; --pos) {
        const char c = CharAt(n, pos);
        if (!IsDigit(c))
            continue;
        if (!(digits == 2 && pos == 1))
            kb += (c - '0') * weight;
        weight *= 10;
        ++digits;
    }
    r.SelFlashKB = static_cast<uint16_t>(kb);
    // Every LPC54xxx part gets the same EEPROM code and start.
    SetEep(r, 0x4000, 0x40108000);
}

void RuleLpc55(TChipSelRecord &r, int index, std::string_view n)
{
    SetNoEep(r);
    // The low four bits of the list index become the type; the LPC5526 and LPC5528 groups also set
    // bit 4.
    const uint8_t type = static_cast<uint8_t>(index & 0x0F);
    r.SelType = type;
    uint16_t kb = 16;
    if (NameStartsWith(n, "LPC5526") || NameStartsWith(n, "LPC55S26")) {
        kb = 256;
        r.SelType = type | 0x10;
    } else if (NameStartsWith(n, "LPC5528") || NameStartsWith(n, "LPC55S28")) {
        kb = 512;
        r.SelType = type | 0x10;
    } else if (NameStartsWith(n, "LPC5512")) {
        kb = 64;
    } else if (NameStartsWith(n, "LPC5514") || NameStartsWith(n, "LPC55S14")) {
        kb = 115;
    } else if (NameStartsWith(n, "LPC5516") || NameStartsWith(n, "LPC55S16")) {
        kb = 244;
    }
    r.SelFlashKB = kb;
}

void RuleS08(TChipSelRecord &r, std::string_view n)
{
    r.SelType = 0;
    // Flash size comes from the digits at positions 9 to 11: "MC9S08AC60" has '6' and '0' there
    // and nothing at 11, so kb is 60.
    const char c9 = CharAt(n, 9), c10 = CharAt(n, 10), c11 = CharAt(n, 11);
    int kb = IsDigit(c9) ? c9 - '0' : 0;
    if (IsDigit(c10))
        kb = kb * 10 + (c10 - '0');
    if (IsDigit(c11))
        kb = kb * 10 + (c11 - '0');
    // Only the low eight bits of the number are kept.
    kb &= 0xFF;

    uint16_t eep = 0;
    // AC and SH parts get a type by size, split above 61 KB, so the 60 of the example gives type
    // 16.
    if (NameStartsWith(n, "MC9S08AC"))
        r.SelType = kb > 61 ? 24 : 16;
    else if (NameStartsWith(n, "MC9S08SH"))
        r.SelType = kb > 61 ? 24 : 20;
    else if (NameStartsWith(n, "MC9S08PA") || NameStartsWith(n, "MC9S08PL"))
        eep = kb == 4 ? 128 : 256;
    else if (NameStartsWith(n, "MC9S08PT"))
        eep = 256;
    // This runs after the type and EEPROM choices, so a "60" part is typed as 60 but stored as 56
    // KB.
    if (kb == 60)
        kb = 56;
    r.SelFlashKB = static_cast<uint16_t>(kb);
    r.SelPageSize = 256;
    // Only the PA, PL and PT groups get EEPROM at 0x3100; a 4 KB PA or PL part gets code 128, the
    // others 256.
    if (eep)
        SetEep(r, eep, 0x3100);
    else
        SetNoEep(r);
}

void RuleRs08(TChipSelRecord &r, std::string_view n)
{
    // Reads the digits at positions 10 and 11: "MC9RS08KA8" has '8' at 10 and nothing at 11, which
    // gives 8 KB.
    const char c10 = CharAt(n, 10), c11 = CharAt(n, 11);
    int kb = IsDigit(c10) ? c10 - '0' : 0;
    if (IsDigit(c11))
        kb = kb * 10 + (c11 - '0');
    r.SelFlashKB = static_cast<uint16_t>(kb);
    r.SelType = 0;
    SetNoEep(r);
    r.SelPageSize = 64;
}

void RuleS12G(TChipSelRecord &r, std::string_view n)
{
    r.SelType = 0;
    // The scan starts at position 7, past the six-character prefix, so the prefix's own digits are
    // never read.
    size_t pos = 7;
    while (pos <= n.size() && !IsDigit(CharAt(n, pos)))
        ++pos;
    int kb = 0;
    // The last character of the name is never part of the number.
    while (pos < n.size() && IsDigit(CharAt(n, pos))) {
        kb = kb * 10 + (CharAt(n, pos) - '0');
        ++pos;
    }
    r.SelFlashKB = static_cast<uint16_t>(kb);
    uint16_t eep = 4096;
    // Upper bounds, tested in order: "MC9S12G128MLH" reads 128 from positions 8 to 10, which is
    // above 127, so the size stays 4096.
    if (kb <= 16)
        eep = 512;
    else if (kb <= 32)
        eep = 1024;
    else if (kb <= 63)
        eep = 1536;
    else if (kb <= 95)
        eep = 2048;
    else if (kb <= 127)
        eep = 3072;
    SetEep(r, eep, 0x400);
    r.SelPageSize = 64;
}

void RuleS12Z(TChipSelRecord &r, std::string_view n)
{
    uint16_t kb;
    uint16_t eep;
    if (NameStartsWith(n, "S912ZVM")) {
        r.SelType = 0x20;
        // Two digits at positions 9 and 10: "S912ZVML12" gives 12, that is 128 KB of flash and
        // EEPROM code 512. Any pair not listed, including one from a name too short to hold it,
        // falls to 16 KB and 128.
        const int d = (CharAt(n, 9) - '0') * 10 + (CharAt(n, 10) - '0');
        switch (d) {
        case 12: kb = 128; eep = 512; break;
        case 25: kb = 256; eep = 1024; break;
        case 31: kb = 32; eep = 128; break;
        case 32: kb = 32; eep = 512; break;
        case 64: kb = 64; eep = 512; break;
        default: kb = 16; eep = 128; break;
        }
    } else {
        if (NameStartsWith(n, "MC9S12ZVC12") || NameStartsWith(n, "MC9S12ZVCA12"))
            kb = 128;
        else if (NameStartsWith(n, "MC9S12ZVC19") || NameStartsWith(n, "MC9S12ZVCA19"))
            kb = 192;
        else if (NameStartsWith(n, "MC9S12ZVC96") || NameStartsWith(n, "MC9S12ZVCA96"))
            kb = 96;
        else
            kb = 64;   // the "64" parts and any other
        // The other S12Z parts get EEPROM code 2048 at 96, 128 or 192 KB and 1024 otherwise.
        eep = (kb == 96 || kb == 128 || kb == 192) ? 2048 : 1024;
    }
    r.SelFlashKB = kb;
    r.SelPageSize = 512;
    // Every S12Z part takes 512-byte pages and an EEPROM start of 0x100000.
    SetEep(r, eep, 0x100000);
}

void RuleS32K(TChipSelRecord &r, std::string_view n)
{
    // A name that matches no prefix keeps 256 KB and 64 KB, the same as FS32K142.
    uint16_t kb = 256, nvm = 64;
    if (NameStartsWith(n, "FS32K118")) {
        kb = 256; nvm = 32;
    } else if (NameStartsWith(n, "FS32K116")) {
        kb = 128; nvm = 32;
    } else if (NameStartsWith(n, "FS32K142")) {
        kb = 256; nvm = 64;
    } else if (NameStartsWith(n, "FS32K144")) {
        kb = 512; nvm = 64;
    } else if (NameStartsWith(n, "FS32K146")) {
        kb = 1024; nvm = 64;
    } else if (NameStartsWith(n, "FS32K148")) {
        kb = 1536; nvm = 512;
    }
    r.SelFlashKB = kb;
    // The EEPROM size here is in KB and is turned into a size code by EepSizeCodeKB.
    SetEep(r, EepSizeCodeKB(nvm), 0x10000000);
}

// Flash size of a Kinetis name: its second run of digits ("MK22FN128VDC10" gives 128).
uint16_t SecondDigitRun(std::string_view n)
{
    size_t i = 0;
    while (i < n.size() && !IsDigit(n[i]))
        ++i;
    while (i < n.size() && IsDigit(n[i]))
        ++i;
    while (i < n.size() && !IsDigit(n[i]))
        ++i;
    uint16_t v = 0;
    while (i < n.size() && IsDigit(n[i]))
        v = static_cast<uint16_t>(v * 10 + (n[i++] - '0'));
    return v;
}

void RuleKinetis(TChipSelRecord &r, std::string_view n)
{
    const uint16_t kb = SecondDigitRun(n);
    r.SelFlashKB = kb;
    // EEPROM is cleared first, so only the groups below set one.
    SetNoEep(r);
    if (NameStartsWith(n, "S9KEAZ")) {
        SetEep(r, 256, 0x10000000);
        // KEA parts below 64 KB stage protection option 1 and larger ones 0; both stage divider
        // 12.
        StageFdiv(r, 12, kb < 64 ? 1 : 0);
    } else if (NameStartsWith(n, "MKE02")) {
        SetEep(r, 256, 0x10000000);
        StageFdiv(r, 12, 1);
    } else if (NameStartsWith(n, "MKE14F") || NameStartsWith(n, "MKE16F") || NameStartsWith(n, "MKE18F")) {
        SetEep(r, 0x8040, 0x10000000);
    } else if (NameStartsWith(n, "MKE14Z") || NameStartsWith(n, "MKE15Z")) {
        SetEep(r, 0x8020, 0x10000000);
    } else if (NameStartsWith(n, "MKE16Z")) {
        // no EEPROM, parameters left as they are
    } else {
        // Every other name stages divider 12 with option 0 and keeps no EEPROM.
        StageFdiv(r, 12, 0);
    }
}

} // namespace

void ResetChipSelection()
{
    ChipSel = TChipSelRecord{};
}

namespace {
// Hands ResetChipSelection to a TStateReset object built at static initialization.
const TStateReset ChipSelectionReset{ResetChipSelection};
}

void SelectSeriesFamily(TChipFamily family)
{
    ChipSel.SelFamily = family;
    // Only the EEPROM size is cleared. Flash, pages and the EEPROM range keep the last part's
    // values until a part of the new series is clicked.
    ChipSel.SelEepSize = 0;
}

TChipSelRecord PartGeometry(TChipSelRecord r, int index, std::string_view name)
{
    // This is set before the rule runs, so PCF, S32K, Kinetis and non-ZVM S12Z parts keep the list
    // index as their type.
    r.SelType = static_cast<uint8_t>(index);
    // Staged parameters belong to the part under the cursor only.
    r.SelFdivStaged = false;
    // Any family without its own case takes the Kinetis rule.
    switch (r.SelFamily) {
    case ChipFam::Pcf: RulePcf(r, index); break;
    case ChipFam::Lpc8: RuleLpc8(r, name); break;
    case ChipFam::Lpc54: RuleLpc54(r, name); break;
    case ChipFam::Lpc55: RuleLpc55(r, index, name); break;
    case ChipFam::S08: RuleS08(r, name); break;
    case ChipFam::RS08: RuleRs08(r, name); break;
    case ChipFam::S12G: RuleS12G(r, name); break;
    case ChipFam::S12Z: RuleS12Z(r, name); break;
    case ChipFam::S32K: RuleS32K(r, name); break;
    default: RuleKinetis(r, name); break;
    }
    return r;
}

void DerivePartGeometry(int index, std::string_view name)
{
    ChipSel = PartGeometry(ChipSel, index, name);
}

uint16_t CatalogueFlashKB(TChipFamily family, std::string_view name)
{
    // Searches each series of the family and returns at the first part whose name matches exactly;
    // i is the index within that series.
    for (int s = 0; s < ChipSeriesCount; ++s) {
        if (ChipSeries(s)->Family != family)
            continue;
        for (int i = 0; i < ChipSeriesPartCount(s); ++i) {
            if (name != ChipPartName(s, i))
                continue;
            // A fresh record with only the family set, so the result never depends on ChipSel.
            TChipSelRecord part;
            part.SelFamily = family;
            return PartGeometry(part, i, name).SelFlashKB;
        }
    }
    return 0;
}

void CommitChipSelection()
{
    // The per-part flags are cleared before the copy; CommitChipSelectionFlags sets the last two
    // again once the chip name is stored.
    Ctrl.OptFlags3 = 0;
    CurChip.Lpc80Flag = 0;
    CurChip.Lpc55DriverFlag = 0;
    CurChip.ChipSelected = 1;
    CurChip.ProtocolByte = tebrin::ProtocolByteChosen;

    CurChip.ChipFamily = ChipSel.SelFamily;
    CurChip.ChipType = ChipSel.SelType;
    CurChip.FlashSizeKB = ChipSel.SelFlashKB;
    CurChip.PageSize = ChipSel.SelPageSize;
    CurChip.PageCount = ChipSel.SelPageCount;
    // The full size starts out equal to the committed flash size.
    CurChip.FlashSizeKBFull = CurChip.FlashSizeKB;
    CurChip.EepSize = ChipSel.SelEepSize;
    CurChip.EepStart = ChipSel.SelEepStart;
    CurChip.EepEnd = ChipSel.SelEepEnd;
    // Computed from the inclusive range, so 0x10000000..0x100000FF gives 256. It is then forced to
    // 0, with both bounds at NoEep, when the size code is 0.
    CurChip.EepDataLen = CurChip.EepEnd - CurChip.EepStart + 1;
    if (CurChip.EepSize == 0) {
        CurChip.EepDataLen = 0;
        CurChip.EepStart = NoEep;
        CurChip.EepEnd = NoEep;
    }
    // Without a staged value, Ctrl.FdivValue and FprotOption keep what the previous chip left.
    if (ChipSel.SelFdivStaged) {
        Ctrl.FdivValue = ChipSel.SelFdivValue;
        CurChip.FprotOption = ChipSel.SelFprotOption;
    }
}

void CommitChipSelectionFlags()
{
    CurChip.Lpc55DriverFlag = CurChip.ChipFamily == ChipFam::Lpc55 ? 1 : 0;
    // Reads CurChip.ChipName, so it must run after the name is set.
    CurChip.Lpc80Flag = NameStartsWith(CurChip.ChipName, "LPC80") ? 1 : 0;
}

std::string SelFlashText()
{
    return Format("%d KB", ChipSel.SelFlashKB);
}

std::string SelEepText()
{
    // The InKB field from DecodeEepSize chooses between the KB form and the byte form.
    const TEepSize e = DecodeEepSize(ChipSel.SelEepSize);
    if (e.InKB)
        return Format("%d KB", e.Count);
    return Format("%d Bytes", e.Count);
}
