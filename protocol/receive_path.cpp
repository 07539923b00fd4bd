#include "protocol/receive_path.h"

#include "protocol/defin_zeq.h"
#include "protocol/packet_check.h"
#include "protocol/reply_dispatch.h"

#include <cstring>

using namespace tebrin;

bool ParsRxPacket(int ch, uint16_t &pos, uint16_t &frameLen)
{
    TChannelState &c = Channels[ch];
    const uint8_t *rx = c.RxBuffer;
    uint8_t *frame = c.RxFrameBuf;
    const uint16_t count = c.RxCount;
    frameLen = 0;
    uint16_t p = pos;
    bool collecting = false;
    while (p < count && !collecting) {
        if (rx[p] != SlipEnd) {
            ++p;
            continue;
        }
        frame[0] = SlipEnd;
        frameLen = 1;
        ++p;
        if (p >= count) {
            pos = p;
            return false;
        }
        if (rx[p] == SlipEnd) {
            frameLen = 0;   // doubled delimiter: the second one opens the frame
            continue;
        }
        collecting = true;
    }
    while (collecting && p < count) {
        const uint8_t b = rx[p++];
        frame[frameLen++] = b;
        if (b == SlipEnd) {
            pos = p;
            return true;
        }
    }
    pos = p;
    return false;
}

bool ParsRxPacket1(uint16_t &pos, uint16_t &frameLen) { return ParsRxPacket(0, pos, frameLen); }
bool ParsRxPacket2(uint16_t &pos, uint16_t &frameLen) { return ParsRxPacket(1, pos, frameLen); }
bool ParsRxPacket3(uint16_t &pos, uint16_t &frameLen) { return ParsRxPacket(2, pos, frameLen); }
bool ParsRxPacket4(uint16_t &pos, uint16_t &frameLen) { return ParsRxPacket(3, pos, frameLen); }

void ReceiveBlock(int ch, const uint8_t *data, uint32_t n)
{
    TChannelState &c = Channels[ch];
    c.TimeoutTicks = 1000;
    if (n == 0)
        return;
    // A block that does not fit: the buffered bytes hold no whole frame (every whole frame was
    // cut out at the last block), so they go first; of a block larger than the buffer only its
    // last bytes are kept.
    if (c.RxCount + n > ChannelBufSize) {
        c.RxCount = 0;
        if (n > ChannelBufSize) {
            data += n - ChannelBufSize;
            n = ChannelBufSize;
        }
    }
    std::memcpy(c.RxBuffer + c.RxCount, data, n);
    c.RxCount = static_cast<uint16_t>(c.RxCount + n);

    uint16_t p = 0;
    uint16_t q = 0;
    for (;;) {
        q = p;
        uint16_t frameLen = 0;
        if (!ParsRxPacket(ch, p, frameLen))
            break;
        if (c.Connected == 1)
            HandleReply(frameLen, ch);
        else
            HandleSearchReply(frameLen, ch);
    }
    // Keep the unfinished rest (from where the last cut began) for the next block.
    if (q >= c.RxCount) {
        c.RxCount = 0;
        return;
    }
    const uint16_t left = static_cast<uint16_t>(c.RxCount - q);
    if (q)
        std::memmove(c.RxBuffer, c.RxBuffer + q, left);
    c.RxCount = left;
}
