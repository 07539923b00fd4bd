// The simulated programmer against hand-built frames and layouts, and over real
// pseudo-terminals.
#include "sim/progsim.h"

#include "platform/serial_port_calls.h"
#include "protocol/packet_check.h"
#include "protocol/protocol_constants.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
using progsim::ChannelFaults;
using progsim::ChannelModel;

void Le16(Bytes &v, size_t at, uint16_t x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Le32(Bytes &v, size_t at, uint32_t x)
{
    Le16(v, at, static_cast<uint16_t>(x));
    Le16(v, at + 2, static_cast<uint16_t>(x >> 16));
}

// A command packet as the program lays it out: code, parameter, protocol byte, family, type,
// N, payload, check value.
Bytes Command(uint8_t code, uint16_t param, const Bytes &payload, uint8_t b3 = 0, uint8_t fam = 0x80,
              uint8_t type = 1)
{
    Bytes p(payload.size() + 10);
    p[0] = code;
    Le16(p, 1, param);
    p[3] = b3;
    p[4] = fam;
    p[5] = type;
    Le16(p, 6, static_cast<uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), p.begin() + 8);
    Le16(p, p.size() - 2, PacketCrc16(p.data(), 0, static_cast<uint32_t>(p.size() - 3)));
    return p;
}

// Job header of a small part: flashKB KB from address 0, chip range 0..flashEnd.
Bytes Header(uint16_t flashKB, uint32_t flashEnd, uint16_t crc = 0, uint16_t acc = 0, uint16_t eep = 0)
{
    Bytes h(64, 0);
    h[2] = 0x80;
    h[3] = 1;
    Le16(h, 10, flashKB);
    Le16(h, 12, eep);
    Le32(h, 26, 0);
    Le16(h, 32, crc);
    Le16(h, 34, acc);
    Le32(h, 60, flashEnd);
    return h;
}

Bytes Op(uint8_t sub, const Bytes &header) { return Command(0x93, sub, header); }

std::vector<ChannelModel::Out> Feed(ChannelModel &m, const Bytes &pkt, const ChannelFaults &f = {})
{
    return m.OnPacket(pkt.data(), pkt.size(), f);
}

// Only the answer (last non-report packet) of a command.
Bytes Answer(ChannelModel &m, const Bytes &pkt, const ChannelFaults &f = {})
{
    Bytes a;
    for (auto &o : Feed(m, pkt, f))
        if (o.answer)
            a = o.packet;
    return a;
}

uint8_t StatusOf(const Bytes &reply) { return reply.size() > 8 ? reply[8] : 0xEE; }

TEST(ProgSimLayout, IdentifyAnswerCarriesSignatureAndName)
{
    // The identify command of the wire example.
    const Bytes ident = {0x3D, 0, 0, 0, 0, 0, 0, 0, 0xF5, 0x75};
    ChannelModel m;
    const Bytes a = Answer(m, ident);
    ASSERT_GE(a.size(), 81u);
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 4), (Bytes{0xA3, 0xA5, 0x53, 0x35}));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&a[27]), 12), "Tebrin200Zeq");
    EXPECT_EQ(a[27 + 12], 0);   // ends the name

    ChannelFaults f;
    f.deviceName = std::string(60, 'X');
    const Bytes b = Answer(m, ident, f);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[27]), 54), std::string(54, 'X'));
    // The product's own check reads the same name out of it.
    char name[256] = "Tebrin200Zeq";
    EXPECT_EQ(CheckDeviceReply(a.data(), name), 0);
    EXPECT_STREQ(name, "Tebrin200Zeq");
}

TEST(ProgSimLayout, ReportBalanceByte)
{
    // FD F0 06 2B 1A EE FF sum to 0x425; the balance byte 0xDB brings the eight to 0 mod 256.
    EXPECT_EQ(progsim::Report(0xFD, 0xF0, 6, 0x1A2B, 0xFFEE), (Bytes{0xFD, 0xF0, 0x06, 0x2B, 0x1A, 0xEE, 0xFF, 0xDB}));
    EXPECT_EQ(progsim::Report(0xFE, 0x40, 6, 0, 512), (Bytes{0xFE, 0x40, 0x06, 0, 0, 0x00, 0x02, 0xBA}));
}

