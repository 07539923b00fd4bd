// A test fixture for the programmer link in-process: every frame a builder sends is captured
// (decoded) instead of going to a port, and replies are built, framed and fed to the channel's
// receive path as a programmer would send them.
#pragma once

#include "protocol/command_builders.h"
#include "protocol/packet_check.h"
#include "protocol/receive_path.h"
#include "support/channel_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tebrin::test {

struct TSentPacket {
    int ch;
    std::vector<uint8_t> bytes;   // decoded packet
    uint8_t Code() const { return bytes[0]; }
    uint16_t Param() const { return static_cast<uint16_t>(bytes[1] | (bytes[2] << 8)); }
};

// Packet bytes of a reply: code, parameter, three zero bytes, N, payload, check value.
inline std::vector<uint8_t> ReplyPacket(const std::vector<uint8_t> &payload, uint8_t code = 0x93)
{
    std::vector<uint8_t> p(payload.size() + 8, 0);
    p[0] = code;
    p[6] = static_cast<uint8_t>(payload.size());
    p[7] = static_cast<uint8_t>(payload.size() >> 8);
    std::copy(payload.begin(), payload.end(), p.begin() + 8);
    const uint16_t crc = PacketCrc16(p.data(), 0, static_cast<uint32_t>(p.size() - 1));
    p.push_back(static_cast<uint8_t>(crc));
    p.push_back(static_cast<uint8_t>(crc >> 8));
    return p;
}

// SLIP frame of packet bytes with the five-byte 0xFF trailer.
inline std::vector<uint8_t> Frame(const std::vector<uint8_t> &packet)
{
    std::vector<uint8_t> out(packet.size() * 2 + 8);
    out.resize(SlipEncode(packet.data(), out.data(), static_cast<uint16_t>(packet.size())));
    return out;
}

// An 8-byte progress report whose bytes sum to 0 modulo 256.
inline std::vector<uint8_t> Report(uint8_t code, uint8_t status = 0, uint16_t current = 0,
                                   uint16_t total = 0, uint8_t marker = 0xF5)
{
    std::vector<uint8_t> r = {marker, code, status, static_cast<uint8_t>(current),
                              static_cast<uint8_t>(current >> 8), static_cast<uint8_t>(total),
                              static_cast<uint8_t>(total >> 8)};
    uint8_t sum = 0;
    for (uint8_t b : r)
        sum = static_cast<uint8_t>(sum + b);
    r.push_back(static_cast<uint8_t>(0x100 - sum));
    return r;
}

// The text of a channel line without its "> <time>" head ("C1: text").
inline std::string Tail(const std::string &line)
{
    const auto at = line.find(" C");
    return at == std::string::npos ? line : line.substr(at + 1);
}

class WireFixture : public ChannelFixture {
protected:
    void SetUp() override
    {
        ChannelFixture::SetUp();
        HeadlessUi().FlashRefreshes = 0;
        HeadlessUi().EepRefreshes = 0;
        for (auto &p : HeadlessUi().StatusPanels)
            p.clear();
        SendFrameHook = [this](int ch, const uint8_t *frame, uint16_t len) {
            std::vector<uint8_t> raw(frame, frame + len);
            std::vector<uint8_t> out(len);
            uint16_t outLen = 0;
            uint16_t rawLen = len;
            EXPECT_EQ(SlipDecode(raw.data(), out.data(), outLen, rawLen), 0);
            out.resize(outLen);
            Sent.push_back({ch, out});
            return true;
        };
    }
    void TearDown() override
    {
        SendFrameHook = nullptr;
        ChannelFixture::TearDown();
    }

    static void Feed(int ch, const std::vector<uint8_t> &bytes)
    {
        ReceiveBlock(ch, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // A status reply (N = 1).
    static void Status(int ch, uint8_t status) { Feed(ch, Frame(ReplyPacket({status}))); }

    static std::vector<std::string> Tails()
    {
        std::vector<std::string> out;
        for (const auto &l : HeadlessUi().MemoLines())
            out.push_back(Tail(l));
        return out;
    }

    // Code and parameter of every captured packet, as "55:0004".
    std::vector<std::string> SentCodes() const
    {
        std::vector<std::string> out;
        for (const auto &p : Sent) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%02X:%04X", p.Code(), p.Param());
            out.push_back(buf);
        }
        return out;
    }

    std::vector<TSentPacket> Sent;
};

} // namespace tebrin::test
