// Object-file readers over a 4 MB image written as Intel HEX and as S37 text, and the image
// checksums over 4 MB. Set TEBRIN_BENCH_DIR to keep the generated files (to time other tools on
// the very same text).
#include "data/image_checksums.h"
#include "data/object_files.h"
#include "state/defin_zeq.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 4 MB split into 32-byte records gives 131,072 data records, and an extended address record at
// every 64 KB boundary adds 64 more.
constexpr uint32_t ImageBytes = 4u * 1024 * 1024;
constexpr unsigned RecordBytes = 32;

// PutByte writes a byte as two upper-case digits, high nibble first; for example 0xA5 gives "A5".
const char HexDigits[] = "0123456789ABCDEF";

void PutByte(std::string &s, unsigned b)
{
    s += HexDigits[(b >> 4) & 15];
    s += HexDigits[b & 15];
}

// The fixed seed makes every run generate the same image, so the text files stay the same from one
// run to the next.
std::vector<uint8_t> BenchImage()
{
    std::vector<uint8_t> v(ImageBytes);
    std::mt19937 gen(4);
    for (auto &b : v)
        b = static_cast<uint8_t>(gen());
    return v;
}

// One data line holds 1 + 2 + 4 + 2 + 64 + 2 + 1 = 76 characters, so the whole text is 131,072 ×
// 76 + 64 × 16 + 12 = 9,962,508 bytes.
std::string IntelHexText(const std::vector<uint8_t> &img)
{
    std::string s;
    // Reserves two characters per image byte plus an allowance per record, so the string is not
    // regrown while it is built.
    s.reserve(img.size() * 2 + img.size() / RecordBytes * 14);
    for (uint32_t a = 0; a < img.size(); a += RecordBytes) {
        // The 16-bit address field wraps every 64 KB, so a type-04 record first gives the upper
        // half of the address. At a = 0x10000, hi = 1 and the checksum is 0x100 − (2 + 4 + 0 + 1)
        // = 0xF9.
        if ((a & 0xFFFF) == 0) {
            const unsigned hi = a >> 16;
            s += ":02000004";
            PutByte(s, hi >> 8);
            PutByte(s, hi);
            PutByte(s, (0x100 - ((6 + (hi >> 8) + hi) & 0xFF)) & 0xFF);
            s += '\n';
        }
        // The checksum is the two's complement of the byte sum of the count, both address bytes,
        // the zero record type and the data. For a = 0x20 the sum starts at 32 + 0 + 0x20 = 64.
        unsigned sum = RecordBytes + ((a >> 8) & 0xFF) + (a & 0xFF);
        s += ':';
        PutByte(s, RecordBytes);
        PutByte(s, a >> 8);
        PutByte(s, a);
        PutByte(s, 0);
        for (unsigned i = 0; i < RecordBytes; ++i) {
            PutByte(s, img[a + i]);
            sum += img[a + i];
        }
        PutByte(s, (0x100 - (sum & 0xFF)) & 0xFF);
        s += '\n';
    }
    s += ":00000001FF\n";
    return s;
}

// Each S3 line is 2 + 2 + 8 + 64 + 2 + 1 = 79 characters; with the header and end records this
// gives 10,354,720 bytes.
std::string S37Text(const std::vector<uint8_t> &img)
{
    std::string s = "S00600004844521B\n";
    s.reserve(img.size() * 2 + img.size() / RecordBytes * 16);
    for (uint32_t a = 0; a < img.size(); a += RecordBytes) {
        // The count covers the 4 address bytes, the 32 data bytes and the checksum byte: 37.
        const unsigned count = 4 + RecordBytes + 1;
        unsigned sum = count;
        s += "S3";
        PutByte(s, count);
        for (int k = 3; k >= 0; --k) {
            PutByte(s, a >> (8 * k));
            sum += (a >> (8 * k)) & 0xFF;
        }
        for (unsigned i = 0; i < RecordBytes; ++i) {
            PutByte(s, img[a + i]);
            sum += img[a + i];
        }
        // S-records use the one's complement of the low byte of the sum, unlike the two's
        // complement of Intel HEX.
        PutByte(s, 0xFF - (sum & 0xFF));
        s += '\n';
    }
    s += "S70500000000FA\n";
    return s;
}

struct BenchFiles {
    std::string dir, hexPath, srecPath;
    size_t hexBytes = 0, srecBytes = 0;
    bool keep = false;
    BenchFiles()
    {
        // A named folder is kept after the run. Without one, a folder in the temporary directory
        // named with the process id is removed by the destructor.
        if (const char *d = std::getenv("TEBRIN_BENCH_DIR")) {
            dir = d;
            keep = true;
            std::filesystem::create_directories(dir);
        } else {
            dir = (std::filesystem::temp_directory_path() / ("tebrin_bench_" + std::to_string(::getpid()))).string();
            std::filesystem::create_directories(dir);
        }
        const auto img = BenchImage();
        hexPath = dir + "/image4m.hex";
        srecPath = dir + "/image4m.s37";
        hexBytes = Write(hexPath, IntelHexText(img));
        srecBytes = Write(srecPath, S37Text(img));
    }
    ~BenchFiles()
    {
        if (!keep) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }
    static size_t Write(const std::string &path, const std::string &text)
    {
        if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return text.size();
    }
};

// The files are built on the first call. Each benchmark calls this before its timed loop, so
// generating about 20 MB of text is never timed.
BenchFiles &Files()
{
    static BenchFiles files;
    return files;
}

// S12Z rules store every offset of the 4 MB image (22-bit index, nothing below EepStart 0).
void StoreEverything()
{
    CurChip.ChipFamily = 0xE8;
    CurChip.EepStart = 0;
}

// Times one text reader over its file; throughput counts the file's text.
template <typename Reader>
void ReadTextFile(benchmark::State &state, Reader read, const std::string &path, size_t bytes)
{
    StoreEverything();
    for (auto _ : state) {
        // The range and sum outputs are declared inside the loop, so each read starts from zero.
        uint32_t lo = 0, hi = 0, sum = 0;
        read(path, 0, std::span<uint8_t>(FlashImage), lo, hi, sum);
        // Using the sum keeps the read from being optimised away.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_ReadHexFile(benchmark::State &state)
{
    ReadTextFile(state, ReadHexFile, Files().hexPath, Files().hexBytes);
}
BENCHMARK(BM_ReadHexFile)->Unit(benchmark::kMillisecond);

void BM_ReadSrecFile(benchmark::State &state)
{
    ReadTextFile(state, ReadSrecFile, Files().srecPath, Files().srecBytes);
}
BENCHMARK(BM_ReadSrecFile)->Unit(benchmark::kMillisecond);

void BM_ShiftCrc16(benchmark::State &state)
{
    // The bound passed is the last offset, ImageBytes − 1, so the call spans the full 4 MB. The
    // image holds whatever the reader benchmarks left there.
    for (auto _ : state)
        benchmark::DoNotOptimize(ShiftCrc16(FlashImage, 0, ImageBytes - 1));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ImageBytes);
}
BENCHMARK(BM_ShiftCrc16)->Unit(benchmark::kMillisecond);

void BM_ByteSum(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ByteSum(FlashImage, 0, ImageBytes - 1));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ImageBytes);
}
BENCHMARK(BM_ByteSum)->Unit(benchmark::kMillisecond);

} // namespace
