// Receive path of a programmer channel: frame cutter, unframing, reply checks and the reply
// dispatch in any operation state. The input drives one channel:
//   byte 0   channel (bits 0-1), Connected (bit 2), AutoSeq (bit 3), EepEnabled (bit 4),
//            PcfProtect (bit 5)
//   byte 1   initial OpState (index into every state the dispatch knows)
//   byte 2   FlashBase, EepSize and ReadLen choice; byte 3 BlockCount / 4
// then chunks until the input ends, by their first byte h:
//   0x00-0x7B  h raw bytes as one received block
//   0x7C       one block of 2048 copies of the next byte (the largest a port delivers)
//   0x7D       the next byte chooses a new OpState (an operation started meanwhile)
//   0x7E       one block of 13,000 copies of the next byte (more than the buffer holds)
//   0x7F       a progress report: the next 7 bytes and a byte that makes the sum 0, framed
//   0x80-0xFF  a reply packet: next byte k, then k bytes as its head; bit 6 of h pads it to a
//              4096-byte data reply, bit 5 keeps the length field as given, bit 4 spoils the
//              check value; the packet is framed and delivered in (h & 7) + 1 pieces.
#include "fuzz/fuzz_support.h"

#include "protocol/defin_zeq.h"
#include "protocol/packet_check.h"
#include "protocol/receive_path.h"
#include "protocol/reply_dispatch.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace tebrin;

