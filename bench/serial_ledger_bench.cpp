// The serial-number check before every chip start, after a long shift: many Downloads that one
// programmer refused, good chips spread unevenly over the channels, and a search after each, so
// that every channel may hold many blocks with wide counts and many blocks are spent.
#include "state/defin_zeq.h"
#include "protocol/command_builders.h"
#include "protocol/serial_ledger.h"

#include <benchmark/benchmark.h>

namespace {

// Four programmers found, serial numbers on, gain 1, from 0x1000.
void StartShift()
{
    ResetSharedState();
    // Every channel has a programmer's port behind it; the frames go nowhere.
    SendFrameHook = [](int, const uint8_t *, uint16_t) { return true; };
    DevicesFound = 4;
    Sn.SnFlags = 0x0F;
    Sn.SnGain = 1;
    Sn.SnValue = 0x1000;
}

// A Download to all four channels, from the first number past those taken.
void StartDownload()
{
    Sn.SnValue = static_cast<int32_t>(SnLedgerFirstPast(static_cast<uint32_t>(Sn.SnValue)));
    DownloadChannels = 0x0F;
}

void LongShift(int downloads)
{
    StartShift();
    for (int d = 0; d < downloads; ++d) {
        StartDownload();
        for (int ch = 0; ch < 3; ++ch) {
            SnLedgerBlockSent(ch);
            SnLedgerBlockAcknowledged(ch);
        }
        SnLedgerBlockSent(3);
        SnLedgerBlockRefused(3);
        DownloadChannels = 0;
        // Channel 0 runs far more chips than the others between two searches.
        for (int k = 0; k < 300; ++k)
            SnLedgerGoodChip(0);
        for (int k = 0; k < 20; ++k)
            SnLedgerGoodChip(1);
        SnLedgerProgrammersMayMove();
    }
}

void BM_ChipStartAfterShift(benchmark::State &state)
{
    LongShift(static_cast<int>(state.range(0)));
    size_t held = 0;
    for (const auto &h : SnLedger.Held)
        held += h.size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SnLedgerChipMayStart(2));
        SnLedgerOperationEnded(2);
    }
    state.counters["held"] = static_cast<double>(held);
    state.counters["spent"] = static_cast<double>(SnLedger.Spent.size());
}

// Every programmer takes every block; then, on the last, channel 0 runs many more chips than the
// others between searches, so that every channel's counts widen. The check passes.
void WideCounts(int downloads)
{
    StartShift();
    for (int d = 0; d < downloads; ++d) {
        StartDownload();
        for (int ch = 0; ch < 4; ++ch) {
            SnLedgerBlockSent(ch);
            SnLedgerBlockAcknowledged(ch);
            SnLedgerGoodChip(ch);
        }
    }
    DownloadChannels = 0;
    for (int s = 0; s < 10; ++s) {
        for (int k = 0; k < 500; ++k)
            SnLedgerGoodChip(0);
        SnLedgerProgrammersMayMove();
    }
}

void BM_ChipStartWideCounts(benchmark::State &state)
{
    WideCounts(static_cast<int>(state.range(0)));
    bool started = false;
    for (auto _ : state) {
        started = SnLedgerChipMayStart(2);
        SnLedgerOperationEnded(2);
    }
    state.counters["started"] = started;
    state.counters["spent"] = static_cast<double>(SnLedger.Spent.size());
}

} // namespace

BENCHMARK(BM_ChipStartWideCounts)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChipStartAfterShift)->Arg(1)->Arg(20)->Arg(100)->Arg(1400)->Unit(benchmark::kMillisecond);
