/*
 * Implements the fuzz helpers: an aborting failure reporter, a process-wide quiet UI,
 * canary-guarded buffers and a scratch file with extension links. Under AddressSanitizer the guard
 * margins and channel gaps are poisoned, so a stray access is reported where it happens. Without
 * it the poison macros do nothing, and CheckMargins alone finds stray writes.
 */
#include "fuzz/fuzz_support.h"

#include "state/defin_zeq.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_ASAN 1
#endif
#ifdef FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace fuzz {

void Fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

void PoisonChannelGaps()
{
#ifdef TEBRIN_CHANNEL_GAPS
    // A static initialised by a lambda runs the poisoning once, however many inputs call in.
    static const bool poisoned = [] {
        for (TChannelState &c : Channels) {
            for (uint8_t *gap : {c.GapBeforePacket, c.GapBeforeTxFrame, c.GapBeforeRxFrame, c.GapBeforeRx,
                                 c.GapAfterRx})
                POISON(gap, sizeof c.GapAfterRx);
        }
        return true;
    }();
    (void)poisoned;
#endif
}

TQuietUi &QuietUi()
{
    // The sink is created once and never deleted, so it stays installed for the whole process.
    static TQuietUi *ui = [] {
        auto *u = new TQuietUi;
        SetUiSink(u);
        PoisonChannelGaps();
        return u;
    }();
    // Resetting the count makes each input's first box answer OK.
    ui->Boxes = 0;
    return *ui;
}

// The whole store starts as canary bytes; only the middle Size bytes are then overwritten with
// fill.
TGuardedBuffer::TGuardedBuffer(size_t size, uint8_t fill) : Store(size + 2 * Margin, Canary), Size(size)
{
    std::memset(Store.data() + Margin, fill, size);
    POISON(Store.data(), Margin);
    POISON(Store.data() + Margin + Size, Margin);
}

TGuardedBuffer::~TGuardedBuffer()
{
    UNPOISON(Store.data(), Store.size());
}

void TGuardedBuffer::CheckMargins() const
{
    UNPOISON(Store.data(), Margin);
    UNPOISON(Store.data() + Margin + Size, Margin);
    for (size_t i = 0; i < Margin; ++i) {
        FUZZ_CHECK(Store[i] == Canary);
        FUZZ_CHECK(Store[Margin + Size + i] == Canary);
    }
    POISON(Store.data(), Margin);
    POISON(Store.data() + Margin + Size, Margin);
}

TScratchFile::TScratchFile()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tebrin-fuzz-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        Fail("mkdtemp", __FILE__, __LINE__);
    Dir = buf.data();
    Base = Dir + "/input";
    // An empty file is created at once, so Path names an existing file before the first Write.
    Write(nullptr, 0);
}

TScratchFile::~TScratchFile()
{
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
}

void TScratchFile::Write(const uint8_t *data, size_t size)
{
    const int fd = ::open(Base.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        // A short write is continued; a failed or zero-byte write aborts the run.
        FUZZ_CHECK(n > 0);
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

const std::string &TScratchFile::PathWith(const std::string &ext)
{
    for (const auto &l : Links)
        if (l.first == ext)
            return l.second;
    const std::string path = Base + ext;
    ::unlink(path.c_str());
    FUZZ_CHECK(::symlink("input", path.c_str()) == 0);
    Links.emplace_back(ext, path);
    return Links.back().second;
}

} // namespace fuzz
