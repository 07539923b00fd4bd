// Command packets on a caller's buffer: the fixed bytes before the payload, the payload length
// with the check value after the payload, and the restart packet whole. The operator program's
// builders fill a channel's PacketBuf with them, the firmware upgrader its own packet buffer.
#pragma once

#include <cstdint>

// Bytes 0 to 5: the code, the 16-bit parameter and bytes 3, 4 and 5 (on the operator program's
// link the protocol byte, the family and the type of the chosen part).
void PutPacketHead(uint8_t *p, uint8_t code, uint16_t param, uint8_t byte3, uint8_t byte4, uint8_t byte5);

// The payload length n into bytes 6-7 and, after the n payload bytes, the check value over every
// byte before it; returns the packet's length, n + 10.
uint16_t SealPacket(uint8_t *p, uint16_t n);

// The restart packet with the code: "REST", the restart tag, two zero payload bytes; sealed.
// Returns its length.
uint16_t PutRestartPacket(uint8_t *p, uint8_t code);