namespace {

constexpr uint8_t States[] = {osConfigBlock, osMainDownload, osEepDownload, osBlankCheck, osErase,
                              osProgram,     osVerify,       osProtect,     osReadMain,   osReadId,
                              osReadInfo,    osEepWrite,     osReadEep,     osEepVerify,  osReadAddr,
                              osFinished,    osBarcodeWrite, osIdle,        osOffLine,    1};

// Image places the block chains start from: the bottom, the top of the 22-bit range (blocks
// run past the end of FlashImage), S12Z flash and a data-flash address.
constexpr uint32_t FlashBases[] = {0, 0x3FF000, 0xFFFE00, 0x10000000};
constexpr uint16_t EepSizes[] = {0, 0x0800, 0x8200, 0xFFFF};
constexpr uint16_t ReadLens[] = {16, 4096, 0, 0xFFFF};

struct TCursor {
    const uint8_t *p;
    size_t left;
    bool Take(uint8_t &b)
    {
        if (!left)
            return false;
        b = *p++;
        --left;
        return true;
    }
};

// The other channels carry marks that only a stray write could change: the dispatch of one
// channel touches no other channel's state or buffers.
constexpr uint8_t MarkState = 0xA7;
constexpr uint16_t MarkWord = 0xA5C3;

void MarkOtherChannels(int ch)
{
    for (int i = 0; i < ChannelCount; ++i) {
        if (i == ch)
            continue;
        TChannelState &o = Channels[i];
        o.Connected = MarkState;
        o.OpState = MarkState;
        o.BlockIndex = MarkWord;
        o.BlockCount = MarkWord;
        o.RxCount = MarkWord & 0x0FFF;
        std::memset(o.PacketBuf, MarkState, 16);
        std::memset(o.RxBuffer + ChannelBufSize - 16, MarkState, 16);
    }
}

void CheckOtherChannels(int ch)
{
    for (int i = 0; i < ChannelCount; ++i) {
        if (i == ch)
            continue;
        const TChannelState &o = Channels[i];
        FUZZ_CHECK(o.Connected == MarkState && o.OpState == MarkState);
        FUZZ_CHECK(o.BlockIndex == MarkWord && o.BlockCount == MarkWord && o.RxCount == (MarkWord & 0x0FFF));
        for (int k = 0; k < 16; ++k)
            FUZZ_CHECK(o.PacketBuf[k] == MarkState && o.RxBuffer[ChannelBufSize - 16 + k] == MarkState);
    }
}

void Deliver(int ch, const uint8_t *data, size_t n)
{
    ReceiveBlock(ch, data, static_cast<uint32_t>(n));
    FUZZ_CHECK(Channels[ch].RxCount <= ChannelBufSize);
    CheckOtherChannels(ch);
}

void DeliverFramed(int ch, const std::vector<uint8_t> &packet, unsigned pieces)
{
    static std::vector<uint8_t> frame(2 * 65536 + 16);
    const uint16_t n = SlipEncode(packet.data(), frame.data(), static_cast<uint16_t>(packet.size()));
    FUZZ_CHECK(n <= frame.size());
    const size_t step = std::max<size_t>(1, n / pieces);
    for (size_t at = 0; at < n; at += step)
        Deliver(ch, frame.data() + at, std::min<size_t>(step, n - at));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::QuietUi();
    // The periodic totals log is saved into the program folder: a scratch folder here.
    static fuzz::TScratchFile programDir;
    ProgramDir = programDir.Folder();
    if (size < 4)
        return 0;
    const int ch = data[0] & 3;
    MarkOtherChannels(ch);
    TChannelState &c = Channels[ch];
    c.RxCount = 0;
    c.Connected = (data[0] >> 2) & 1;
    c.AutoSeq = (data[0] >> 3) & 1;
    Ctrl.EepEnabled = (data[0] >> 4) & 1;
    Ctrl.PcfProtect = (data[0] >> 5) & 1;
    c.OpState = States[data[1] % std::size(States)];
    CurChip.FlashBase = FlashBases[data[2] & 3];
    CurChip.EepSize = EepSizes[(data[2] >> 2) & 3];
    Ctrl.ReadLen = ReadLens[(data[2] >> 4) & 3];
    Ctrl.ReadAddr = 0xFFFFFFF0u * ((data[2] >> 6) & 1);
    c.BlockIndex = 0;
    c.BlockCount = static_cast<uint16_t>(data[3] * 4);
    c.Busy = 1;

    TCursor in{data + 4, size - 4};
    std::vector<uint8_t> packet;
    uint8_t h;
    while (in.Take(h)) {
        uint8_t b = 0;
        if (h <= 0x7B) {
            const size_t n = std::min<size_t>(h, in.left);
            if (n)
                Deliver(ch, in.p, n);
            in.p += n;
            in.left -= n;
        } else if (h == 0x7C || h == 0x7E) {
            in.Take(b);
            std::vector<uint8_t> block(h == 0x7C ? 2048 : 13000, b);
            Deliver(ch, block.data(), block.size());
        } else if (h == 0x7D) {
            in.Take(b);
            c.OpState = States[b % std::size(States)];
        } else if (h == 0x7F) {
            packet.assign(8, 0);
            uint8_t sum = 0;
            for (int i = 0; i < 7; ++i) {
                in.Take(packet[i]);
                sum = static_cast<uint8_t>(sum + packet[i]);
            }
            packet[7] = static_cast<uint8_t>(-sum);
            DeliverFramed(ch, packet, 1);
        } else {
            uint8_t k = 0;
            in.Take(k);
            packet.assign(std::max<size_t>(k, 8), 0);
            for (size_t i = 0; i < k; ++i)
                in.Take(packet[i]);
            if (h & 0x40)
                packet.resize(PktPayload + 4096, 0x5A);
            if (!(h & 0x20)) {
                const size_t payload = packet.size() - PktPayload;
                packet[PktLen] = static_cast<uint8_t>(payload);
                packet[PktLen + 1] = static_cast<uint8_t>(payload >> 8);
            }
            const uint16_t crc = PacketCrc16(packet.data(), 0, static_cast<uint32_t>(packet.size() - 1));
            packet.push_back(static_cast<uint8_t>(crc ^ ((h & 0x10) ? 0x55 : 0)));
            packet.push_back(static_cast<uint8_t>(crc >> 8));
            DeliverFramed(ch, packet, (h & 7) + 1u);
        }
    }
    return 0;
}
