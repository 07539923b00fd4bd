// Byte-level rules of the programmer link: packet check value, framing (RFC 1055 with a
// trailer of 0xFF bytes), decoding of a received frame and the checks of a decoded reply.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tebrin {

// Packet layout offsets.
constexpr int PktCmd = 0;
constexpr int PktParam = 1;
constexpr int PktProtocol = 3;
constexpr int PktFamily = 4;
constexpr int PktType = 5;
constexpr int PktLen = 6;
constexpr int PktPayload = 8;

constexpr uint8_t SlipEnd = 0xC0;
constexpr uint8_t SlipEsc = 0xDB;
constexpr uint8_t SlipEscEnd = 0xDC;
constexpr uint8_t SlipEscEsc = 0xDD;

constexpr uint8_t SlipNoFrame = 0x20;       // SlipDecode: no usable frame
constexpr uint8_t RxChecksumError = 0x23;   // CheckRxPacket: check value mismatch (status 35)
constexpr uint8_t DeviceNoSignature = 15;   // CheckDeviceReply: identify answer without signature

// The first bytes of an identify answer (the firmware upgrader examines the first three).
constexpr uint8_t IdentifySignature[4] = {0xA3, 0xA5, 0x53, 0x35};

// Multi-byte values of packets, the job header and the configuration block: little-endian.
inline void Put16(uint8_t *p, uint32_t at, uint16_t v)
{
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(uint8_t *p, uint32_t at, uint32_t v)
{
    Put16(p, at, static_cast<uint16_t>(v));
    Put16(p, at + 2, static_cast<uint16_t>(v >> 16));
}

inline uint16_t Get16(const uint8_t *p, uint32_t at)
{
    return static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
}

inline uint32_t Get32(const uint8_t *p, uint32_t at)
{
    return static_cast<uint32_t>(Get16(p, at)) | (static_cast<uint32_t>(Get16(p, at + 2)) << 16);
}

} // namespace tebrin

uint16_t PacketCrc16(const uint8_t *buf, uint32_t start, uint32_t end);
uint16_t PacketSum16(const uint8_t *buf, uint32_t start, uint32_t end);

// Frames n packet bytes (n >= 1) into dst with a trailer of trailerLen 0xFF bytes (five on the
// operator program's link, four on the upgrader's) and returns the frame's length. A frame that
// would not fit dstSize bytes, or a 16-bit length, is not built: 0 is returned, nothing written.
uint16_t SlipEncode(const uint8_t *packet, uint8_t *dst, uint16_t n, int trailerLen = 5, size_t dstSize = 0xFFFF);

// Takes the first frame out of raw[0..rawLen): decoded bytes to out (outLen set), consumed bytes
// removed from raw (rawLen updated). Returns 0, or 0x20 when no usable frame was found.
uint8_t SlipDecode(uint8_t *raw, uint8_t *out, uint16_t &outLen, uint16_t &rawLen);

// Status byte of a decoded reply: 0x23 on a check-value mismatch, 0 for a data reply, else
// payload byte 0.
uint8_t CheckRxPacket(const uint8_t *reply, uint16_t len);

// Checks an identify answer against the expected device name held in name (256 bytes). On a
// match returns 0 and leaves the full device name in name; 15 without the signature; else 1.
uint8_t CheckDeviceReply(const uint8_t *reply, char *name);
