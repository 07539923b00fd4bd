/*
 * Writes the 64-byte job header and the 512-byte configuration block into a channel's PacketBuf,
 * and reads a stored header or block's serial set-up back into the shared state. Both directions
 * walk the same row tables: PutFields calls each row's Value with the channel and stores 1, 2 or 4
 * bytes at its offset, and RestoreFields reads the same widths and passes them to each row's
 * Restore. Rows without a Restore (zeros, random values, split or derived values) are written but
 * never brought back. Random values are drawn in row and call order, so reordering rows or calls
 * changes which draw lands where. The first serial number and step are counted over
 * DownloadChannels while a download group is set, and otherwise over identified channels.
 */
#include "protocol/job_header.h"

#include "state/defin_zeq.h"
#include "protocol/packet_check.h"
#include "state/random.h"

#include <bit>
#include <cstring>
#include <span>

using tebrin::Get16;
using tebrin::Get32;
using tebrin::Put16;
using tebrin::Put32;

namespace {

void Put8(uint8_t *p, uint32_t at, uint8_t v) { p[at] = v; }

// Narrows the 32-bit restored value to the field's type, keeping only what fits. For example,
// 0x1234 given to a uint8_t field becomes 0x34.
template <class T>
void Assign(T &field, uint32_t v)
{
    field = static_cast<T>(v);
}

// Makes one Random(255) draw per byte, in ascending byte order.
void PutRandomBytes(uint8_t *p, uint32_t from, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        p[from + i] = static_cast<uint8_t>(Random(255));
}

// Position of the channel among the identified channels. With channels 0..n-1 identified this
// is the channel number; with a gap (a port without a programmer) it keeps the programmers'
// serial-number sequences from overlapping.
uint32_t IdentifiedRank(int ch)
{
    // Counts the connected channels below ch, stopping at ChannelCount. For example, with channels
    // 0 and 2 connected and channel 1 empty, channel 2 gets rank 1.
    uint32_t rank = 0;
    for (int i = 0; i < ch && i < tebrin::ChannelCount; ++i)
        if (Channels[i].Connected)
            ++rank;
    return rank;
}

// One bit per channel; a ChannelCount of 4 would give 0xF.
constexpr unsigned AllChannels = (1u << tebrin::ChannelCount) - 1;

// The download group cut to existing channels. It is zero while no group is set.
unsigned DownloadMembers() { return DownloadChannels & AllChannels; }

} // namespace