TEST(ProgSimLayout, FrameOfAReplyEscapesAndEndsWithTrailer)
{
    const Bytes f = progsim::Frame({0xC0, 0xDB, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(f, (Bytes{0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 1, 2, 3, 4, 5, 6, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(ProgSimChip, VerifyReplyCarriesStatusCrcAndSum)
{
    // Chip range of three bytes holding "abc": CRC16 0x2543, byte sum 0x0126, ACC 0xFEDA.
    ChannelModel m;
    Answer(m, Op(5, Header(1, 2)));   // sizes the chip
    m.flash[0] = 'a';
    m.flash[1] = 'b';
    m.flash[2] = 'c';
    const Bytes cmd = Op(85, Header(1, 2, 0x2543, 0xFEDA));
    const Bytes ok = Answer(m, cmd);
    EXPECT_EQ(Bytes(ok.begin(), ok.begin() + 6), Bytes(cmd.begin(), cmd.begin() + 6));
    EXPECT_EQ(Bytes(ok.begin() + 6, ok.end() - 2), (Bytes{6, 0, 0x00, 0x00, 0x43, 0x25, 0x26, 0x01}));
    EXPECT_EQ(CheckRxPacket(ok.data(), static_cast<uint16_t>(ok.size())), 0);   // a data reply

    const Bytes bad = Answer(m, Op(85, Header(1, 2, 0x1234, 0xFEDA)));
    EXPECT_EQ(Bytes(bad.begin() + 8, bad.end() - 2), (Bytes{52, 0x00, 0x43, 0x25, 0x26, 0x01}));
    const Bytes badAcc = Answer(m, Op(85, Header(1, 2, 0x2543, 0x0126)));
    EXPECT_EQ(badAcc[8], 52);   // the header carries the negated sum
}

TEST(ProgSimChip, BlankEraseProgramVerifyProtect)
{
    ChannelModel m;
    const Bytes h = Header(4, 4095);
    EXPECT_EQ(StatusOf(Answer(m, Op(5, h))), 0);   // fresh chip is blank
    Bytes block = h;
    Bytes data(4096);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    block.insert(block.end(), data.begin(), data.end());
    const auto out = Feed(m, Command(0x95, 0, block));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FALSE(out[0].answer);   // report 0x40 first: block 0 of 4
    EXPECT_EQ(out[0].packet, progsim::Report(0xFD, 0x40, 6, 0, 4));
    EXPECT_EQ(StatusOf(out[1].packet), 0);
    EXPECT_EQ(Bytes(m.flash.begin(), m.flash.end()), data);
    EXPECT_EQ(StatusOf(Answer(m, Op(5, h))), 21);   // not blank any more

    // Programming over old data only clears bits.
    Bytes again = h;
    again.insert(again.end(), 4096, 0xF0);
    Answer(m, Command(0x95, 0, again));
    EXPECT_EQ(m.flash[1], static_cast<uint8_t>(7 & 0xF0));

    EXPECT_EQ(StatusOf(Answer(m, Op(83, h))), 0);
    EXPECT_EQ(StatusOf(Answer(m, Op(5, h))), 16);   // protected
    EXPECT_EQ(StatusOf(Answer(m, Command(0x9B, 0, h))), 16);
    EXPECT_EQ(StatusOf(Answer(m, Op(3, h))), 0);
    EXPECT_FALSE(m.chipProtected);
    EXPECT_EQ(StatusOf(Answer(m, Op(5, h))), 0);
}

TEST(ProgSimChip, FreshChipOptionAndStandAloneWithoutJob)
{
    ChannelModel m;
    const Bytes h = Header(4, 4095);
    Answer(m, Op(5, h));
    m.ApplyFresh(false);
    EXPECT_EQ(StatusOf(Answer(m, Op(5, h))), 21);
    EXPECT_EQ(StatusOf(Answer(m, Op(3, h))), 0);
    EXPECT_EQ(StatusOf(Answer(m, Op(5, h))), 0);

    // Nothing downloaded: the stand-alone chip fails with 95 in its completion report.
    const auto out = m.RunOneChip({});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].packet, progsim::Report(0xFD, 0x10, 6, 0, 0));
    EXPECT_EQ(out[1].packet, progsim::Report(0xFD, 0xF0, 95, 0, 0));
}

TEST(ProgSimChip, ReadRepliesCarryChipBytes)
{
    ChannelModel m;
    const Bytes h = Header(8, 8191);
    Answer(m, Op(5, h));
    for (size_t i = 0; i < m.flash.size(); ++i)
        m.flash[i] = static_cast<uint8_t>(i >> 4);
    // Block index 4 (KB) reads chip bytes 4096 to 8191; past the chip reads 0xFF.
    const Bytes r = Answer(m, Command(0x9B, 4, h));
    ASSERT_EQ(r.size(), 4096u + 10);
    EXPECT_EQ(r[8], static_cast<uint8_t>(4096 >> 4));
    const Bytes past = Answer(m, Command(0x9B, 8, h));
    EXPECT_EQ(past[8], 0xFF);

    ChannelFaults shortReply;
    shortReply.shortDataReply = true;
    const Bytes s = Answer(m, Command(0x9B, 0, h), shortReply);
    EXPECT_EQ(s.size(), 2048u + 10);
    EXPECT_EQ(CheckRxPacket(s.data(), static_cast<uint16_t>(s.size())), 0);

    // Read address 0x1000, 20 bytes: two whole dump lines.
    Bytes rh = h;
    Le32(rh, 32, 0x1000);
    Le16(rh, 36, 20);
    const Bytes ra = Answer(m, Op(121, rh));
    ASSERT_EQ(ra.size(), 32u + 10);
    EXPECT_EQ(ra[8], 0x00);   // 0x1000 >> 4 = 0x100, low byte
    EXPECT_EQ(ra[8 + 16], 0x01);
}

// A configuration block built from its layout, check pairs included.
Bytes ConfigBlock(uint16_t flashKB, const char *chipName)
{
    Bytes b(512, 0);
    std::memcpy(b.data(), "QDRV", 4);
    const Bytes h = Header(flashKB, flashKB * 1024u - 1, 0x1111, 0x2222);
    std::copy(h.begin(), h.end(), b.begin() + 4);
    for (int i = 68; i < 84; ++i)
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 3);
    Le32(b, 92, 100);
    Le16(b, 108, 0x1111);
    Le16(b, 110, 0x2222);
    auto sum = [&](size_t n) {
        uint32_t s = 0;
        for (size_t i = 0; i < n; ++i)
            s += b[i];
        return static_cast<uint16_t>(s);
    };
    Le16(b, 252, PacketCrc16(b.data(), 0, 251));
    Le16(b, 254, sum(254));
    std::memcpy(b.data() + 256, chipName, std::strlen(chipName));
    Le16(b, 508, PacketCrc16(b.data(), 0, 507));
    Le16(b, 510, sum(510));
    return b;
}

Bytes Masked(Bytes payload, uint16_t key)
{
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] ^= (i & 1) ? static_cast<uint8_t>((key >> 8) ^ tebrin::DownloadMaskB)
                              : static_cast<uint8_t>((key & 0xFF) ^ tebrin::DownloadMaskA);
    return payload;
}

TEST(ProgSimDownload, ConfigBlockUnmaskedCheckedAndKept)
{
    ChannelModel m;
    Bytes payload = ConfigBlock(8, "MKE02Z64VLD4");
    payload.resize(0x600, 0);
    const uint16_t key = 0xBEEF;
    EXPECT_EQ(StatusOf(Answer(m, Command(0x53, key, Masked(payload, key)))), 0);
    ASSERT_TRUE(m.job.valid);
    EXPECT_EQ(m.job.chipName, "MKE02Z64VLD4");
    EXPECT_EQ(m.job.header.flashSizeKB, 8);
    EXPECT_EQ(m.job.snFirst, 100u);
    EXPECT_EQ(m.job.chipCrcSum, 0x1111);
    EXPECT_EQ(m.job.flashImage.size(), 8192u);

    // Two flash blocks land at block index 0 and 4 (KB) of the job's image.
    Answer(m, Command(0x55, 0, Bytes(4096, 0x11)));
    EXPECT_EQ(StatusOf(Answer(m, Command(0x55, 4, Bytes(4096, 0x22)))), 0);
    EXPECT_EQ(m.job.flashImage[4095], 0x11);
    EXPECT_EQ(m.job.flashImage[4096], 0x22);
    EXPECT_EQ(m.job.flashBlocks, 2);

    // A block masked with another key, or one byte changed, fails the checks.
    EXPECT_EQ(StatusOf(Answer(m, Command(0x53, key, Masked(payload, key ^ 1)))), 42);
    EXPECT_FALSE(m.job.valid);
    EXPECT_EQ(StatusOf(Answer(m, Command(0x55, 0, Bytes(4096, 0)))), 95);   // nothing downloaded
    Bytes changed = payload;
    changed[300] ^= 1;
    EXPECT_EQ(StatusOf(Answer(m, Command(0x53, key, Masked(changed, key)))), 42);
}

TEST(ProgSimFaults, CommandChecksAndChosenErrors)
{
    ChannelModel m;
    Bytes cmd = Op(5, Header(4, 4095));
    Bytes badCrc = cmd;
    badCrc.back() ^= 1;
    EXPECT_EQ(StatusOf(Answer(m, badCrc)), 35);
    Bytes badLen = cmd;
    badLen.pop_back();
    EXPECT_EQ(StatusOf(Answer(m, badLen)), 42);
    EXPECT_EQ(StatusOf(Answer(m, Command(0x77, 0, {}))), 37);

    // Fail the third program block with status 44; the first two pass.
    ChannelFaults f;
    f.errorStatusFor = 44;
    f.errorCommand = 0x95;
    f.errorSkip = 2;
    Bytes block = Header(16, 16383);
    block.insert(block.end(), 4096, 0);
    EXPECT_EQ(StatusOf(Answer(m, Command(0x95, 0, block), f)), 0);
    EXPECT_EQ(StatusOf(Answer(m, Command(0x95, 4, block), f)), 0);
    EXPECT_EQ(StatusOf(Answer(m, Command(0x95, 8, block), f)), 44);

    // A verify error keeps the verify layout.
    ChannelFaults v;
    v.errorStatusFor = 64;
    v.errorCommand = 0x93;
    v.errorSubCode = 85;
    EXPECT_EQ(Answer(m, Op(85, Header(4, 4095)), v).size(), 16u);
    EXPECT_EQ(StatusOf(Answer(m, Op(3, Header(4, 4095)), v)), 0);   // other sub-codes unaffected
}

TEST(ProgSimDownload, DataBlockWriteThenReports)
{
    ChannelModel m;
    Answer(m, Op(5, Header(4, 4095)));
    Bytes pl(8, 0);
    Le32(pl, 0, 0x100);
    Le16(pl, 4, 3);
    pl.insert(pl.end(), {'S', 'N', '1'});
    const auto out = Feed(m, Command(0xDA, 'P' | ('I' << 8), pl, 'D'));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(StatusOf(out[0].packet), 0);
    EXPECT_EQ(out[1].packet[1], 0x10);
    EXPECT_EQ(out[2].packet[1], 0xF0);
    EXPECT_EQ(out[2].packet[2], 6);
    EXPECT_EQ(m.flash[0x101], 'N');
    // Out of the chip: 89.
    Le32(pl, 0, 0x2000);
    EXPECT_EQ(StatusOf(Answer(m, Command(0xDA, 'P' | ('I' << 8), pl, 'D'))), 89);
}

// ---- over pseudo-terminals ----

// Reads from fd until one whole frame has been collected or the deadline passes; returns the
// decoded packet (empty on time-out).
Bytes ReadFrame(int fd, Bytes &pending, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint16_t rawLen = static_cast<uint16_t>(pending.size());
        if (rawLen > 0) {
            Bytes raw = pending, out(raw.size() + 1);
            uint16_t outLen = 0;
            // Only a closed frame counts; the cut bytes leave pending.
            const size_t open = std::find(pending.begin(), pending.end(), 0xC0) - pending.begin();
            const auto close = open < pending.size() ? std::find(pending.begin() + open + 1, pending.end(), 0xC0)
                                                     : pending.end();
            if (close != pending.end()) {
                const uint8_t r = SlipDecode(raw.data(), out.data(), outLen, rawLen);
                pending.assign(raw.begin(), raw.begin() + rawLen);
                if (r == 0) {
                    out.resize(outLen);
                    return out;
                }
                continue;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return {};
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<long>(left, 200))) > 0) {
            uint8_t buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                pending.insert(pending.end(), buf, buf + n);
            else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return {};
        }
    }
}

