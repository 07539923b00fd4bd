/*
 * Tests the packet layer. PacketCrc16 and PacketSum16 run over an inclusive byte range. SlipEncode
 * frames a packet with 0xC0 delimiters, 0xDB escapes and a trailer of 0xFF bytes, and SlipDecode
 * takes one frame out of a receive buffer and leaves the unread rest at its front. Encoded frames
 * are decoded again to show the round trip, and SlipEncode's limits are checked against a 16-bit
 * length and a destination size. CheckRxPacket reads a reply's status byte after its check value,
 * and CheckDeviceReply checks the identify answer's signature and name.
 */
#include "protocol/packet_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <algorithm>
#include <vector>

namespace {

// Keeps only the low eight bits of each int, so byte lists can be written as plain literals.
std::vector<uint8_t> Bytes(std::initializer_list<int> l)
{
    std::vector<uint8_t> v;
    for (int b : l)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

TEST(PacketCheck, CheckValuesOfTheExamples)
{
    // Ranges are inclusive: (abc, 0, 2) covers all three bytes and (ident, 0, 7) all eight. A
    // start after the end, or an end beyond 24 bits' worth, gives 0.
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(PacketCrc16(abc, 0, 2), 0x2543);
    EXPECT_EQ(PacketSum16(abc, 0, 2), 0xFEDA);
    const uint8_t ident[] = {0x3D, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(PacketCrc16(ident, 0, 7), 0x75F5);
    // Reversed and out-of-range ranges give 0.
    EXPECT_EQ(PacketCrc16(abc, 2, 1), 0);
    EXPECT_EQ(PacketSum16(abc, 2, 1), 0);
    EXPECT_EQ(PacketCrc16(abc, 0, 0x1000000), 0);
}

TEST(PacketCheck, IdentifyFrameOnTheWire)
{
    uint8_t pkt[10] = {0x3D, 0, 0, 0, 0, 0, 0, 0};
    const uint16_t crc = PacketCrc16(pkt, 0, 7);
    pkt[8] = crc & 0xFF;
    pkt[9] = crc >> 8;
    uint8_t frame[32];
    // Nothing in the packet needs escaping, so the frame is 1 + 10 + 1 + 5 = 17 bytes. The CRC
    // 0x75F5 goes on the wire low byte first, as F5 75, and the default trailer is five 0xFF
    // bytes.
    const uint16_t n = SlipEncode(pkt, frame, 10);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + n),
              Bytes({0xC0, 0x3D, 0, 0, 0, 0, 0, 0, 0, 0xF5, 0x75, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(PacketCheck, EscapesAndRoundTrip)
{
    const auto pkt = Bytes({0xC0, 0x01, 0xDB, 0x02, 0xDC, 0xDD, 0xC0, 0xDB, 0x03});
    uint8_t frame[64];
    // 0xC0 becomes DB DC and 0xDB becomes DB DD. Two of each add 4 bytes, and the delimiters and
    // trailer add 7, giving 9 + 4 + 7 = 20.
    const uint16_t n = SlipEncode(pkt.data(), frame, static_cast<uint16_t>(pkt.size()));
    EXPECT_EQ(n, pkt.size() + 4 + 7);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 4), Bytes({0xC0, 0xDB, 0xDC, 0x01}));
    uint8_t out[64];
    uint16_t outLen = 0, rawLen = n;
    EXPECT_EQ(SlipDecode(frame, out, outLen, rawLen), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + outLen), pkt);
    // The five trailer bytes follow the closing delimiter and are left for the next decode.
    EXPECT_EQ(rawLen, 5);   // the trailer remains
    // The upgrader's trailer is four bytes.
    EXPECT_EQ(SlipEncode(pkt.data(), frame, 1, 4), 8);   // C0 DB DC C0 FF FF FF FF
}

TEST(PacketCheck, FrameLengthIsGuardedAgainstItsBufferAndSixteenBits)
{
    // 40,000 bytes of 0xC0 frame to 80,007 bytes: beyond a 16-bit length, so no frame at all.
    std::vector<uint8_t> pkt(40000, 0xC0);
    std::vector<uint8_t> frame(2 * pkt.size() + 16, 0x11);
    // Every 0xC0 doubles, so the frame would be 80,000 + 2 + 5 = 80,007 bytes. That is over
    // 65,535, so 0 comes back and frame[0] keeps its 0x11.
    EXPECT_EQ(SlipEncode(pkt.data(), frame.data(), static_cast<uint16_t>(pkt.size())), 0);
    EXPECT_EQ(frame[0], 0x11);
    // The same count of plain bytes fits: 40,007 bytes.
    std::fill(pkt.begin(), pkt.end(), 0x55);
    EXPECT_EQ(SlipEncode(pkt.data(), frame.data(), static_cast<uint16_t>(pkt.size())), 40007);
    // Against a destination's size: exactly fitting, then one byte short.
    const auto esc = Bytes({0xC0, 0x01, 0xDB});
    // Two escapes make the 3 bytes into 5, plus 2 delimiters and a trailer of 5, for 12 in all. A
    // limit of 11 returns 0 and writes nothing.
    EXPECT_EQ(SlipEncode(esc.data(), frame.data(), 3, 5, 12), 12);
    frame[0] = 0x11;
    EXPECT_EQ(SlipEncode(esc.data(), frame.data(), 3, 5, 11), 0);
    EXPECT_EQ(frame[0], 0x11);
}

// result is 0 on success and 0x20 on a failure. rest is what remains at the front of the raw
// buffer after the call.
struct DecodeCase {
    const char *name;
    std::vector<uint8_t> raw;
    uint8_t result;
    std::vector<uint8_t> decoded;
    std::vector<uint8_t> rest;
};

TEST(PacketCheck, DecodeTable)
{
    // Seven decoded bytes are too few, so the result is 0x20 but the bytes still reach the output.
    // A bad escape (DB 05) drops the input up to that pair. Without a closing delimiter the buffer
    // is left whole.
    const std::vector<DecodeCase> cases = {
        {"doubled delimiter", Bytes({0xC0, 0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0, 9}), 0, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), Bytes({9})},
        {"leading noise skipped", Bytes({0x55, 0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0}), 0, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), {}},
        {"seven bytes rejected", Bytes({0xC0, 1, 2, 3, 4, 5, 6, 7, 0xC0, 0xAA}), 0x20, Bytes({1, 2, 3, 4, 5, 6, 7}), Bytes({0xAA})},
        {"bad escape", Bytes({0xC0, 1, 0xDB, 0x05, 7, 8, 0xC0}), 0x20, {}, Bytes({7, 8, 0xC0})},
        {"no closing delimiter", Bytes({0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 0x20, {}, Bytes({0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"no delimiter at all", Bytes({1, 2, 3}), 0x20, {}, Bytes({1, 2, 3})},
        {"opening delimiter last", Bytes({5, 0xC0}), 0x20, {}, Bytes({5, 0xC0})},
        {"escape cut off", Bytes({0xC0, 1, 0xDB}), 0x20, {}, Bytes({0xC0, 1, 0xDB})},
        {"escaped body bytes", Bytes({0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 1, 2, 3, 4, 5, 6, 0xC0}), 0,
         Bytes({0xC0, 0xDB, 1, 2, 3, 4, 5, 6}), {}},
        {"doubled then closing: empty frame", Bytes({0xC0, 0xC0, 0xC0, 1, 2}), 0x20, {}, Bytes({1, 2})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> raw = c.raw;
        uint8_t out[64];
        // outLen starts at 99 so the test can see the call set it, to 0 when a failure decodes
        // nothing.
        uint16_t outLen = 99, rawLen = static_cast<uint16_t>(raw.size());
        EXPECT_EQ(SlipDecode(raw.data(), out, outLen, rawLen), c.result);
        if (c.result == 0 || !c.decoded.empty())
            EXPECT_EQ(std::vector<uint8_t>(out, out + outLen), c.decoded);
        else
            EXPECT_EQ(outLen, 0);
        EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.begin() + rawLen), c.rest);
    }
}

// Appends the CRC of the whole body, low byte first, the way the device's replies end.
std::vector<uint8_t> Reply(std::vector<uint8_t> body)
{
    const uint16_t crc = PacketCrc16(body.data(), 0, static_cast<uint32_t>(body.size() - 1));
    body.push_back(crc & 0xFF);
    body.push_back(crc >> 8);
    return body;
}

TEST(PacketCheck, ReplyStatus)
{
    // With one or two bytes after byte 7, byte 8 is the status returned: 0x27, then 0x06. The 0x9B
    // reply with three data bytes gives 0.
    auto r1 = Reply(Bytes({0x95, 0, 0, 0x16, 0, 0, 1, 0, 0x27}));
    EXPECT_EQ(CheckRxPacket(r1.data(), static_cast<uint16_t>(r1.size())), 0x27);
    auto r2 = Reply(Bytes({0x95, 0, 0, 0x16, 0, 0, 2, 0, 0x06, 0x11}));
    EXPECT_EQ(CheckRxPacket(r2.data(), static_cast<uint16_t>(r2.size())), 0x06);
    auto data = Reply(Bytes({0x9B, 0, 0, 0x16, 0, 0, 3, 0, 0x44, 0x55, 0x66}));
    EXPECT_EQ(CheckRxPacket(data.data(), static_cast<uint16_t>(data.size())), 0);
    // N = 0: byte 8 is the low byte of the check value.
    auto r0 = Reply(Bytes({0x95, 0, 0, 0x16, 0, 0, 0, 0}));
    EXPECT_EQ(CheckRxPacket(r0.data(), static_cast<uint16_t>(r0.size())), r0[8]);
    // One flipped bit makes the CRC check fail, and the result becomes 0x23 instead of the status.
    r1[8] ^= 1;
    EXPECT_EQ(CheckRxPacket(r1.data(), static_cast<uint16_t>(r1.size())), 0x23);
}

// The identify answer: the signature, then the name from byte 27, which the first byte below 0x20
// or above 0x7F ends, or byte 80.
TEST(PacketCheck, DeviceReply)
{
    // The answer is 96 bytes with a four-byte signature at 0. A match returns 0 and a missing
    // signature returns 15. On a match the buffer takes the name read from the answer; otherwise
    // it keeps the expected name.
    enum Want { Match, NoSignature, OtherName };
    struct Case {
        const char *What;
        std::string Name;   // from byte 27
        uint8_t Fill;       // the answer's other bytes up to 96
        bool Signature;
        Want Result;
        std::string Buffer; // the caller's buffer afterwards
    };
    const Case cases[] = {
        {"a name that goes on after the expected one matches and is taken whole", "Tebrin200Zeq-V3 A", 0, true,
         Match, "Tebrin200Zeq-V3 A"},
        {"letter case counts", "tebrin200zeq", 0, true, OtherName, "Tebrin200Zeq"},
        {"without the signature", "Tebrin200Zeq", 0, false, NoSignature, "Tebrin200Zeq"},
        {"0x7F still belongs to the name, 0x80 ends it", "Tebrin200Zeq\x7F\x80Z", 0, true, Match,
         "Tebrin200Zeq\x7F"},
        {"a name shorter than the expected one", "Tebrin200Ze", 0, true, OtherName, "Tebrin200Zeq"},
        {"a name runs to byte 80 at most", "Tebrin200Zeq", 'A', true, Match, "Tebrin200Zeq" + std::string(42, 'A')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<uint8_t> answer(96, c.Fill);
        const uint8_t signature[4] = {0xA3, 0xA5, 0x53, 0x35};
        std::memcpy(answer.data(), signature, 4);
        if (!c.Signature)
            answer[0] = 0;
        std::memcpy(answer.data() + 27, c.Name.data(), c.Name.size());
        // With a zero fill, a 0 ends the name. With an 'A' fill nothing does, so the name runs 54
        // bytes, from 27 through 80.
        if (c.Fill == 0)
            answer[27 + c.Name.size()] = 0;
        // On entry the buffer holds the name to expect.
        char buf[256] = "Tebrin200Zeq";
        const uint8_t result = CheckDeviceReply(answer.data(), buf);
        switch (c.Result) {
        case Match: EXPECT_EQ(result, 0); break;
        case NoSignature: EXPECT_EQ(result, 15); break;
        case OtherName: EXPECT_NE(result, 0); break;
        }
        EXPECT_EQ(std::string(buf), c.Buffer);
    }
}

} // namespace
