#include "protocol/reply_data.h"

#include "protocol/operation_control.h"
#include "protocol/packet_check.h"
#include "protocol/status_reports.h"
#include "state/defin_zeq.h"

using namespace tebrin;

static_assert(MinReplyLen == PktPayload + 2);

namespace {

// Decoded length of the reply each channel is handling now; 0 between replies.
uint16_t ReplyLen[ChannelCount] = {};
const TStateReset Reset{[] {
    for (uint16_t &len : ReplyLen)
        len = 0;
}};

} // namespace

void BeginReply(int ch, uint16_t len)
{
    ReplyLen[ch] = len;
}

void EndReply(int ch)
{
    ReplyLen[ch] = 0;
}

uint16_t ReplyDataLen(int ch)
{
    const uint16_t len = ReplyLen[ch];
    if (len < MinReplyLen)
        return 0;
    const uint8_t *p = Channels[ch].PacketBuf;
    const uint16_t declared = static_cast<uint16_t>(p[PktLen] | (p[PktLen + 1] << 8));
    // A status reply's payload is its status, not data.
    if (declared <= 2)
        return 0;
    const uint16_t held = static_cast<uint16_t>(len - MinReplyLen);
    return declared < held ? declared : held;
}

void CommonErrorPath(uint8_t status, int ch)
{
    ShowStatus(status, ch);
    FinishOperation(true, ch);
}
