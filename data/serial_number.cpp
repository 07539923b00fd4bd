/*
 * Turns typed serial-number text into numbers and display text, checks S/N addresses against the
 * chosen part's ranges, and places fill-data bytes into FlashImage or EepImage. PutAsciiSn and
 * PutHexSn first turn the text into bytes, then ask PlaceSnData for an image index. PutBytes
 * writes only when the whole block fits. Every range decision reads CurChip, so CurChip must
 * describe the chosen part before any call.
 */
#include "data/serial_number.h"

#include "base/format.h"
#include "state/defin_zeq.h"
#include "protocol/serial_ledger.h"

#include <algorithm>
#include <cctype>

namespace tebrin {

namespace {

constexpr uint8_t FamilyS12Z = 0xE8;
constexpr uint32_t NoEepAddress = 0xFFFFFFFF;

std::string RangeText(uint64_t lo, uint64_t hi)
{
    return Format("0x%0.8x - 0x%0.8x", static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
}

// The chosen part's own range, told after the image's: the image takes far more than the chip
// holds, and the operator needs the chip's addresses. Nothing when the part has no such range.
std::string ChipRangeText(const char *what, uint32_t first, uint32_t last)
{
    // A range whose last address does not exceed its first counts as absent, the same as a start
    // of NoEepAddress.
    if (first == NoEepAddress || last <= first)
        return {};
    return Format(" The chip's %s: %s.", what, RangeText(first, last));
}

// refusal may be null; the placement is checked before any byte is written, so a refused block
// never leaves part of itself in the image.
bool PutBytes(TSnArea area, uint32_t address, const std::vector<uint8_t> &bytes, std::string *refusal)
{
    const TSnPlacement p = PlaceSnData(area, address, bytes.size());
    if (!p.Fits) {
        if (refusal)
            *refusal = p.Refusal;
        return false;
    }
    uint8_t *image = area == TSnArea::Flash ? FlashImage : EepImage;
    for (size_t i = 0; i < bytes.size(); ++i)
        image[p.Index + i] = bytes[i];
    return true;
}

} // namespace

uint32_t SnTextToUInt32(const std::string &text)
{
    // Parsing goes through 64 bits and keeps only the low 32: "0x100000001" gives 1, and "-1"
    // gives 0xFFFFFFFF.
    return static_cast<uint32_t>(StrToInt64(text));
}

std::string SnDisplayText(uint32_t value, bool decimal)
{
    return decimal ? Format("%u", value) : Format("0x%0.8x", value);
}

bool SnAddressInChipRanges(uint32_t a)
{
    // Each range is half-open: its end address is refused, and a part whose start equals its end
    // has no usable address in that range.
    return (CurChip.EepStart <= a && a < CurChip.EepEnd) || (CurChip.FlashStart <= a && a < CurChip.FlashEnd);
}

uint32_t NextSnValue(uint32_t field)
{
    // SnLedgerFieldRead runs before SnLedgerFirstPast; a value above 0x7FFFFFFF is stored in the
    // signed SnValue with the same bits.
    SnLedgerFieldRead(field);
    const uint32_t v = SnLedgerFirstPast(field);
    Sn.SnValue = static_cast<int32_t>(v);
    return v;
}

std::string DateCodeText(int year, int month, int day)
{
    return Format("%d%d%d00000 ", year % 100, month, day);
}

std::vector<uint8_t> AsciiSnBytes(const std::string &text)
{
    return {text.begin(), text.end()};
}

// Each digit is shifted into an 8-bit accumulator, so only the last two hex digits of a group
// survive: "1A2 3" gives 0xA2 and 0x03. A blank always emits the accumulator, so a leading or
// doubled blank emits a 0 byte, while a trailing blank adds nothing.
std::vector<uint8_t> HexSnBytes(const std::string &text)
{
    std::vector<uint8_t> out;
    uint8_t acc = 0;
    bool pending = false;
    for (const char ch : text) {
        if (ch == ' ') {
            out.push_back(acc);
            acc = 0;
            pending = false;
            continue;
        }
        const int c = std::toupper(static_cast<unsigned char>(ch));
        uint8_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint8_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint8_t>(c - 'A' + 10);
        acc = static_cast<uint8_t>(acc * 16 + digit);
        pending = true;
    }
    if (pending)
        out.push_back(acc);
    return out;
}

TSnPlacement PlaceSnData(TSnArea area, uint32_t address, size_t length)
{
    TSnPlacement p;
    const uint64_t last = length ? length - 1 : 0;
    if (area == TSnArea::Flash) {
        // S12Z addresses fold into the image by their low 22 bits; other parts index it directly.
        const uint64_t base = CurChip.ChipFamily == FamilyS12Z ? (address & ~FlashAddrMask) : 0;
        // The 64-bit sum keeps index + length from wrapping near the top of the 32-bit space, so
        // such data is refused instead of landing at a low index.
        const uint64_t index = address - base;
        if (index + length <= FlashImageSize) {
            p.Fits = true;
            p.Index = static_cast<uint32_t>(index);
            return p;
        }
        p.Refusal = Format("Data out of range: %s! Valid address range: %s.",
                           RangeText(address, address + last), RangeText(base, base + FlashImageSize - 1)) +
                    ChipRangeText("flash", CurChip.FlashStart, CurChip.FlashEnd);
        return p;
    }
    if (CurChip.EepStart == NoEepAddress || CurChip.EepSize == 0) {
        p.Refusal = "Data out of range: the chip has no EEP data area!";
        return p;
    }
    const uint64_t start = CurChip.EepStart;
    // The lower bound is tested first, so address - start never underflows; with EepStart
    // 0x100000, address 0x100010 and length 4 give index 0x10.
    if (address >= start && address - start + length <= EepImageSize) {
        p.Fits = true;
        p.Index = static_cast<uint32_t>(address - start);
        return p;
    }
    const uint64_t hi = std::min<uint64_t>(start + EepImageSize - 1, 0xFFFFFFFFu);
    p.Refusal = Format("Data out of range: %s! Valid address range: %s.", RangeText(address, address + last),
                       RangeText(start, hi)) +
                ChipRangeText("EEP data", CurChip.EepStart, CurChip.EepEnd);
    return p;
}

bool PutAsciiSn(TSnArea area, uint32_t address, const std::string &text, std::string *refusal)
{
    return PutBytes(area, address, AsciiSnBytes(text), refusal);
}

bool PutHexSn(TSnArea area, uint32_t address, const std::string &text, std::string *refusal)
{
    return PutBytes(area, address, HexSnBytes(text), refusal);
}

} // namespace tebrin