// The job header, field by field; the writer and the project reader both walk these rows.
constexpr TBlockField JobHeaderRows[] = {
    {0, 1, [](int) { return 0u; }, nullptr},
    {1, 1, [](int) { return uint32_t{CurChip.ProtocolByte}; }, [](uint32_t v) { Assign(CurChip.ProtocolByte, v); }},
    {2, 1, [](int) { return uint32_t{CurChip.ChipFamily}; }, [](uint32_t v) { Assign(CurChip.ChipFamily, v); }},
    {3, 1, [](int) { return uint32_t{CurChip.ChipType}; }, [](uint32_t v) { Assign(CurChip.ChipType, v); }},
    {4, 1, [](int) { return Random(255); }, nullptr},
    {5, 1, [](int) { return uint32_t{Ctrl.AutoDetect}; }, [](uint32_t v) { Assign(Ctrl.AutoDetect, v); }},
    {6, 2, [](int) { return Random(65535); }, nullptr},
    {8, 2, [](int) { return 0u; }, nullptr},
    {10, 2, [](int) { return uint32_t{CurChip.FlashSizeKB}; }, [](uint32_t v) { Assign(CurChip.FlashSizeKB, v); }},
    {12, 2, [](int) { return uint32_t{CurChip.EepSize}; }, [](uint32_t v) { Assign(CurChip.EepSize, v); }},
    {14, 2, [](int) { return uint32_t{CurChip.PageSize}; }, [](uint32_t v) { Assign(CurChip.PageSize, v); }},
    {16, 1, [](int) { return uint32_t{Ctrl.OptFlags1}; }, [](uint32_t v) { Assign(Ctrl.OptFlags1, v); }},
    {17, 1, [](int) { return uint32_t{Ctrl.OptFlags2}; }, [](uint32_t v) { Assign(Ctrl.OptFlags2, v); }},
    {18, 1, [](int) { return uint32_t{Ctrl.OptFlags3}; }, [](uint32_t v) { Assign(Ctrl.OptFlags3, v); }},
    {19, 1, [](int) { return uint32_t{Ctrl.OptFlags4}; }, [](uint32_t v) { Assign(Ctrl.OptFlags4, v); }},
    {20, 1, [](int) { return uint32_t{CurChip.NvOptOffset}; }, [](uint32_t v) { Assign(CurChip.NvOptOffset, v); }},
    {21, 1, [](int) { return uint32_t{CurChip.NvParamC}; }, [](uint32_t v) { Assign(CurChip.NvParamC, v); }},
    {22, 1, [](int) { return uint32_t{CurChip.SpareOpt1}; }, [](uint32_t v) { Assign(CurChip.SpareOpt1, v); }},
    {23, 1, [](int) { return uint32_t{CurChip.SpareOpt2}; }, [](uint32_t v) { Assign(CurChip.SpareOpt2, v); }},
    {24, 2, [](int) { return uint32_t{CurChip.PageCount}; }, [](uint32_t v) { Assign(CurChip.PageCount, v); }},
    {26, 4, [](int) { return CurChip.FlashStart; }, [](uint32_t v) { Assign(CurChip.FlashStart, v); }},
    {30, 2, [](int) { return CurChip.EepStart & 0xFFFFu; }, nullptr},
    {32, 2, [](int) { return uint32_t{Sums.ChipCrcSum}; }, [](uint32_t v) { Assign(Sums.ChipCrcSum, v); }},
    {34, 2, [](int) { return uint32_t{Sums.ChipAccSum}; }, [](uint32_t v) { Assign(Sums.ChipAccSum, v); }},
    {36, 2, [](int) { return uint32_t{Sums.EepCrcSum}; }, [](uint32_t v) { Assign(Sums.EepCrcSum, v); }},
    {38, 2, [](int) { return uint32_t{Sums.EepAccSum}; }, [](uint32_t v) { Assign(Sums.EepAccSum, v); }},
    {40, 4, [](int) { return 0u; }, nullptr},
    {44, 2, [](int) { return uint32_t{Sums.ActualCrcSum}; }, nullptr},
    {46, 2, [](int) { return uint32_t{Sums.ActualAccSum}; }, nullptr},
    {48, 1, [](int) { return uint32_t{Ctrl.InTime}; }, [](uint32_t v) { Assign(Ctrl.InTime, v); }},
    {49, 1, [](int) { return uint32_t{Ctrl.OffTime}; }, [](uint32_t v) { Assign(Ctrl.OffTime, v); }},
    {50, 1, [](int) { return uint32_t{Ctrl.PowerStable}; }, [](uint32_t v) { Assign(Ctrl.PowerStable, v); }},
    {51, 1, [](int) { return uint32_t{Ctrl.ClockCode}; }, [](uint32_t v) { Assign(Ctrl.ClockCode, v); }},
    {52, 1, [](int) { return uint32_t{Ctrl.FdivValue}; }, [](uint32_t v) { Assign(Ctrl.FdivValue, v); }},
    {53, 1, [](int) { return uint32_t{CurChip.NvParamA}; }, [](uint32_t v) { Assign(CurChip.NvParamA, v); }},
    {54, 1, [](int) { return uint32_t{Ctrl.FamilyMode}; }, [](uint32_t v) { Assign(Ctrl.FamilyMode, v); }},
    {55, 1, [](int) { return uint32_t{Ctrl.OptFlags5}; }, [](uint32_t v) { Assign(Ctrl.OptFlags5, v); }},
    {56, 2, [](int) { return CurChip.EepStart >> 16; }, nullptr},
    {58, 2, [](int) { return uint32_t{Ctrl.SyncTime}; }, [](uint32_t v) { Assign(Ctrl.SyncTime, v); }},
    {60, 4, [](int) { return CurChip.FlashEnd; }, nullptr},
};