void Send(int fd, const Bytes &pkt)
{
    const Bytes f = progsim::Frame(pkt);
    ASSERT_EQ(::write(fd, f.data(), f.size()), static_cast<ssize_t>(f.size()));
}

TEST(ProgSimPty, RoundTripThroughALockedPort)
{
    progsim::ProgrammerSim sim(2);
    ASSERT_EQ(sim.PortName(0).rfind("pts/", 0), 0u);
    sim.Start();
    // The program's own open: exclusive, locked.
    const int fd = tebrin::port::OpenSerialPort(sim.PortName(1));
    ASSERT_GT(fd, 0);
    Bytes pending;
    Send(fd, {0x3D, 0, 0, 0, 0, 0, 0, 0, 0xF5, 0x75});
    const Bytes a = ReadFrame(fd, pending);
    ASSERT_GE(a.size(), 81u);
    EXPECT_EQ(a[0], 0xA3);
    ASSERT_EQ(sim.PacketCount(1), 1u);
    EXPECT_EQ(sim.Packets(1)[0].code, 0x3D);
    EXPECT_TRUE(sim.Packets(1)[0].checkOk);
    EXPECT_EQ(sim.PacketCount(0), 0u);

    // Byte-by-byte delivery with junk between frames still gives whole frames.
    ChannelFaults f;
    f.byteByByte = true;
    f.noise = true;
    f.deviceName = "Tebrin200Zeq-B";
    sim.SetFaults(1, f);
    Send(fd, {0x3D, 0, 0, 0, 0, 0, 0, 0, 0xF5, 0x75});
    const Bytes b = ReadFrame(fd, pending);
    ASSERT_GE(b.size(), 81u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[27])), "Tebrin200Zeq-B");

    // A restart gets no answer but is counted; then the hang-up after the next frame.
    Send(fd, Command(0x8A, 'R' | ('E' << 8), {0, 0}, 'S', 'T', 0xA8));
    EXPECT_TRUE(sim.WaitFor([&] { return sim.PacketCount(1) == 3; }, 10000));
    f = {};
    f.hangupAfterFrames = sim.FramesSent(1) + 1;
    sim.SetFaults(1, f);
    Send(fd, {0x3D, 0, 0, 0, 0, 0, 0, 0, 0xF5, 0x75});
    EXPECT_FALSE(ReadFrame(fd, pending).empty());
    EXPECT_TRUE(sim.WaitFor([&] { return sim.HungUp(1); }, 10000));
    tebrin::port::CloseSerialPort(fd);
    EXPECT_EQ(sim.Restarts(1), 1);
}

