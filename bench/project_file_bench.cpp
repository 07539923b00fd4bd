// Writing and reading the project of a 4 MB part: the byte operations add every byte to the
// running sum. Throughput counts the 4 MB of flash image carried, to compare with reading the
// same image from an Intel HEX file (BM_ReadHexFile, whose figure counts the text).
#include "data/project_file.h"
#include "state/defin_zeq.h"
#include "state/ui_sink.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t ImageBytes = 4u * 1024 * 1024;

std::string ProjectPath()
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("tebrin_prj_bench_" + std::to_string(::getpid()) + ".TVK"))
            .string();
    return path;
}

void SetUpFourMegabytePart()
{
    ResetSharedState();
    CurChip.ChipName = "BENCH4M";
    CurChip.ChipFamily = 0x92;
    CurChip.FlashSizeKB = 4096;
    CurChip.FlashStart = 0;
    CurChip.FlashEnd = ImageBytes - 1;
    CurChip.EepStart = CurChip.EepEnd = 0xFFFFFFFF;
    std::mt19937 gen(4);
    for (uint8_t &b : FlashImage)
        b = static_cast<uint8_t>(gen());
    CommandLineMode = 1;   // the reader logs without a box
}

void BM_WriteProjectFile4M(benchmark::State &state)
{
    SetUpFourMegabytePart();
    for (auto _ : state) {
        WriteProjectFile(ProjectPath(), 0x16);
        HeadlessUi().MemoClear();
        HeadlessUi().Boxes.clear();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ImageBytes);
}
BENCHMARK(BM_WriteProjectFile4M)->Unit(benchmark::kMillisecond)->UseRealTime();   // the save waits for the disk

void BM_ReadProjectFile4M(benchmark::State &state)
{
    SetUpFourMegabytePart();
    WriteProjectFile(ProjectPath(), 0x16);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadProjectFile(ProjectPath()));
        HeadlessUi().MemoClear();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ImageBytes);
    std::filesystem::remove(ProjectPath());
}
BENCHMARK(BM_ReadProjectFile4M)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
