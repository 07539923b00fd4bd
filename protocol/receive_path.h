// Receive path of the programmer channels: each block of bytes a channel's port delivers is
// appended to the channel's RxBuffer, every whole frame is cut out into RxFrameBuf and handed to
// the reply dispatch, and the unfinished rest waits for the next block. Main thread only; no
// allocation per block or frame.
#pragma once

#include <cstdint>

// One received block of n bytes on channel ch (0..3). An error of a frame's handler passes on
// only once every frame of the block has been handled and the unfinished rest kept.
void ReceiveBlock(int ch, const uint8_t *data, uint32_t n);

// Cuts the next frame out of channel ch's RxBuffer from read position pos (advanced) into its
// RxFrameBuf, delimiters included; true when a whole frame now stands there (frameLen bytes).
bool ParsRxPacket(int ch, uint16_t &pos, uint16_t &frameLen);
bool ParsRxPacket1(uint16_t &pos, uint16_t &frameLen);
bool ParsRxPacket2(uint16_t &pos, uint16_t &frameLen);
bool ParsRxPacket3(uint16_t &pos, uint16_t &frameLen);
bool ParsRxPacket4(uint16_t &pos, uint16_t &frameLen);
