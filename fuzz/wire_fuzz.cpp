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
//
// Besides memory and the other channels' state, the target judges what each reply did. A small
// model of its own (frame cutting, unframing, check value) follows the byte stream; each block
// is handed over in pieces that complete at most one frame, so every frame is judged against
// the state it met:
//   - a reply whose check value is wrong ends its step with "Packet checksum error!" alone,
//     red, and stores no byte: it never passes a chip;
//   - a frame that does not unframe, or is shorter than a header and a check value, changes
//     nothing;
//   - a verify passes only on a good check value and a status of 0 or 6;
//   - a flash or EEPROM read stores a block only from a reply that holds all of it, and then
//     exactly the reply's bytes; a shorter reply ends the read with "Data packet error";
//   - an address dump shows only bytes the reply holds, as the dump lines say.
#include "fuzz/fuzz_support.h"

#include "protocol/command_builders.h"
#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "protocol/packet_check.h"
#include "protocol/receive_path.h"
#include "protocol/reply_dispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace tebrin;

namespace {

constexpr TOpState States[] = {osConfigBlock, osMainDownload, osEepDownload, osBlankCheck, osErase,
                              osProgram,     osVerify,       osProtect,     osReadMain,   osReadId,
                              osReadInfo,    osEepWrite,     osReadEep,     osEepVerify,  osReadAddr,
                              osFinished,    osBarcodeWrite, osIdle,        osOffLine,    static_cast<TOpState>(1)};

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
constexpr TOpState MarkState = static_cast<TOpState>(0xA7);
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

// ---------------------------------------------------------------------------------------------
// The model: the link's rules written out again, independently of the product's code.

constexpr uint8_t End = 0xC0;
constexpr uint8_t Esc = 0xDB;

FUZZ_UNCOVERED uint16_t Crc16(const uint8_t *p, size_t n)
{
    uint16_t r = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool carry = r & 1;
        r = static_cast<uint16_t>((r >> 1) ^ p[i]);
        if (carry)
            r ^= 0x4A12;
    }
    return r;
}

// The channel's receive buffer as the cutting rules leave it: the bytes since the last whole
// frame, and where the cut stands at their end.
class TStreamModel {
public:
    void Reset()
    {
        Count = 0;
        Cut = TCut::Hunt;
    }

    // Where (1 + index into data) the first frame that n bytes of data complete ends, if any.
    FUZZ_UNCOVERED std::optional<size_t> FirstFrameEnd(const uint8_t *data, size_t n) const
    {
        TCut cut = Count + n > ChannelBufSize ? TCut::Hunt : Cut;
        for (size_t i = n > ChannelBufSize ? n - ChannelBufSize : 0; i < n; ++i)
            if (Step(cut, data[i]))
                return i + 1;
        return std::nullopt;
    }

    // Takes n bytes as the receive path takes a block; the frame they complete (at most one,
    // ending with the last byte) goes to frame, delimiters included.
    FUZZ_UNCOVERED bool Take(const uint8_t *data, size_t n, std::vector<uint8_t> &frame)
    {
        // A block that does not fit: the bytes kept go first; of a block larger than the whole
        // buffer only its last bytes count.
        if (Count + n > ChannelBufSize) {
            Reset();
            if (n > ChannelBufSize) {
                data += n - ChannelBufSize;
                n = ChannelBufSize;
            }
        }
        bool whole = false;
        for (size_t i = 0; i < n; ++i) {
            Kept[Count++] = data[i];
            // A delimiter met while not collecting opens the frame (the later of a pair does).
            if (Cut != TCut::Body && data[i] == End)
                Open = Count - 1;
            if (Step(Cut, data[i])) {
                FUZZ_CHECK(i + 1 == n);
                frame.assign(Kept + Open, Kept + Count);
                Reset();
                whole = true;
            }
        }
        return whole;
    }

    size_t Size() const { return Count; }
    const uint8_t *Bytes() const { return Kept; }

private:
    // Hunt: looking for a delimiter; Opened: the last byte is a delimiter that opens a frame
    // unless the next one is a delimiter too; Body: collecting up to the closing delimiter.
    enum class TCut { Hunt, Opened, Body };
    FUZZ_UNCOVERED static bool Step(TCut &cut, uint8_t b)
    {
        switch (cut) {
        case TCut::Hunt:
            if (b == End)
                cut = TCut::Opened;
            return false;
        case TCut::Opened:
            if (b != End)
                cut = TCut::Body;
            return false;
        case TCut::Body:
            if (b != End)
                return false;
            cut = TCut::Hunt;
            return true;
        }
        return false;
    }

    uint8_t Kept[ChannelBufSize] = {};
    size_t Count = 0;
    TCut Cut = TCut::Hunt;
    size_t Open = 0;
};

