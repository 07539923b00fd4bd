// The programmer receive path: bytes per second of 4 KB read replies through a channel's receive
// path in blocks of 1 to 2048 bytes (the wire carries 90,909 B/s per channel), and the time from
// an acknowledgement handed in to the next program block queued on the port.
#include "protocol/command_builders.h"
#include "state/defin_zeq.h"
#include "protocol/packet_check.h"
#include "protocol/receive_path.h"
#include "protocol/reply_dispatch.h"
#include "serial/comm.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr double WireBytesPerSecond = 90909.0;

std::vector<uint8_t> FramedReply(const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> p(payload.size() + 10, 0);
    p[0] = 0x9B;
    p[6] = static_cast<uint8_t>(payload.size());
    p[7] = static_cast<uint8_t>(payload.size() >> 8);
    std::copy(payload.begin(), payload.end(), p.begin() + 8);
    const uint16_t crc = PacketCrc16(p.data(), 0, static_cast<uint32_t>(p.size() - 3));
    p[p.size() - 2] = static_cast<uint8_t>(crc);
    p[p.size() - 1] = static_cast<uint8_t>(crc >> 8);
    std::vector<uint8_t> f(p.size() * 2 + 8);
    f.resize(SlipEncode(p.data(), f.data(), static_cast<uint16_t>(p.size())));
    return f;
}

// Channel 0 reading flash without end; the read commands go nowhere.
void SetUpEndlessRead()
{
    ResetSharedState();
    SendFrameHook = [](int, const uint8_t *, uint16_t) { return true; };
    Channels[0].Connected = 1;
    Channels[0].OpState = osReadMain;
    Channels[0].BlockCount = 0xFFFF;
}

// Argument: block size, 0 for random sizes of 1 to 2048.
void BM_ReceivePathReadReplies(benchmark::State &state)
{
    SetUpEndlessRead();
    std::mt19937 rng(7);
    std::vector<uint8_t> data(4096);
    for (auto &b : data)
        b = static_cast<uint8_t>(rng());   // includes 0xC0 and 0xDB, so escapes are cut too
    std::vector<uint8_t> stream;
    for (int i = 0; i < 32; ++i) {
        const auto f = FramedReply(data);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    std::vector<uint32_t> sizes;
    const int fixed = static_cast<int>(state.range(0));
    for (size_t at = 0; at < stream.size();) {
        const uint32_t n = fixed ? static_cast<uint32_t>(fixed)
                                 : std::uniform_int_distribution<uint32_t>(1, 2048)(rng);
        const uint32_t take = static_cast<uint32_t>(std::min<size_t>(n, stream.size() - at));
        sizes.push_back(take);
        at += take;
    }
    for (auto _ : state) {
        const uint8_t *p = stream.data();
        for (uint32_t n : sizes) {
            ReceiveBlock(0, p, n);
            p += n;
        }
        if (Channels[0].BlockIndex > 60000)
            Channels[0].BlockIndex = 0;
    }
    if (Channels[0].OpState != osReadMain)
        state.SkipWithError("the read chain stopped");
    const double bytes = double(state.iterations()) * double(stream.size());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["x_wire_rate"] =
        benchmark::Counter(bytes / WireBytesPerSecond, benchmark::Counter::kIsRate);
    SendFrameHook = nullptr;
}
BENCHMARK(BM_ReceivePathReadReplies)->Arg(1)->Arg(16)->Arg(256)->Arg(2048)->Arg(0)->Unit(benchmark::kMillisecond);

// Program blocks on a real port: an acknowledgement frame handed to the receive path until the
// next 4 KB program block is queued with the port's transmit thread. Reports the median and
// 99th percentile in microseconds.
void BM_ReplyToNextCommand(benchmark::State &state)
{
    EnsureApp();
    ResetSharedState();
    SendFrameHook = nullptr;
    int master = -1, slave = -1;
    if (!OpenRawPty(master, slave)) {
        state.SkipWithError("no pty");
        return;
    }
    TComm comm;
    comm.SetCommName(std::string(::ptsname(master)).substr(5));
    comm.SetBaudRate(1000000);
    comm.OpenCommPort();
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        uint8_t buf[8192];
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                (void)!::read(master, buf, sizeof buf);
        }
    });

    CurChip.FlashSizeKB = 0xFFFF;
    Channels[0].ChannelComms = &comm;
    Channels[0].Connected = 1;
    Channels[0].OpState = osProgram;
    Channels[0].BlockCount = 0xFFFF;
    const std::vector<uint8_t> ack = FramedReply({0});
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ReceiveBlock(0, ack.data(), static_cast<uint32_t>(ack.size()));
        const auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (Channels[0].BlockIndex > 60000)
            Channels[0].BlockIndex = 0;
        state.PauseTiming();
        QCoreApplication::processEvents();   // the empty-queue reports
        state.ResumeTiming();
    }
    stop = true;
    drain.join();
    Channels[0].ChannelComms = nullptr;
    comm.CloseCommPort();
    ::close(master);
    ::close(slave);
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}
BENCHMARK(BM_ReplyToNextCommand)->Iterations(5000)->Unit(benchmark::kMicrosecond);

} // namespace