TEST(ProgSimPty, DeliveryModesKeepLargeRepliesWhole)
{
    progsim::ProgrammerSim sim(1);
    const Bytes h = Header(4, 4095);
    Bytes chip(4096);
    for (size_t i = 0; i < chip.size(); ++i)
        chip[i] = static_cast<uint8_t>(i % 251);   // 0xC0 and 0xDB included: escapes
    sim.SetChipFlash(0, chip);
    sim.Start();
    const int fd = tebrin::port::OpenSerialPort(sim.PortName(0));
    ASSERT_GT(fd, 0);
    struct Mode {
        const char *name;
        bool split, pace, byteByByte, noise;
    };
    for (const Mode &m : {Mode{"random pieces", true, false, false, true}, Mode{"paced", false, true, false, false},
                          Mode{"paced pieces", true, true, false, true}, Mode{"byte by byte", false, false, true, true}}) {
        SCOPED_TRACE(m.name);
        ChannelFaults f;
        f.randomSplit = m.split;
        f.pace = m.pace;
        f.byteByByte = m.byteByByte;
        f.noise = m.noise;
        sim.SetFaults(0, f);
        Bytes pending;
        const auto t0 = std::chrono::steady_clock::now();
        Send(fd, Command(0x9B, 0, h));
        const Bytes r = ReadFrame(fd, pending, 20000);
        ASSERT_EQ(r.size(), 4106u);
        EXPECT_EQ(Bytes(r.begin() + 8, r.end() - 2), chip);
        if (m.pace) {
            // 4106 packet bytes and their escapes take at least 45 ms at the wire rate.
            EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));
        }
    }
    tebrin::port::CloseSerialPort(fd);
}

