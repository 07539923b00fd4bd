// TComm over a pseudo-terminal pair: delivery latency of a peer's write to OnReceiveData on the
// main thread, and throughput of 4 KB blocks in both directions.
#include "serial/comm.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <QCoreApplication>

#include <poll.h>
#include <unistd.h>

namespace {

struct PtyComm {
    int Master = -1;
    int Slave = -1;
    TComm Comm;
    size_t Received = 0;
    bool Ok = false;

    explicit PtyComm(uint32_t interval)
    {
        EnsureApp();
        if (!OpenRawPty(Master, Slave))
            return;
        Comm.SetCommName(std::string(::ptsname(Master)).substr(5));
        Comm.SetBaudRate(1000000);
        Comm.SetReadIntervalTimeout(interval);
        Comm.OnReceiveData = [this](TComm *, const uint8_t *, uint16_t n) { Received += n; };
        Comm.OpenCommPort();
        Ok = Comm.CommHandle() != 0;
    }
    ~PtyComm()
    {
        Comm.CloseCommPort();
        ::close(Master);
        ::close(Slave);
    }
    void PumpUntilReceived(size_t n)
    {
        while (Received < n)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    void WritePeer(const uint8_t *p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(Master, p, n);
            if (w <= 0)
                return;
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    void ReadPeer(size_t n)
    {
        static uint8_t buf[8192];
        while (n > 0) {
            const ssize_t got = ::read(Master, buf, std::min(n, sizeof buf));
            if (got <= 0)
                return;
            n -= static_cast<size_t>(got);
        }
    }
};

// From the peer's write of a 16-byte reply until OnReceiveData has it on the main thread; the
// read interval (argument, ms) is part of it by design.
void BM_CommReceiveLatency(benchmark::State &state)
{
    PtyComm p(static_cast<uint32_t>(state.range(0)));
    if (!p.Ok) {
        state.SkipWithError("no pty");
        return;
    }
    const std::vector<uint8_t> reply(16, 0x5A);
    for (auto _ : state) {
        const size_t want = p.Received + reply.size();
        p.WritePeer(reply.data(), reply.size());
        p.PumpUntilReceived(want);
    }
}
BENCHMARK(BM_CommReceiveLatency)->Arg(1)->Arg(3)->Arg(5)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 4 KB blocks queued with SendBlock and read by the peer.
void BM_CommSendThroughput4K(benchmark::State &state)
{
    PtyComm p(3);
    if (!p.Ok) {
        state.SkipWithError("no pty");
        return;
    }
    const std::vector<uint8_t> block(4096, 0xA5);
    for (auto _ : state) {
        if (!p.Comm.SendBlock(block.data(), 4096)) {
            state.SkipWithError("SendBlock refused");
            break;
        }
        p.ReadPeer(block.size());
        QCoreApplication::processEvents(); // the empty-queue reports
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_CommSendThroughput4K)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 4 KB blocks written by the peer until all their bytes have reached OnReceiveData.
void BM_CommReceiveThroughput4K(benchmark::State &state)
{
    PtyComm p(3);
    if (!p.Ok) {
        state.SkipWithError("no pty");
        return;
    }
    const std::vector<uint8_t> block(4096, 0x3C);
    for (auto _ : state) {
        const size_t want = p.Received + block.size();
        p.WritePeer(block.data(), block.size());
        p.PumpUntilReceived(want);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_CommReceiveThroughput4K)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