// Unframes a cut frame (C0 body C0); nothing for a bad escape or fewer than 8 bytes.
FUZZ_UNCOVERED std::optional<std::vector<uint8_t>> Unframe(const std::vector<uint8_t> &frame)
{
    std::vector<uint8_t> out;
    for (size_t i = 1; i + 1 < frame.size(); ++i) {
        if (frame[i] != Esc) {
            out.push_back(frame[i]);
            continue;
        }
        const uint8_t e = frame[i + 1];   // the closing delimiter after an escape is a bad escape
        if (e == 0xDC)
            out.push_back(End);
        else if (e == 0xDD)
            out.push_back(Esc);
        else
            return std::nullopt;
        ++i;
    }
    if (out.size() < 8)
        return std::nullopt;
    return out;
}

bool HasHandler(uint8_t state)
{
    for (uint8_t s : {osConfigBlock, osMainDownload, osEepDownload, osBlankCheck, osErase, osProgram, osVerify,
                      osProtect, osReadMain, osReadId, osReadInfo, osEepWrite, osReadEep, osEepVerify, osReadAddr,
                      osBarcodeWrite})
        if (state == s)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// What the product does, as the harness sees it.

std::vector<std::string> Lines;   // memo lines of the piece being judged
unsigned long Sends = 0;
TGaugeModel *Gauges = nullptr;   // the quiet sink's

bool EndsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ChannelLine(int ch, const char *text)
{
    char head[16];
    std::snprintf(head, sizeof head, " C%d: ", ch + 1);
    return head + std::string(text);
}

bool AnyLineEndsWith(const std::string &tail)
{
    return std::any_of(Lines.begin(), Lines.end(), [&](const std::string &l) { return EndsWith(l, tail); });
}

// The image bytes a read block of the channel's present BlockIndex lands on.
struct TBlockWindow {
    uint8_t *at = nullptr;
    uint32_t span = 0;
};

TBlockWindow ReadWindow(const TChannelState &c)
{
    constexpr uint32_t Block = 4096;
    if (c.OpState == osReadMain) {
        const uint32_t start = ((CurChip.FlashBase & ~0xFu) + c.BlockIndex * 1024u) & 0x3FFFFF;
        return {FlashImage + start, std::min(Block, FlashImageSize - start)};
    }
    const uint32_t start = c.BlockIndex * 1024u;
    if (start >= EepImageSize)
        return {};
    return {EepImage + start, std::min(Block, EepImageSize - start)};
}

// The state a frame met, taken before the piece that completes it is handed over.
struct TBefore {
    uint8_t connected, opState, busy;
    uint16_t blockIndex;
    int32_t online;
    uint8_t downloads;
    TBlockWindow window;
    std::vector<uint8_t> windowBytes;
    unsigned long sends;
};

TBefore Snapshot(const TChannelState &c)
{
    TBefore b{c.Connected, c.OpState, c.Busy, c.BlockIndex, OnlineCounter, DownloadsDone, {}, {}, Sends};
    if (c.Connected == 1 && (c.OpState == osReadMain || c.OpState == osReadEep)) {
        b.window = ReadWindow(c);
        b.windowBytes.assign(b.window.at, b.window.at + b.window.span);
    }
    return b;
}

bool WindowUnchanged(const TBefore &b)
{
    return b.window.span == 0 || std::memcmp(b.window.at, b.windowBytes.data(), b.window.span) == 0;
}

void CheckNoEffect(const TBefore &b, const TChannelState &c)
{
    FUZZ_CHECK(Lines.empty());
    FUZZ_CHECK(c.OpState == b.opState && c.Busy == b.busy && c.BlockIndex == b.blockIndex);
    FUZZ_CHECK(Sends == b.sends);
    FUZZ_CHECK(WindowUnchanged(b));
}

// The dump lines of an address read whose reply holds held data bytes.
std::vector<std::string> DumpLines(const std::vector<uint8_t> &reply, uint32_t held)
{
    std::vector<std::string> out;
    const uint32_t lines = std::max<uint32_t>(1, Ctrl.ReadLen / 16u);
    for (uint32_t k = 0; k < lines && 16 * k < held; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%08X : ", Ctrl.ReadAddr + 16 * k);
        std::string line = text;
        for (uint32_t i = 16 * k; i < 16 * k + 16 && i < held; ++i) {
            std::snprintf(text, sizeof text, "%02X ", reply[8 + i]);
            line += text;
        }
        out.push_back(line);
    }
    return out;
}

void JudgeReply(int ch, const TBefore &b, const std::vector<uint8_t> &frame)
{
    const TChannelState &c = Channels[ch];
    const auto reply = Unframe(frame);
    if (!reply) {
        CheckNoEffect(b, c);
        return;
    }
    const std::vector<uint8_t> &r = *reply;
    const size_t len = r.size();
    if (r[0] > 0xF0) {
        // A progress report; one that fails its sum is ignored.
        uint8_t sum = 0;
        for (int i = 0; i < 8; ++i)
            sum = static_cast<uint8_t>(sum + r[i]);
        if (sum != 0)
            CheckNoEffect(b, c);
        FUZZ_CHECK(WindowUnchanged(b));
        return;
    }
    if (len < 10 || !HasHandler(b.opState)) {
        if (len < 10)
            CheckNoEffect(b, c);
        FUZZ_CHECK(WindowUnchanged(b));
        return;
    }

    const bool checkOk = Crc16(r.data(), len - 2) == (r[len - 2] | r[len - 1] << 8);
    if (!checkOk) {
        // Whatever it says, a corrupted reply fails its step and stores nothing.
        FUZZ_CHECK(Lines.size() == 1 && EndsWith(Lines[0], ChannelLine(ch, "Packet checksum error!")));
        FUZZ_CHECK(c.OpState == osFinished && c.Busy == 0);
        FUZZ_CHECK(Gauges[ch].ForeColor() == clRed && Gauges[ch].Progress() == Gauges[ch].MaxValue());
        FUZZ_CHECK(Sends == b.sends && OnlineCounter == b.online && DownloadsDone == b.downloads);
        FUZZ_CHECK(WindowUnchanged(b));
        if (b.opState == osBarcodeWrite)
            FUZZ_CHECK(TimeoutFlag == 1);
        return;
    }

    const uint16_t declared = static_cast<uint16_t>(r[6] | r[7] << 8);
    const uint8_t status = declared > 2 ? 0 : r[8];
    const bool good = status == 0 || status == 6;
    // Data bytes the reply really holds.
    const uint32_t held = declared > 2 ? std::min<uint32_t>(declared, static_cast<uint32_t>(len - 10)) : 0;

    switch (b.opState) {
    case osVerify:
    case osEepVerify: {
        // The verify status is payload byte 0 whatever the length.
        const bool passed = r[8] == 0 || r[8] == 6;
        const char *success = b.opState == osVerify ? "Main Data verify success!" : "EEP Data verify success!";
        FUZZ_CHECK(AnyLineEndsWith(ChannelLine(ch, success)) == passed);
        if (!passed)
            FUZZ_CHECK(OnlineCounter == b.online);
        break;
    }
    case osReadMain:
    case osReadEep:
        if (!good) {
            FUZZ_CHECK(WindowUnchanged(b));
            FUZZ_CHECK(c.OpState == osFinished && Gauges[ch].ForeColor() == clRed);
        } else if (held < b.window.span) {
            // Short: nothing of it is chip memory.
            FUZZ_CHECK(WindowUnchanged(b));
            FUZZ_CHECK(Lines.size() == 1 && EndsWith(Lines[0], ChannelLine(ch, "Data packet error")));
            FUZZ_CHECK(c.OpState == osFinished && Gauges[ch].ForeColor() == clRed);
        } else {
            FUZZ_CHECK(b.window.span == 0 || std::memcmp(b.window.at, r.data() + 8, b.window.span) == 0);
            FUZZ_CHECK(c.BlockIndex == static_cast<uint16_t>(b.blockIndex + 4));
            FUZZ_CHECK(!AnyLineEndsWith("Data packet error"));
        }
        break;
    case osReadAddr:
        if (good)
            FUZZ_CHECK(Lines == DumpLines(r, held));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------

TStreamModel Model;

// Hands one received block to the channel, split where the model sees frames end, so that each
// piece completes at most one frame.
void Deliver(int ch, const uint8_t *data, size_t n)
{
    TChannelState &c = Channels[ch];
    std::vector<uint8_t> frame;
    while (n > 0) {
        size_t piece = n;
        while (const auto end = Model.FirstFrameEnd(data, piece)) {
            if (*end == piece)
                break;
            piece = *end;
        }
        const TBefore before = Snapshot(c);
        Lines.clear();
        const bool whole = Model.Take(data, piece, frame);
        ReceiveBlock(ch, data, static_cast<uint32_t>(piece));
        FUZZ_CHECK(c.RxCount == Model.Size() && std::memcmp(c.RxBuffer, Model.Bytes(), Model.Size()) == 0);
        CheckOtherChannels(ch);
        if (whole && before.connected == 1)
            JudgeReply(ch, before, frame);
        else if (!whole)
            CheckNoEffect(before, c);
        data += piece;
        n -= piece;
    }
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
    fuzz::QuietUi().Record = &Lines;
    // The periodic totals log is saved into the program folder: a scratch folder here.
    static fuzz::TScratchFile programDir;
    ProgramDir = programDir.Folder();
    SendFrameHook = [](int, const uint8_t *, uint16_t) {
        ++Sends;
        return true;
    };
    if (size < 4)
        return 0;
    const int ch = data[0] & 3;
    MarkOtherChannels(ch);
    TChannelState &c = Channels[ch];
    Gauges = fuzz::QuietUi().Gauges;
    for (TGaugeModel &g : fuzz::QuietUi().Gauges)
        g = TGaugeModel{};
    c.RxCount = 0;
    Model.Reset();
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
    TimeoutFlag = 0;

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