TEST(ProgSimPty, RunsOnItsOwnAfterADownload)
{
    progsim::ProgrammerSim sim(1);
    // Stand-alone work waits for the restart after the download: until then only replies come.
    ChannelFaults f;
    f.runOnItsOwn = true;
    f.runAfterRestart = true;
    f.runPeriodMs = 50;
    f.runCount = 1;
    f.pace = true;
    sim.SetFaults(0, f);
    sim.Start();
    const int fd = tebrin::port::OpenSerialPort(sim.PortName(0));
    ASSERT_GT(fd, 0);
    Bytes payload = ConfigBlock(4, "S9KEAZN8");
    payload.resize(0x600, 0);
    Bytes pending;
    Send(fd, Command(0x53, 0x1234, Masked(payload, 0x1234)));
    EXPECT_EQ(ReadFrame(fd, pending).size(), 12u);
    Send(fd, Command(0x55, 0, Bytes(4096, 0xA5)));
    EXPECT_EQ(ReadFrame(fd, pending).size(), 12u);
    EXPECT_EQ(sim.ChipsRun(0), 0);
    Send(fd, Command(0x8A, 'R' | ('E' << 8), {0, 0}, 'S', 'T', 0xA8));
    // Reports up to the completion, each with a good balance; the completion carries the CRC16
    // and ACC of the chip, now holding the job.
    Bytes last;
    for (int i = 0; i < 10 && (last.size() < 2 || last[1] != 0xF0); ++i) {
        last = ReadFrame(fd, pending);
        ASSERT_EQ(last.size(), 8u);
        uint8_t s = 0;
        for (uint8_t b : last)
            s = static_cast<uint8_t>(s + b);
        EXPECT_EQ(s, 0);
    }
    ASSERT_EQ(last[1], 0xF0);
    EXPECT_EQ(last[2], 6);
    const Bytes chip(4096, 0xA5);
    const uint16_t crc = PacketCrc16(chip.data(), 0, 4095);
    EXPECT_EQ(last[3] | (last[4] << 8), crc);
    EXPECT_EQ(last[5] | (last[6] << 8), static_cast<uint16_t>(0x10000 - (4096 * 0xA5) % 0x10000));
    EXPECT_EQ(sim.Flash(0), chip);
    tebrin::port::CloseSerialPort(fd);
}

