// Auto of a 1 MB image on 1 and on 4 simulated programmers, with both directions of every link
// paced at the wire rate (1,000,000 baud, 11 bits a byte). Besides the wall time it reports the
// wire-limited time (bytes on the wire of the slowest channel / 90,909 per second, plus the
// port's read interval once per reply) and the ratio of the two.
#include "sim/progsim.h"

#include "chips/family_setup.h"
#include "chips/part_geometry.h"
#include "data/image_checksums.h"
#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "protocol/operation_commands.h"
#include "protocol/receive_path.h"
#include "state/ui_sink.h"
#include "serial/comm.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is monotonic, so the relay's send schedule is unaffected by changes to the wall
// clock.
int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// A serial cable at the wire rate between the program's port (a pty of its own) and the
// simulator's port: bytes pass in both directions no faster than 90,909 a second.
class WireRelay {
public:
    // The program's TComm opens the slave end by name. The relay holds the master and the
    // simulator's port. If any open fails, no thread starts and PortName stays empty.
    explicit WireRelay(const std::string &simPort)
    {
        if (!OpenRawPty(FMaster, FSlave))
            return;
        FSim = ::open(("/dev/" + simPort).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (FSim < 0)
            return;
        MakeRaw(FSim);
        ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
        // ptsname returns "/dev/pts/N". Dropping the first five characters leaves the form the
        // port name takes, as the constructor itself adds "/dev/" back for the simulator.
        FPortName = std::string(::ptsname(FMaster)).substr(5);
        FThread = std::thread([this] { Loop(); });
    }
    ~WireRelay()
    {
        // The thread is joined before any descriptor is closed, so the loop never touches a closed
        // fd. Its ppoll wait is at most 5 ms, which bounds how long the join can take.
        FRun = false;
        if (FThread.joinable())
            FThread.join();
        for (int fd : {FSim, FSlave, FMaster})
            if (fd >= 0)
                ::close(fd);
    }
    const std::string &PortName() const { return FPortName; }
    // The count covers both directions together.
    uint64_t Bytes() const { return FBytes; }

private:
    // Pending holds bytes read but not yet passed on. NextFreeUs is the time at which the line may
    // send again.
    struct Direction {
        int From, To;
        std::deque<uint8_t> Pending;
        int64_t NextFreeUs = 0;
    };

    void Loop()
    {
        // Entry 0 carries the program's bytes to the simulator; entry 1 carries the replies back.
        Direction dirs[2] = {{FMaster, FSim, {}, 0}, {FSim, FMaster, {}, 0}};
        uint8_t buf[4096];
        while (FRun) {
            const int64_t now = NowUs();
            // The 5 ms cap makes the loop check FRun even when no line is busy.
            int64_t waitUs = 5000;
            for (Direction &d : dirs) {
                for (;;) {
                    // Both ends are non-blocking, so the loop drains whatever is waiting and stops
                    // when read reports no data.
                    const ssize_t n = ::read(d.From, buf, sizeof buf);
                    if (n <= 0)
                        break;
                    // An idle line starts sending now; a busy one keeps its schedule, so that
                    // late wake-ups do not slow the rate down.
                    if (d.Pending.empty())
                        d.NextFreeUs = std::max(d.NextFreeUs, now);
                    d.Pending.insert(d.Pending.end(), buf, buf + n);
                }
                // Each chunk moves the schedule on by its wire time: 64 bytes × 1,000,000 / 90,909
                // gives 704 µs.
                while (!d.Pending.empty() && d.NextFreeUs <= now) {
                    const size_t k = std::min<size_t>(d.Pending.size(), 64);
                    uint8_t chunk[64];
                    std::copy_n(d.Pending.begin(), k, chunk);
                    const ssize_t w = ::write(d.To, chunk, k);
                    if (w <= 0)
                        break;
                    // Only the bytes actually written are dropped, so a partial write keeps the
                    // rest queued in order.
                    d.Pending.erase(d.Pending.begin(), d.Pending.begin() + w);
                    FBytes += static_cast<uint64_t>(w);
                    d.NextFreeUs += static_cast<int64_t>(w) * 1000000 / progsim::WireBytesPerSecond;
                }
                // The 50 µs floor stops a nearly due chunk from turning the loop into a busy spin.
                if (!d.Pending.empty())
                    waitUs = std::min(waitUs, std::max<int64_t>(50, d.NextFreeUs - now));
            }
            // Sleep until the next chunk is due or bytes arrive on a side with nothing queued.
            pollfd p[2];
            nfds_t count = 0;
            for (Direction &d : dirs)
                if (d.Pending.empty())
                    p[count++] = {d.From, POLLIN, 0};
            const timespec ts{0, static_cast<long>(waitUs) * 1000};
            ::ppoll(p, count, &ts, nullptr);
        }
    }

    int FMaster = -1, FSlave = -1, FSim = -1;
    std::string FPortName;
    std::atomic<bool> FRun{true};
    std::atomic<uint64_t> FBytes{0};
    std::thread FThread;
};

// FS32K146 (1 MB of flash) with a random image and its checksums.
void ChooseMegabytePart()
{
    ResetSharedState();
    ResetChipSelection();
    SelectSeriesFamily(0x98);
    DerivePartGeometry(4, "FS32K146xxx");
    CommitChipSelection();
    CurChip.ChipName = "FS32K146xxx";
    CommitChipSelectionFlags();
    RunFamilySetup();
    // Everything beyond the first 1 MB stays at 0xFF.
    std::memset(FlashImage, 0xFF, sizeof FlashImage);
    uint32_t x = 12345;
    // A fixed seed gives the same image on every iteration and every channel count.
    for (uint32_t i = 0; i < 1024u * 1024u; ++i) {
        x = x * 1103515245u + 12345u;
        FlashImage[i] = static_cast<uint8_t>(x >> 16);
    }
    std::fill(FlashImage + 0x400, FlashImage + 0x410, 0xFF);
    FlashImage[0x40C] = 0xFE;
    FileLoaded = 1;
    tebrin::CalcChipFigures(CurChip.FlashStart & tebrin::FlashAddrMask, CurChip.FlashEnd & tebrin::FlashAddrMask);
    TControlInputs in;
    in["ChkBoxEnEep"] = false;
    CollectControlSettings(in);
}

// Set by the one-channel run. The four-channel run uses it for over_1ch, which depends on Arg(1)
// being registered before Arg(4).
double OneChannelSeconds = 0;

void BM_AutoMegabyte(benchmark::State &state)
{
    EnsureApp();
    const int n = static_cast<int>(state.range(0));
    double wall = 0, wire = 0;
    for (auto _ : state) {
        ChooseMegabytePart();
        HeadlessUi().MemoClear();
        progsim::ProgrammerSim sim(n);
        sim.Start();
        std::vector<std::unique_ptr<WireRelay>> relays;
        std::vector<std::unique_ptr<TComm>> comms;
        for (int ch = 0; ch < n; ++ch) {
            relays.push_back(std::make_unique<WireRelay>(sim.PortName(ch)));
            auto c = std::make_unique<TComm>();
            c->SetCommName(relays.back()->PortName());
            c->SetBaudRate(1000000);
            c->SetReadIntervalTimeout(ch == 0 ? 3 : 5); // as the window sets its ports
            // The channel index is captured by value, so each port's bytes reach ReceiveBlock
            // under its own channel.
            c->OnReceiveData = [ch](TComm *, const uint8_t *b, uint16_t len) { ReceiveBlock(ch, b, len); };
            c->OpenCommPort();
            // Channels keeps a raw pointer into comms. It is cleared before comms is destroyed at
            // the end of the iteration.
            Channels[ch].ChannelComms = c.get();
            Channels[ch].Connected = 1;
            Channels[ch].OpState = osIdle;
            comms.push_back(std::move(c));
        }

        // The clock starts after the ports are open, so opening them is not part of the manual
        // time.
        const auto t0 = Clock::now();
        for (int ch = 0; ch < n; ++ch) {
            Channels[ch].RxCount = 0;
            Channels[ch].AutoSeq = 1;
            StartAuto(ch);
        }
        // A channel that never finishes ends the wait after 120 s and then fails the OnlineCounter
        // check.
        const auto deadline = t0 + std::chrono::seconds(120);
        auto busy = [n] {
            for (int ch = 0; ch < n; ++ch)
                if (Channels[ch].Busy)
                    return true;
            return false;
        };
        while (busy() && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        if (OnlineCounter != n) {
            state.SkipWithError("Auto did not succeed on every channel");
            break;
        }
        double slowest = 0;
        for (int ch = 0; ch < n; ++ch) {
            const double interval = ch == 0 ? 0.003 : 0.005;
            // For example, 1,100,000 relayed bytes and 2,000 packets on channel 0 give 12.1 s + 6
            // s = 18.1 s. The intervals match the 3 ms and 5 ms set on the ports.
            const double w = double(relays[ch]->Bytes()) / progsim::WireBytesPerSecond +
                             double(sim.PacketCount(ch)) * interval;
            slowest = std::max(slowest, w);
        }
        wall += seconds;
        wire += slowest;
        // Ports are closed and their pointers cleared before the simulator stops and the comms are
        // destroyed.
        for (int ch = 0; ch < n; ++ch) {
            comms[ch]->CloseCommPort();
            Channels[ch].ChannelComms = nullptr;
        }
        sim.Stop();
    }
    const double iters = double(state.iterations());
    state.counters["wall_s"] = wall / iters;
    state.counters["wire_s"] = wire / iters;
    // The ratio is of the totals over all iterations, not a mean of per-iteration ratios.
    state.counters["wall_over_wire"] = wall / wire;
    if (n == 1)
        OneChannelSeconds = wall / iters;
    else if (OneChannelSeconds > 0)
        state.counters["over_1ch"] = (wall / iters) / OneChannelSeconds;
}

// One iteration per channel count, timed by SetIterationTime because of UseManualTime.
BENCHMARK(BM_AutoMegabyte)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
