#include "protocol/job_header.h"

#include "state/defin_zeq.h"
#include "protocol/packet_check.h"
#include "state/random.h"

#include <bit>
#include <cstring>

namespace {

void Put8(uint8_t *p, uint32_t at, uint8_t v) { p[at] = v; }

void Put16(uint8_t *p, uint32_t at, uint16_t v)
{
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t *p, uint32_t at, uint32_t v)
{
    Put16(p, at, static_cast<uint16_t>(v));
    Put16(p, at + 2, static_cast<uint16_t>(v >> 16));
}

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
    uint32_t rank = 0;
    for (int i = 0; i < ch && i < tebrin::ChannelCount; ++i)
        if (Channels[i].Connected)
            ++rank;
    return rank;
}

constexpr unsigned AllChannels = (1u << tebrin::ChannelCount) - 1;

unsigned DownloadMembers() { return DownloadChannels & AllChannels; }

} // namespace

void PutJobHeader(uint16_t offset, int ch)
{
    uint8_t *p = Channels[ch].PacketBuf + offset;
    Put8(p, 0, 0);
    Put8(p, 1, CurChip.ProtocolByte);
    Put8(p, 2, CurChip.ChipFamily);
    Put8(p, 3, CurChip.ChipType);
    Put8(p, 4, static_cast<uint8_t>(Random(255)));
    Put8(p, 5, Ctrl.AutoDetect);
    Put16(p, 6, static_cast<uint16_t>(Random(65535)));
    Put16(p, 8, 0);
    Put16(p, 10, CurChip.FlashSizeKB);
    Put16(p, 12, CurChip.EepSize);
    Put16(p, 14, CurChip.PageSize);
    Put8(p, 16, Ctrl.OptFlags1);
    Put8(p, 17, Ctrl.OptFlags2);
    Put8(p, 18, Ctrl.OptFlags3);
    Put8(p, 19, Ctrl.OptFlags4);
    Put8(p, 20, CurChip.NvOptOffset);
    Put8(p, 21, CurChip.NvParamC);
    Put8(p, 22, CurChip.SpareOpt1);
    Put8(p, 23, CurChip.SpareOpt2);
    Put16(p, 24, CurChip.PageCount);
    Put32(p, 26, CurChip.FlashStart);
    Put16(p, 30, static_cast<uint16_t>(CurChip.EepStart));
    Put16(p, 32, Sums.ChipCrcSum);
    Put16(p, 34, Sums.ChipAccSum);
    Put16(p, 36, Sums.EepCrcSum);
    Put16(p, 38, Sums.EepAccSum);
    Put32(p, 40, 0);
    Put16(p, 44, Sums.ActualCrcSum);
    Put16(p, 46, Sums.ActualAccSum);
    Put8(p, 48, Ctrl.InTime);
    Put8(p, 49, Ctrl.OffTime);
    Put8(p, 50, Ctrl.PowerStable);
    Put8(p, 51, Ctrl.ClockCode);
    Put8(p, 52, Ctrl.FdivValue);
    Put8(p, 53, CurChip.NvParamA);
    Put8(p, 54, Ctrl.FamilyMode);
    Put8(p, 55, Ctrl.OptFlags5);
    Put16(p, 56, static_cast<uint16_t>(CurChip.EepStart >> 16));
    Put16(p, 58, Ctrl.SyncTime);
    Put32(p, 60, CurChip.FlashEnd);
}

void PutReadAddrHeader(uint16_t offset, int ch)
{
    PutJobHeader(offset, ch);
    uint8_t *p = Channels[ch].PacketBuf + offset;
    Put32(p, 32, Ctrl.ReadAddr);
    Put16(p, 36, Ctrl.ReadLen);
}

void PutPaddedStr(const std::string &s, uint16_t offset, uint16_t width, int ch)
{
    uint8_t *p = Channels[ch].PacketBuf + offset;
    const char *text = s.empty() ? "?" : s.data();
    const size_t len = s.empty() ? 1 : s.size();
    const size_t n = len < width ? len : width;
    std::memcpy(p, text, n);
    std::memset(p + n, 0, width - n);
}

uint16_t ConfigSerialStep()
{
    // The step counts the same channels as the first numbers: one number in two chips otherwise.
    if (DownloadMembers() != 0)
        return static_cast<uint16_t>(Sn.SnGain * std::popcount(DownloadMembers()));
    if (DevicesFound > 0)
        return static_cast<uint16_t>(Sn.SnGain * DevicesFound);
    return Sn.SnGain;
}

int32_t ConfigFirstSerial(int ch)
{
    if (ch >= 0 && ch < tebrin::ChannelCount && (DownloadMembers() >> ch & 1u)) {
        const unsigned before = std::popcount(DownloadMembers() & ((1u << ch) - 1));
        return static_cast<int32_t>(static_cast<uint32_t>(Sn.SnValue) + before * Sn.SnGain);
    }
    if (DevicesFound == 0)
        return Sn.SnValue;
    const uint32_t v = static_cast<uint32_t>(Sn.SnValue) + IdentifiedRank(ch) * Sn.SnGain;
    return static_cast<int32_t>(v);
}

void BuildConfigBlock(int ch)
{
    uint8_t *const pkt = Channels[ch].PacketBuf;
    uint8_t *const b = pkt + 8;   // the block starts at payload offset 0

    std::memcpy(b, "QDRV", 4);
    PutJobHeader(8 + 4, ch);
    PutRandomBytes(b, 68, 16);

    Put8(b, 84, Sn.SnFlags);
    Put8(b, 85, Sn.SnLength);
    Put16(b, 86, ConfigSerialStep());
    Put32(b, 88, Sn.SnAddress);
    Put32(b, 92, static_cast<uint32_t>(ConfigFirstSerial(ch)));
    Put32(b, 96, static_cast<uint32_t>(Sn.SnHighWord));
    Put8(b, 100, static_cast<uint8_t>(Ctrl.CountControl));
    Put8(b, 101, Ctrl.ScanMode);
    Put32(b, 102, static_cast<uint32_t>(Ctrl.MaxCount));

    PutRandomBytes(b, 106, 132);
    Put16(b, 106, 0);
    Put16(b, 108, Sums.ChipCrcSum);
    Put16(b, 110, Sums.ChipAccSum);
    // Reserved bytes: zero, so no earlier packet's bytes travel in the block.
    std::memset(b + 238, 0, 14);

    Put16(b, 252, PacketCrc16(b, 0, 251));
    Put16(b, 254, static_cast<uint16_t>(0x10000 - PacketSum16(b, 0, 253)));

    PutPaddedStr(CurChip.ChipName, 8 + 256, 16, ch);
    PutPaddedStr(LoadedFileName, 8 + 272, 48, ch);
    PutRandomBytes(b, 320, 192);

    Put16(b, 508, PacketCrc16(b, 0, 507));
    Put16(b, 510, static_cast<uint16_t>(0x10000 - PacketSum16(b, 0, 509)));
}
