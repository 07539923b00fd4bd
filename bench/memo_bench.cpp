// The information memo of the operator window over a long shift: the heap it holds per 1,000
// lines, the cost of one more line as it fills, and the close's save of a full memo (its time
// and how far the process's resident memory rises above where it stood before the save).
//
// The window is the real one, shown offscreen, so the memo handles its new lines as in a run.
// Heap in use comes from mallinfo2 (all the memo's work is on this thread). The peak of a save
// is VmHWM after the save less VmRSS before it, with freed memory first handed back to the
// system (malloc_trim) and the high-water mark reset to the resident size (/proc/self/clear_refs
// "5"), so a save that reuses memory freed by the one before still shows its own peak.
#include "app/main_zeq.h"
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
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <string>

namespace {

// The lines of one good chip on one programmer in an Auto run, with its totals line and the
// empty line after it: 44 characters a line on average, as in the shift that was measured.
const std::array<std::string, 8> &ShiftLines()
{
    static const std::array<std::string, 8> lines = {
        "> 09:13:22 C2: Starting Blank Checking......",
        "> 09:13:22 C2: Blank Checking Success!",
        "> 09:13:22 C2: Starting Data programming......",
        "> 09:13:23 C2: Data Programming Success!",
        "> 09:13:23 C2: Starting Data Verification......",
        "> 09:13:23 C2: Data Verification Success!",
        "> Total OK Number is : 13512, NG is 0",
        "",
    };
    return lines;
}

size_t HeapInUse()
{
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The operator window as the program starts it (own program folder, no ports, boxes answered),
// one for all cases: filling a memo costs most of the run, so each case fills it further.
struct TShownWindow {
    QTemporaryDir Dir;
    std::unique_ptr<TProgrammerZeq> W;
    long Lines = 0;

    bool Open()
    {
        if (W)
            return true;
        OffscreenApp();
        if (!Dir.isValid())
            return false;
        qputenv("TEBRIN_PROGRAM_DIR", Dir.path().toUtf8());
        qputenv("TEBRIN_SERIALCOMM", "");
        SetMessageBoxHook([](const TMessageBoxRequest &) { return static_cast<int>(mrOk); });
        ResetSharedState();
        W = std::make_unique<TProgrammerZeq>();
        W->CommandLineArgs.clear();
        W->show();
        QCoreApplication::processEvents();
        W->MemoClear();
        return true;
    }

    void Append()
    {
        const auto &shift = ShiftLines();
        W->MemoAppend(shift[static_cast<size_t>(Lines++) % shift.size()]);
    }

    // The event loop runs after every 60 lines, as between the received frames of a round.
    void FillTo(long lines)
    {
        while (Lines < lines) {
            Append();
            if (Lines % 60 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
};

// Kept to the end of the program: its widgets must not outlive the application object at exit.
TShownWindow &Window()
{
    static TShownWindow *w = [] {
        std::atexit([] { Window().Dir.remove(); });
        return new TShownWindow;
    }();
    return *w;
}

// Heap held by the memo per 1,000 lines, over 100,000 lines, and what the log's store reserves.
void BM_MemoMemoryPer1000Lines(benchmark::State &state)
{
    constexpr long Lines = 100'000;
    TShownWindow &w = Window();
    if (!w.Open()) {
        state.SkipWithError("no offscreen window");
        return;
    }
    double perThousand = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        const size_t before = HeapInUse();
        w.FillTo(w.Lines + Lines);
        perThousand = (static_cast<double>(HeapInUse()) - static_cast<double>(before)) / (Lines / 1000);
    }
    state.counters["bytes_per_1000_lines"] = perThousand;
    state.counters["store_bytes_per_1000_lines"] =
        static_cast<double>(w.W->InfoLog.MemoryHeld()) / (static_cast<double>(w.W->InfoLog.LineCount()) / 1000);
    state.counters["memo_lines"] = static_cast<double>(w.Lines);
}

// One more line in a memo that holds range(0) lines (2,000 lines are added), with the event loop
// run after every 60 lines inside the timing: the window takes new lines when the loop turns, so
// that turn is part of what a line costs.
void BM_MemoAppend(benchmark::State &state)
{
    TShownWindow &w = Window();
    if (!w.Open()) {
        state.SkipWithError("no offscreen window");
        return;
    }
    w.FillTo(state.range(0));
    for (auto _ : state) {
        w.Append();
        if (w.Lines % 60 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

// The close's save of a memo of range(0) lines into the folder "Log".
void BM_MemoSave(benchmark::State &state)
{
    TShownWindow &w = Window();
    if (!w.Open()) {
        state.SkipWithError("no offscreen window");
        return;
    }
    w.FillTo(state.range(0));
    long peakKb = 0;
    long retainedKb = 0;
    bool hwm = true;
    bool written = false;
    for (auto _ : state) {
        state.PauseTiming();
        ::malloc_trim(0);
        hwm = ResetHighWaterMark() && hwm;
        const long rssBefore = StatusKb("VmRSS");
        state.ResumeTiming();
        w.W->FormClose();
        state.PauseTiming();
        peakKb = std::max(peakKb, StatusKb("VmHWM") - rssBefore);
        retainedKb = std::max(retainedKb, StatusKb("VmRSS") - rssBefore);
        // A log never replaces another: each save of the same second would add a file.
        QDir log(w.Dir.path() + "/Log");
        const QStringList saved = log.entryList(QDir::Files);
        written = written || !saved.isEmpty();
        for (const QString &name : saved)
            log.remove(name);
        state.ResumeTiming();
    }
    if (!hwm)
        state.SkipWithError("the high-water mark cannot be reset");
    if (!written)
        state.SkipWithError("no log file was written");
    state.counters["memo_lines"] = static_cast<double>(w.Lines);
    state.counters["peak_rise_KB"] = static_cast<double>(peakKb);
    state.counters["kept_KB"] = static_cast<double>(retainedKb);
}

// In this order, so that one memo grows through all of them.
BENCHMARK(BM_MemoAppend)->Arg(0)->Iterations(2'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoMemoryPer1000Lines)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoAppend)->Arg(100'000)->Iterations(2'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoSave)->Arg(100'000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoAppend)->Arg(300'000)->Iterations(2'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoSave)->Arg(300'000)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
