#include "protocol/receive_path.h"

#include "state/defin_zeq.h"
#include "protocol/packet_check.h"
#include "protocol/reply_dispatch.h"

#include <cstring>
#include <exception>

using namespace tebrin;

namespace {

// Where a channel's last unsuccessful cut stood when it ran out of bytes while collecting a
// frame: RxBuffer[start] opened the frame, the bytes up to count held no delimiter and are
// already in RxFrameBuf. The next block resumes there instead of cutting the same bytes again,
// which keeps a frame that arrives byte by byte linear. count 0: nothing to resume.
struct TCutResume {
    uint16_t count = 0;
    uint16_t start = 0;
};
TCutResume Resume[ChannelCount];
const TStateReset Reset{[] {
    for (TCutResume &r : Resume)
        r = {};
}};

// The frame cutter. openAt is set to the index of the opening delimiter once the cut collects,
// else -1. With resume.count set, collecting goes on from there.
bool Cut(int ch, uint16_t &pos, uint16_t &frameLen, int &openAt, TCutResume resume = {})
{
    TChannelState &c = Channels[ch];
    const uint8_t *rx = c.RxBuffer;
    uint8_t *frame = c.RxFrameBuf;
    const uint16_t count = c.RxCount;
    frameLen = 0;
    openAt = -1;
    uint16_t p = pos;
    bool collecting = false;
    if (resume.count != 0) {
        p = resume.count;
        frameLen = static_cast<uint16_t>(resume.count - resume.start);
        openAt = resume.start;
        collecting = true;
    }
    while (p < count && !collecting) {
        if (rx[p] != SlipEnd) {
            ++p;
            continue;
        }
        frame[0] = SlipEnd;
        frameLen = 1;
        openAt = p;
        ++p;
        if (p >= count) {
            openAt = -1;   // the next byte decides whether this delimiter opens the frame
            pos = p;
            return false;
        }
        if (rx[p] == SlipEnd) {
            frameLen = 0;   // doubled delimiter: the second one opens the frame
            openAt = -1;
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

// Moves the bytes from q (where the last, unsuccessful cut began) to the start of the buffer.
void KeepUnfinishedRest(int ch, uint16_t q, int openAt)
{
    TChannelState &c = Channels[ch];
    if (q >= c.RxCount) {
        c.RxCount = 0;
        return;
    }
    const uint16_t left = static_cast<uint16_t>(c.RxCount - q);
    if (q)
        std::memmove(c.RxBuffer, c.RxBuffer + q, left);
    c.RxCount = left;
    if (openAt >= q)
        Resume[ch] = {left, static_cast<uint16_t>(openAt - q)};
}

} // namespace

bool ParsRxPacket(int ch, uint16_t &pos, uint16_t &frameLen)
{
    int openAt = -1;
    return Cut(ch, pos, frameLen, openAt);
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
    // Resume only over the very bytes the last cut left (RxCount unchanged since).
    TCutResume resume = Resume[ch];
    Resume[ch] = {};
    if (resume.count != c.RxCount || c.RxBuffer[resume.start] != SlipEnd)
        resume = {};
    // A block that does not fit: the buffered bytes hold no whole frame (every whole frame was
    // cut out at the last block), so they go first; of a block larger than the buffer only its
    // last bytes are kept.
    if (c.RxCount + n > ChannelBufSize) {
        c.RxCount = 0;
        resume = {};
        if (n > ChannelBufSize) {
            data += n - ChannelBufSize;
            n = ChannelBufSize;
        }
    }
    std::memcpy(c.RxBuffer + c.RxCount, data, n);
    c.RxCount = static_cast<uint16_t>(c.RxCount + n);

    uint16_t p = 0;
    uint16_t q = 0;
    int openAt = -1;
    // An error of one frame's handler must not leave the buffer half cut: the next block would
    // cut the frames handled so far once more (a completion report counted twice). Every frame of
    // the block is handled and the buffer put in order first; the first error passes on after.
    std::exception_ptr failed;
    for (;;) {
        q = p;
        uint16_t frameLen = 0;
        const bool whole = Cut(ch, p, frameLen, openAt, resume);
        resume = {};
        if (!whole)
            break;
        try {
            if (c.Connected == 1)
                HandleReply(frameLen, ch);
            else
                HandleSearchReply(frameLen, ch);
        } catch (...) {
            if (!failed)
                failed = std::current_exception();
        }
    }
    KeepUnfinishedRest(ch, q, openAt);
    if (failed)
        std::rethrow_exception(failed);
}
