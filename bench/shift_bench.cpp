// A production shift as the operator window lives it, driven through the program's own log path:
// Auto rounds on four programmers, each chip's channel lines (LogLine), its totals line with the
// save of the whole log every 500th chip (LogTotals) and the empty line after it, the event loop
// run after every chip as the received frames return to it. At the end the close's save and
// "Clear Information".
//
// Reported: resident memory per log line (VmRSS over the shift, less the start), the first and
// the last rounds' times (median of 100 each, the work of appending and of the window's own
// handling of the new lines), the periodic saves' pauses (median, 90th percentile and longest,
// and the median and longest of the last ten, the full log's), the close's save
// pause and the rise of the high-water mark over it, and the resident memory after the clear
// against the start. The periodic files are removed after each save so the disk holds one.
#include "app/main_zeq.h"
#include "protocol/operation_control.h"
#include "shell/message_boxes.h"
#include "state/defin_zeq.h"
#include "offscreen_app.h"
#include "process_memory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
}

// The channel lines of one good chip in an Auto round (13 lines, with the totals line and the
// empty line after it 15 a chip, 60 a round; 44 characters a line on average).
const std::array<const char *, 13> ChipLines = {
    "Start Auto-Programming, do chip blank checking",
    "Starting Blank Checking......",
    "Blank Checking Success!",
    "Starting Chip Erasing......",
    "Chip Erase Success!",
    "Starting Data programming......",
    "Data Programming Success!",
    "Starting Data Verification......",
    "Data Verification Success!",
    "Starting Chip Protection......",
    "Chip Protect Success!",
    "Programming Success!",
    "Chip 1 OK, 0 NG",
};

// range(0): lines of the shift.
void BM_Shift(benchmark::State &state)
{
    OffscreenApp();
    QTemporaryDir dir;
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    qputenv("TEBRIN_PROGRAM_DIR", dir.path().toUtf8());
    qputenv("TEBRIN_SERIALCOMM", "");
    SetMessageBoxHook([](const TMessageBoxRequest &) { return static_cast<int>(mrOk); });
    ResetSharedState();
    auto w = std::make_unique<TProgrammerZeq>();
    w->CommandLineArgs.clear();
    w->show();
    QCoreApplication::processEvents();
    w->ClearInformation1Click();
    QCoreApplication::processEvents();
    ::malloc_trim(0);

    const long lines = state.range(0);
    std::vector<double> rounds;
    std::vector<double> saves;
    double closeMs = 0;
    long closePeakKb = 0;
    long startKb = 0;
    long fullKb = 0;
    long clearedKb = 0;
    long memoLines = 0;
    for (auto _ : state) {
        startKb = StatusKb("VmRSS");
        while (w->MemoLineCount() < lines) {
            const auto round0 = TClock::now();
            double saveMs = 0;
            for (int ch = 0; ch < 4; ++ch) {
                for (const char *text : ChipLines)
                    LogLine(text, ch);
                ++TotalOk;
                const auto t0 = TClock::now();
                LogTotals();
                if (TotalsLogged == 0) {
                    saveMs = MsSince(t0);
                    saves.push_back(saveMs);
                }
                QCoreApplication::processEvents();
            }
            rounds.push_back(MsSince(round0) - saveMs);
            if (saveMs > 0)
                for (const QString &f : QDir(dir.path()).entryList({"RAzURAZ_*"}, QDir::Files))
                    QFile::remove(dir.path() + "/" + f);
        }
        memoLines = w->MemoLineCount();
        ::malloc_trim(0);
        fullKb = StatusKb("VmRSS");
        ResetHighWaterMark();
        const auto t0 = TClock::now();
        w->FormClose();
        closeMs = MsSince(t0);
        closePeakKb = StatusKb("VmHWM") - fullKb;
        w->ClearInformation1Click();
        QCoreApplication::processEvents();
        clearedKb = StatusKb("VmRSS");
    }
    const size_t n = std::min<size_t>(100, rounds.size());
    state.counters["memo_lines"] = static_cast<double>(memoLines);
    state.counters["rss_bytes_per_line"] = (fullKb - startKb) * 1024.0 / static_cast<double>(memoLines);
    state.counters["rss_start_MB"] = startKb / 1024.0;
    state.counters["rss_full_MB"] = fullKb / 1024.0;
    state.counters["rss_cleared_MB"] = clearedKb / 1024.0;
    state.counters["round_first_ms"] = Median({rounds.begin(), rounds.begin() + static_cast<long>(n)});
    state.counters["round_last_ms"] = Median({rounds.end() - static_cast<long>(n), rounds.end()});
    state.counters["periodic_saves"] = static_cast<double>(saves.size());
    state.counters["periodic_save_median_ms"] = Median(saves);
    state.counters["periodic_save_max_ms"] = saves.empty() ? 0 : *std::max_element(saves.begin(), saves.end());
    // The saves of the full log (the last ten) and the tail of all: a single slow sync of a
    // shared disk shows in the longest, not in these.
    const size_t last = std::min<size_t>(10, saves.size());
    state.counters["periodic_save_last10_median_ms"] = Median({saves.end() - static_cast<long>(last), saves.end()});
    state.counters["periodic_save_last10_max_ms"] =
        last == 0 ? 0 : *std::max_element(saves.end() - static_cast<long>(last), saves.end());
    std::vector<double> sorted = saves;
    std::sort(sorted.begin(), sorted.end());
    state.counters["periodic_save_p90_ms"] = sorted.empty() ? 0 : sorted[sorted.size() * 9 / 10];
    state.counters["close_save_ms"] = closeMs;
    state.counters["close_save_peak_rise_KB"] = static_cast<double>(closePeakKb);
    w.reset();
    SetMessageBoxHook(nullptr);
}

BENCHMARK(BM_Shift)->Arg(354'000)->Arg(1'270'000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
