/*
 * Computes check values, frames outgoing packets and unframes incoming bytes on the programmer
 * link. Outgoing packets get a check value from PacketCrc16 or PacketSum16 and are wrapped by
 * SlipEncode. Incoming bytes collect in a raw buffer that SlipDecode consumes one frame per call,
 * moving any leftover bytes to the front. CheckRxPacket then checks the decoded reply, and
 * CheckDeviceReply checks an identify answer.
 */
#include "protocol/packet_check.h"

#include <cstring>

using namespace tebrin;

// Covers start..end inclusive. Each step shifts right, XORs in the byte, then XORs the constant if
// a 1 was shifted out: bytes 05 00 give 0x0005, then 0x4A10. A bad range returns 0, the same as a
// real zero.
uint16_t PacketCrc16(const uint8_t *buf, uint32_t start, uint32_t end)
{
    if (start > 0xFFFFFF || end > 0xFFFFFF || end < start)
        return 0;
    uint16_t r = 0;
    for (uint32_t i = start; i <= end; ++i) {
        const bool f = r & 1;
        r = static_cast<uint16_t>((r >> 1) ^ buf[i]);
        if (f)
            r ^= 0x4A12;
    }
    return r;
}

// Returns the negated sum, so the sum plus the result is 0 mod 65536: bytes 01 02 sum to 3 and
// give 0xFFFD.
uint16_t PacketSum16(const uint8_t *buf, uint32_t start, uint32_t end)
{
    if (start > 0xFFFFFF || end > 0xFFFFFF || end < start)
        return 0;
    uint16_t s = 0;
    for (uint32_t i = start; i <= end; ++i)
        s = static_cast<uint16_t>(s + buf[i]);
    return static_cast<uint16_t>(0x10000 - s);
}

uint16_t SlipEncode(const uint8_t *packet, uint8_t *dst, uint16_t n, int trailerLen, size_t dstSize)
{
    if (trailerLen < 0)
        trailerLen = 0;
    // The frame's length must fit both the destination and the 16-bit result; the exact length
    // is counted only when the worst case (every byte escaped) might not.
    const size_t limit = dstSize < 0xFFFF ? dstSize : 0xFFFF;
    // The worst case escapes every byte: 3 bytes with a 5-byte trailer need 2*3+2+5 = 13.
    size_t need = 2u * n + 2u + static_cast<size_t>(trailerLen);
    if (need > limit) {
        need = n + 2u + static_cast<size_t>(trailerLen);
        for (uint16_t i = 0; i < n; ++i)
            need += packet[i] == SlipEnd || packet[i] == SlipEsc;
        if (need > limit)
            return 0;
    }
    uint32_t k = 0;
    dst[k++] = SlipEnd;
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t b = packet[i];
        if (b == SlipEnd) {
            dst[k++] = SlipEsc;
            dst[k++] = SlipEscEnd;
        } else if (b == SlipEsc) {
            dst[k++] = SlipEsc;
            dst[k++] = SlipEscEsc;
        } else {
            dst[k++] = b;
        }
    }
    dst[k++] = SlipEnd;
    for (int i = 0; i < trailerLen; ++i)
        dst[k++] = 0xFF;
    return static_cast<uint16_t>(k);
}

namespace {

// Moves raw[from..rawLen) to the front of raw; an empty remainder leaves rawLen unchanged
// unless keepWhenEmpty is false.
void ShiftRaw(uint8_t *raw, uint16_t &rawLen, uint32_t from, bool keepWhenEmpty)
{
    if (from >= rawLen) {
        if (!keepWhenEmpty)
            rawLen = 0;
        return;
    }
    const uint16_t left = static_cast<uint16_t>(rawLen - from);
    std::memmove(raw, raw + from, left);
    rawLen = left;
}

} // namespace

uint8_t SlipDecode(uint8_t *raw, uint8_t *out, uint16_t &outLen, uint16_t &rawLen)
{
    uint32_t i = 0;
    while (i < rawLen && raw[i] != SlipEnd)
        ++i;
    if (i >= rawLen) {
        outLen = 0;
        return SlipNoFrame;   // no delimiter at all: nothing consumed beyond the scan
    }
    ++i;
    // Any bytes before the first delimiter are dropped along with the frame.
    if (i < rawLen && raw[i] == SlipEnd)
        ++i;   // a doubled delimiter counts as one

    uint32_t count = 0;
    while (i < rawLen) {
        const uint8_t b = raw[i];
        if (b == SlipEnd) {
            outLen = static_cast<uint16_t>(count);
            ShiftRaw(raw, rawLen, i + 1, false);
            // A closed frame under 8 decoded bytes is still consumed and outLen keeps its length,
            // but it is reported as no frame.
            return count >= 8 ? 0 : SlipNoFrame;
        }
        if (b == SlipEsc) {
            if (i + 1 >= rawLen)
                break;
            const uint8_t e = raw[i + 1];
            if (e == SlipEscEnd)
                out[count++] = SlipEnd;
            else if (e == SlipEscEsc)
                out[count++] = SlipEsc;
            else {
                i += 1;   // decoding stops at the bad escape byte
                break;
            }
            i += 2;
            continue;
        }
        out[count++] = b;
        ++i;
    }
    outLen = 0;
    // An unclosed frame, or an escape as the last byte, leaves raw unchanged so a later call can
    // decode it again once more bytes arrive. A bad escape drops everything through that byte.
    ShiftRaw(raw, rawLen, i + 1, true);
    return SlipNoFrame;
}

uint8_t CheckRxPacket(const uint8_t *reply, uint16_t len)
{
    if (len < 3)
        return RxChecksumError;
    const uint16_t n = static_cast<uint16_t>(reply[PktLen] | (reply[PktLen + 1] << 8));
    const uint16_t want = static_cast<uint16_t>(reply[len - 2] | (reply[len - 1] << 8));
    // The last two bytes hold the check value over bytes 0..len-3, low byte first. With len 10,
    // bytes 0..7 are checked against reply[8] | reply[9] << 8.
    if (PacketCrc16(reply, 0, len - 3u) != want)
        return RxChecksumError;
    if (n > 2)
        return 0;
    return reply[PktPayload];
}

uint8_t CheckDeviceReply(const uint8_t *reply, char *name)
{
    if (std::memcmp(reply, IdentifySignature, sizeof IdentifySignature) != 0)
        return DeviceNoSignature;
    char text[64];
    int len = 0;
    // The name runs from byte 27 to the first byte outside 0x20..0x7F, at most 54 characters, so
    // text[64] holds it with its terminator.
    for (int i = 27; i <= 80; ++i) {
        const uint8_t b = reply[i];
        if (b < 0x20 || b > 0x7F)
            break;
        text[len++] = static_cast<char>(b);
    }
    text[len] = 0;
    const size_t want = std::strlen(name);
    // The expected name only has to be a prefix: expecting "AB" accepts "ABC" and leaves "ABC" in
    // name.
    if (static_cast<size_t>(len) < want || std::memcmp(text, name, want) != 0)
        return 1;
    std::memcpy(name, text, static_cast<size_t>(len) + 1);
    return 0;
}
