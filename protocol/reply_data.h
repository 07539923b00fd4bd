// The reply a channel's dispatch is handling: how many data bytes it holds, and the error ending
// of a step that every reply handler shares. The dispatch opens and closes each reply; the
// handlers it calls (the chains' steps, the read-back) only ask.
#pragma once

#include <cstdint>

// Smallest decoded reply worth judging: header (8 bytes) and check value (2 bytes).
constexpr uint16_t MinReplyLen = 10;

// The dispatch holds a decoded reply of len bytes in the channel's PacketBuf, until EndReply.
void BeginReply(int ch, uint16_t len);
void EndReply(int ch);

// Data bytes the reply now in the channel's PacketBuf really holds (declared length, cut to
// what was received); 0 for a status reply and outside a reply.
uint16_t ReplyDataLen(int ch);

// The error ending of a step: the status message on the channel, then the failed finish.
void CommonErrorPath(uint8_t status, int ch);