// The serial-number set-up and the count control of the configuration block (84 to 105).
constexpr TBlockField ConfigSerialRows[] = {
    {84, 1, [](int) { return uint32_t{Sn.SnFlags}; }, [](uint32_t v) { Assign(Sn.SnFlags, v); }},
    {85, 1, [](int) { return uint32_t{Sn.SnLength}; }, [](uint32_t v) { Assign(Sn.SnLength, v); }},
    {86, 2, [](int) { return uint32_t{ConfigSerialStep()}; }, nullptr},
    {88, 4, [](int) { return Sn.SnAddress; }, [](uint32_t v) { Assign(Sn.SnAddress, v); }},
    {92, 4, [](int ch) { return static_cast<uint32_t>(ConfigFirstSerial(ch)); }, nullptr},
    {96, 4, [](int) { return static_cast<uint32_t>(Sn.SnHighWord); }, [](uint32_t v) { Assign(Sn.SnHighWord, v); }},
    // Only the low byte of the count control travels; a restore keeps its other bytes.
    {100, 1, [](int) { return static_cast<uint32_t>(Ctrl.CountControl); },
     [](uint32_t v) {
         // For example, a CountControl of 0x00012305 restored with v = 0x07 becomes 0x00012307.
         Ctrl.CountControl = static_cast<int32_t>((static_cast<uint32_t>(Ctrl.CountControl) & ~0xFFu) | (v & 0xFFu));
     }},
    {101, 1, [](int) { return uint32_t{Ctrl.ScanMode}; }, [](uint32_t v) { Assign(Ctrl.ScanMode, v); }},
    {102, 4, [](int) { return static_cast<uint32_t>(Ctrl.MaxCount); }, [](uint32_t v) { Assign(Ctrl.MaxCount, v); }},
};

namespace {

// Offsets are relative to p. Any width other than 1 or 2 is written as 4 bytes.
void PutFields(uint8_t *p, std::span<const TBlockField> rows, int ch)
{
    for (const TBlockField &f : rows) {
        const uint32_t v = f.Value(ch);
        if (f.Width == 1)
            Put8(p, f.Offset, static_cast<uint8_t>(v));
        else if (f.Width == 2)
            Put16(p, f.Offset, static_cast<uint16_t>(v));
        else
            Put32(p, f.Offset, v);
    }
}

// Rows with a null Restore are skipped. Their bytes in the stored header or block have no effect
// on the state.
void RestoreFields(const uint8_t *p, std::span<const TBlockField> rows)
{
    for (const TBlockField &f : rows) {
        if (!f.Restore)
            continue;
        f.Restore(f.Width == 1 ? p[f.Offset] : f.Width == 2 ? Get16(p, f.Offset) : Get32(p, f.Offset));
    }
}

} // namespace

void PutJobHeader(uint16_t offset, int ch)
{
    PutFields(Channels[ch].PacketBuf + offset, JobHeaderRows, ch);
}

void RestoreJobHeader(const uint8_t *header)
{
    RestoreFields(header, JobHeaderRows);
}

void RestoreConfigSerialFields(const uint8_t *block)
{
    RestoreFields(block, ConfigSerialRows);
}

// The job header must be written first: bytes 32-37 held ChipCrcSum, ChipAccSum and EepCrcSum, and
// only these later writes replace them. Reversing the order would lose the address and length.
void PutReadAddrHeader(uint16_t offset, int ch)
{
    PutJobHeader(offset, ch);
    uint8_t *p = Channels[ch].PacketBuf + offset;
    Put32(p, 32, Ctrl.ReadAddr);
    Put16(p, 36, Ctrl.ReadLen);
}

