/*
 * Builds file fixtures for tests: a temporary folder removed with everything in it, seeded random
 * binaries, byte and text file I/O, and Intel HEX and S-record lines with correct checksums. It
 * also wraps shell commands and the external tools on PATH. FileSizeLimit and SyncFailingOnFolders
 * inject write and sync failures into a save under test. FolderContents snapshots a folder so a
 * test can compare it before and after.
 */
#include "support/file_fixtures.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tebrin::test {

TempDir::TempDir()
{
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's own writable buffer.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tebrin_XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    Dir = tmpl;
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    // Only the low 8 bits of each draw are kept; the same seed always yields the same bytes.
    for (auto &b : v)
        b = static_cast<uint8_t>(gen());
    return v;
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    // An unopened file yields an empty vector rather than an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::map<std::string, std::vector<uint8_t>> FolderContents(const std::string &dir)
{
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        // operator[] records every name, so folders and symlinks appear with empty content and
        // still count in a comparison.
        auto &content = out[e.path().filename().string()];
        if (e.is_regular_file() && !e.is_symlink())
            content = ReadBytes(e.path().string());
    }
    return out;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    struct rlimit lim {};
    // On failure nothing is changed and Active() stays false.
    if (::getrlimit(RLIMIT_FSIZE, &lim) != 0)
        return;
    OldCur = lim.rlim_cur;
    // SIGXFSZ is ignored before the soft limit drops, so an oversize write returns EFBIG; the hard
    // limit is left as it was.
    OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    lim.rlim_cur = static_cast<rlim_t>(bytes);
    Set = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
    if (!Set)
        std::signal(SIGXFSZ, OldHandler);
}

FileSizeLimit::~FileSizeLimit()
{
    if (!Set)
        return;
    struct rlimit lim {};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = static_cast<rlim_t>(OldCur);
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, OldHandler);
}

bool ToolAvailable(const std::string &tool)
{
    return RunCommand("command -v " + tool + " >/dev/null 2>&1") == 0;
}

int RunCommand(const std::string &command)
{
    const int st = std::system(command.c_str());
    // -1 covers a shell that could not start and a command killed by a signal.
    if (st == -1 || !WIFEXITED(st))
        return -1;
    return WEXITSTATUS(st);
}

std::string CommandOutput(const std::string &command)
{
    std::string out;
    if (std::FILE *p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        // The command's exit status is discarded; a failed popen gives an empty string.
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

namespace {

std::string Hex2(unsigned b)
{
    static const char d[] = "0123456789ABCDEF";
    return {d[(b >> 4) & 15], d[b & 15]};
}

} // namespace

std::string HexLine(unsigned type, unsigned field, const std::vector<uint8_t> &data)
{
    // The checksum is the two's complement of the byte sum of count, both address bytes, type and
    // data; for example, HexLine(1, 0, {}) sums to 1 and ends in FF.
    unsigned sum = static_cast<unsigned>(data.size()) + (field >> 8) + (field & 0xFF) + type;
    std::string s = ":" + Hex2(static_cast<unsigned>(data.size())) + Hex2(field >> 8) + Hex2(field) + Hex2(type);
    for (uint8_t b : data) {
        s += Hex2(b);
        sum += b;
    }
    return s + Hex2((0x100 - (sum & 0xFF)) & 0xFF);
}

std::string SrecLine(int type, uint32_t addr, const std::vector<uint8_t> &data)
{
    // S1, S2 and S3 carry 2, 3 and 4 address bytes. The count also covers the checksum byte, and
    // the checksum is the one's complement. For example, S1 at 0 with no data gives S1030000FC.
    const unsigned ab = static_cast<unsigned>(type + 1);
    const unsigned count = ab + static_cast<unsigned>(data.size()) + 1;
    unsigned sum = count;
    std::string s = "S" + std::to_string(type) + Hex2(count);
    for (int i = static_cast<int>(ab) - 1; i >= 0; --i) {
        const unsigned b = (addr >> (8 * i)) & 0xFF;
        s += Hex2(b);
        sum += b;
    }
    for (uint8_t b : data) {
        s += Hex2(b);
        sum += b;
    }
    return s + Hex2(0xFF - (sum & 0xFF));
}

std::string HexFileText(const std::vector<uint8_t> &bytes)
{
    std::string text;
    for (size_t a = 0; a < bytes.size(); a += 32) {
        // 0x10000 is a multiple of 32, so every 64 KiB boundary is hit. At 0x10000 the type-4
        // record carries 00 01.
        if (a % 0x10000 == 0)
            text += HexLine(4, 0, {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16)}) + "\n";
        const size_t n = std::min<size_t>(32, bytes.size() - a);
        text += HexLine(0, static_cast<unsigned>(a & 0xFFFF),
                        std::vector<uint8_t>(bytes.begin() + a, bytes.begin() + a + n)) + "\n";
    }
    return text + HexLine(1, 0, {}) + "\n";
}

std::vector<uint8_t> KinetisImageBytes(size_t n, uint32_t seed)
{
    auto bytes = RandomBytes(n, seed);
    // Requires n of at least 0x410 bytes.
    std::fill(bytes.begin() + 0x400, bytes.begin() + 0x410, 0xFF);
    bytes[0x40C] = 0xFE;
    return bytes;
}

int SyncFailingOnFolders(int fd)
{
    struct stat st {};
    // If fstat fails, the call falls through to fsync.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

} // namespace tebrin::test
