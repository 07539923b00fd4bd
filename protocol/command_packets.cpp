/*
 * Lays out command packets on a buffer the caller owns: the head bytes, the sealed payload with
 * its length and check value, and the fixed restart packet.
 */
#include "protocol/command_packets.h"

#include "protocol/packet_check.h"
#include "protocol/protocol_constants.h"

#include <cstring>

using namespace tebrin;

void PutPacketHead(uint8_t *p, uint8_t code, uint16_t param, uint8_t byte3, uint8_t byte4, uint8_t byte5)
{
    p[PktCmd] = code;
    Put16(p, PktParam, param);
    p[PktProtocol] = byte3;
    p[PktFamily] = byte4;
    p[PktType] = byte5;
}

uint16_t SealPacket(uint8_t *p, uint16_t n)
{
    Put16(p, PktLen, n);
    Put16(p, PktPayload + n, PacketCrc16(p, 0, PktPayload + n - 1u));
    return static_cast<uint16_t>(n + PktPayload + 2);
}

uint16_t PutRestartPacket(uint8_t *p, uint8_t code)
{
    p[PktCmd] = code;
    std::memcpy(p + 1, "REST", 4);
    p[5] = RestartTag;
    p[PktPayload] = 0;
    p[PktPayload + 1] = 0;
    // Two payload bytes give a packet of 2 + 10 = 12 bytes.
    return SealPacket(p, 2);
}
