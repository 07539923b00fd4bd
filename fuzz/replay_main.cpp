// Replays saved fuzz inputs through the target in an ordinary build: every file of every
// folder (or file) named on the command line, in name order. A folder that does not exist is
// skipped, so a target without reproducers needs none.
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

static bool RunFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

int main(int argc, char **argv)
{
    int runs = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        std::error_code ec;
        if (fs::is_regular_file(arg, ec)) {
            ok = RunFile(arg) && ok;
            ++runs;
            continue;
        }
        if (!fs::is_directory(arg, ec))
            continue;
        std::vector<fs::path> files;
        for (const auto &e : fs::directory_iterator(arg))
            if (e.is_regular_file() && e.path().filename().string().front() != '.')
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto &f : files) {
            ok = RunFile(f) && ok;
            ++runs;
        }
    }
    std::printf("replayed %d inputs\n", runs);
    return ok ? 0 : 1;
}
