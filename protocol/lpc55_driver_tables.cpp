/*
 * Copies the LPC55xxx flash driver tables into a channel's PacketBuf. The whole image goes over an
 * area prefilled with 0xFF, or a single sub-block is copied after being located through the
 * table's own offset words. The table is chosen by ChipType. RefuseWithheldDriver logs the refusal
 * line for builds with only placeholder tables, and it must be checked before any copy is sent.
 */
#include "protocol/lpc55_driver_tables.h"

#include "state/defin_zeq.h"
#include "state/log_text.h"
#include "protocol/protocol_constants.h"

#include <cstring>

namespace {

// Copies whole 16-bit words, low byte first. For example, fromByte 4 and count 6 copy words 2, 3
// and 4 into p[0..5]. The return value is count.
template <size_t Words>
uint16_t CopyBytes(const std::array<uint16_t, Words> &t, uint16_t fromByte, uint16_t count,
                   uint16_t offset, int ch)
{
    uint8_t *p = Channels[ch].PacketBuf + offset;
    for (uint16_t i = 0; i < count; i += 2) {
        const uint16_t w = t[(fromByte + i) / 2];
        p[i] = static_cast<uint8_t>(w);
        p[i + 1] = static_cast<uint8_t>(w >> 8);
    }
    return count;
}

template <size_t Words>
uint16_t CopyImage(const std::array<uint16_t, Words> &t, uint16_t offset, int ch)
{
    // Bytes past the table stay 0xFF across the whole driver area.
    std::memset(Channels[ch].PacketBuf + offset, 0xFF, tebrin::DriverAreaSize);
    // 674 words give 1348 bytes and 866 words give 1732, both inside the 0xFF area.
    return CopyBytes(t, 0, static_cast<uint16_t>(Words * 2), offset, ch);
}

template <size_t Words>
uint16_t CopySubBlock(const std::array<uint16_t, Words> &t, int which, uint16_t offset, int ch)
{
    // t[which] is the sub-block's byte offset, and the word there holds the sub-block's length.
    // For example, an offset of 4 reads its length from t[2].
    const uint16_t at = t[which];
    return CopyBytes(t, at, t[at / 2], offset, ch);
}

// ChipType 16 and above selects LPC552x; anything below selects LPC551x.
bool UseLpc552x() { return CurChip.ChipType >= 16; }

} // namespace

bool Lpc55DriverWithheld()
{
    return CurChip.Lpc55DriverFlag != 0 && !Lpc55DriverTablesSupplied;
}

bool RefuseWithheldDriver()
{
    if (!Lpc55DriverWithheld())
        return false;
    AddLogLine(Lpc55DriverWithheldLine);
    return true;
}

namespace DrvLPC551X {
uint16_t CopyDriverImage(uint16_t offset, int ch) { return CopyImage(Lpc551xDriver, offset, ch); }
uint16_t CopyDriverBlockA(uint16_t offset, int ch) { return CopySubBlock(Lpc551xDriver, 0, offset, ch); }
uint16_t CopyDriverBlockB(uint16_t offset, int ch) { return CopySubBlock(Lpc551xDriver, 1, offset, ch); }
} // namespace DrvLPC551X

namespace DrvLPC552X {
uint16_t CopyDriverImage(uint16_t offset, int ch) { return CopyImage(Lpc552xDriver, offset, ch); }
uint16_t CopyDriverBlockA(uint16_t offset, int ch) { return CopySubBlock(Lpc552xDriver, 0, offset, ch); }
uint16_t CopyDriverBlockB(uint16_t offset, int ch) { return CopySubBlock(Lpc552xDriver, 1, offset, ch); }
} // namespace DrvLPC552X

uint16_t CopyDriverImage(uint16_t offset, int ch)
{
    return UseLpc552x() ? DrvLPC552X::CopyDriverImage(offset, ch) : DrvLPC551X::CopyDriverImage(offset, ch);
}

uint16_t CopyDriverBlockA(uint16_t offset, int ch)
{
    return UseLpc552x() ? DrvLPC552X::CopyDriverBlockA(offset, ch) : DrvLPC551X::CopyDriverBlockA(offset, ch);
}

uint16_t CopyDriverBlockB(uint16_t offset, int ch)
{
    return UseLpc552x() ? DrvLPC552X::CopyDriverBlockB(offset, ch) : DrvLPC551X::CopyDriverBlockB(offset, ch);
}