TEST(ProgSimProgram, ChannelOrderIsThePortNamesSortedAsText)
{
    EXPECT_EQ(progsim::ProgramChannelOrder({"pts/9", "pts/10", "pts/11", "pts/2"}), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(progsim::ProgramChannelOrder({"pts/3", "pts/4"}), (std::vector<int>{0, 1}));
    EXPECT_TRUE(progsim::ProgramChannelOrder({}).empty());
}

TEST(ProgSimProgram, PrintsPortsInChannelOrderAndTheirMapAndServesUntilStdinCloses)
{
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        // Twelve ports: their numbers usually cross from one digit to two, where text order and
        // number order part.
        ::execl(TEBRIN_PROGSIM_BIN, "tebrin_progsim", "--channels", "12", "--fault", "10:name=Tebrin200Zeq-Ten",
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    FILE *o = ::fdopen(out[0], "r");
    char line[1024];
    std::vector<std::string> lines;
    while (lines.size() < 13 && std::fgets(line, sizeof line, o))
        lines.emplace_back(line, std::strcspn(line, "\n"));
    ASSERT_EQ(lines.size(), 13u);
    const std::vector<std::string> names(lines.begin(), lines.begin() + 12);
    EXPECT_EQ(names[0].rfind("pts/", 0), 0u);
    // In the program's channel order (sorted as text), then the line to paste into a shell.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    std::string map;
    for (size_t k = 0; k < names.size(); ++k)
        map += (k ? ";" : "") + std::string("\\Device\\VCP") + std::to_string(k) + "=" + names[k];
    EXPECT_EQ(lines[12], "export TEBRIN_SERIALCOMM='" + map + "'");

    // Channel 10 of the options is the tenth port printed, the program's C10.
    for (const auto &[k, want] : {std::pair{size_t{9}, "Tebrin200Zeq-Ten"}, std::pair{size_t{10}, "Tebrin200Zeq"}}) {
        const int fd = tebrin::port::OpenSerialPort(names[k]);
        ASSERT_GT(fd, 0);
        Bytes pending;
        Send(fd, {0x3D, 0, 0, 0, 0, 0, 0, 0, 0xF5, 0x75});
        const Bytes a = ReadFrame(fd, pending);
        ASSERT_GE(a.size(), 81u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&a[27])), want);
        tebrin::port::CloseSerialPort(fd);
    }

    ::close(in[1]);   // end of input stops it
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::fclose(o);
}

} // namespace