// Examples with width 4: "AB" gives 'A','B',0,0; an empty name gives '?',0,0,0; "ABCDEF" gives
// "ABCD" with no terminating zero.
void PutPaddedStr(const std::string &s, uint16_t offset, uint16_t width, int ch)
{
    uint8_t *p = Channels[ch].PacketBuf + offset;
    const char *text = s.empty() ? "?" : s.data();
    const size_t len = s.empty() ? 1 : s.size();
    const size_t n = len < width ? len : width;
    std::memcpy(p, text, n);
    std::memset(p + n, 0, width - n);
}

// For example, SnGain 1 with group mask 0b0101 gives popcount 2 and a step of 2. The product is
// cut to 16 bits.
uint16_t ConfigSerialStep()
{
    // The step counts the same channels as the first numbers: one number in two chips otherwise.
    if (DownloadMembers() != 0)
        return static_cast<uint16_t>(Sn.SnGain * std::popcount(DownloadMembers()));
    if (DevicesFound > 0)
        return static_cast<uint16_t>(Sn.SnGain * DevicesFound);
    return Sn.SnGain;
}

// Inside a group, the first number is SnValue plus SnGain times the group members below ch. For
// example, with mask 0b1011 and ch 3, the bits below are 0b011, so the result is SnValue + 2 *
// SnGain. A channel outside the group falls through to the identified-rank path.
int32_t ConfigFirstSerial(int ch)
{
    if (ch >= 0 && ch < tebrin::ChannelCount && (DownloadMembers() >> ch & 1u)) {
        const unsigned before = std::popcount(DownloadMembers() & ((1u << ch) - 1));
        return static_cast<int32_t>(static_cast<uint32_t>(Sn.SnValue) + before * Sn.SnGain);
    }
    if (DevicesFound == 0)
        return Sn.SnValue;
    // The sum is done unsigned, so a large SnValue wraps instead of overflowing a signed value.
    const uint32_t v = static_cast<uint32_t>(Sn.SnValue) + IdentifiedRank(ch) * Sn.SnGain;
    return static_cast<int32_t>(v);
}

// Block layout by block offset: tag at 0-3, job header at 4-67, random bytes at 68-83, serial rows
// at 84-105, random bytes at 106-237 with 106-111 overwritten, zeros at 238-251, and the first
// check pair at 252-255. Then chip name at 256-271, file name at 272-319, random bytes at 320-511
// with the closing check pair at 508-511.
void BuildConfigBlock(int ch)
{
    uint8_t *const pkt = Channels[ch].PacketBuf;
    uint8_t *const b = pkt + 8;   // the block starts at payload offset 0

    std::memcpy(b, "QDRV", 4);
    // PutJobHeader takes a packet offset, so block offset 4 is packet offset 12.
    PutJobHeader(8 + 4, ch);
    PutRandomBytes(b, 68, 16);

    PutFields(b, ConfigSerialRows, ch);

    // All 132 bytes are drawn before 106-111 are overwritten, so the draw count and order stay
    // fixed.
    PutRandomBytes(b, 106, 132);
    Put16(b, 106, 0);
    Put16(b, 108, Sums.ChipCrcSum);
    Put16(b, 110, Sums.ChipAccSum);
    // Reserved bytes: zero, so no earlier packet's bytes travel in the block.
    std::memset(b + 238, 0, 14);

    Put16(b, 252, PacketCrc16(b, 0, 251));
    // The stored value is 0x10000 minus the sum, cut to 16 bits, so the sum plus this value is 0
    // mod 0x10000. For example, a sum of 0x1234 stores 0xEDCC.
    Put16(b, 254, static_cast<uint16_t>(0x10000 - PacketSum16(b, 0, 253)));

    // Packet offsets again: 8 + 256 is block offset 256.
    PutPaddedStr(CurChip.ChipName, 8 + 256, 16, ch);
    PutPaddedStr(LoadedFileName, 8 + 272, 48, ch);
    // The last four of these random bytes are replaced by the closing check pair below.
    PutRandomBytes(b, 320, 192);

    // This second pair covers the whole block, including the first pair and both names.
    Put16(b, 508, PacketCrc16(b, 0, 507));
    Put16(b, 510, static_cast<uint16_t>(0x10000 - PacketSum16(b, 0, 509)));
}
