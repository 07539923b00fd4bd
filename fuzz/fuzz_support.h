// Helpers shared by the fuzz targets: a UI sink that keeps nothing, guarded buffers whose
// margins catch stray writes, a scratch file for the readers that take a path, and a check that
// aborts so that both libFuzzer and the replay runner report the input.
#pragma once

#include "state/ui_sink.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

// Marks a harness check that walks a whole image or file: left out of the coverage the fuzzer
// steers by, which its byte loops would only slow down.
#if defined(__clang__)
#define FUZZ_UNCOVERED __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_UNCOVERED
#endif

// Aborts with the failed condition; libFuzzer saves the input as a crash.
[[noreturn]] void Fail(const char *what, const char *file, int line);
#define FUZZ_CHECK(cond)                                  \
    do {                                                  \
        if (!(cond))                                      \
            ::fuzz::Fail(#cond, __FILE__, __LINE__);      \
    } while (0)

// A sink that counts memo lines (and keeps them where Record points) and answers the line-error
// box with OK and Abort in turn, so that both the "go on" and the "stop here" paths of the
// readers run.
class TQuietUi : public TUiSink {
public:
    void MemoAppend(const std::string &line) override
    {
        ++Lines;
        if (Record)
            Record->push_back(line);
    }
    int MemoLineCount() const override { return 0; }
    void ForEachMemoLine(const std::function<void(std::string_view)> &) const override {}
    void MemoClear() override {}
    void SetInfoPanel(const std::string &) override {}
    void SetStatusPanel(int, const std::string &) override {}
    void ShowMessage(const std::string &) override {}
    int MessageDlg(const std::string &, TMsgDlgType, unsigned) override
    {
        return (++Boxes % 2) ? mrOk : mrAbort;
    }
    TGaugeModel *ChannelGauges(int ch) override { return ch >= 0 && ch < 4 ? &Gauges[ch] : nullptr; }
    unsigned long Lines = 0;
    unsigned long Boxes = 0;
    std::vector<std::string> *Record = nullptr;
    TGaugeModel Gauges[4];
};

// Installs one TQuietUi for the whole run (first call) and starts its answers afresh, so that an
// input runs the same way whatever ran before it. Every target calls it first.
TQuietUi &QuietUi();

// Poisons the gaps the fuzz build leaves around each channel's buffers, once per process, so
// that a run from one buffer into the next is reported where it happens. Nothing to do in a
// build without the gaps or without AddressSanitizer.
void PoisonChannelGaps();

// A buffer with a margin of canary bytes on either side. Under AddressSanitizer the margins are
// poisoned, so a stray write is reported where it happens; in any build CheckMargins() finds it.
class TGuardedBuffer {
public:
    explicit TGuardedBuffer(size_t size, uint8_t fill = 0xFF);
    ~TGuardedBuffer();
    TGuardedBuffer(const TGuardedBuffer &) = delete;
    TGuardedBuffer &operator=(const TGuardedBuffer &) = delete;

    std::span<uint8_t> Span() { return {Store.data() + Margin, Size}; }
    uint8_t *Data() { return Store.data() + Margin; }
    size_t Length() const { return Size; }
    void CheckMargins() const;

    static constexpr size_t Margin = 4096;
    static constexpr uint8_t Canary = 0xA5;

private:
    std::vector<uint8_t> Store;
    size_t Size;
};

// A scratch file of this process (under TMPDIR or /tmp) that the readers open by name, and
// named links to it with other extensions. Its folder, with all it holds, is removed at exit.
class TScratchFile {
public:
    TScratchFile();
    ~TScratchFile();
    // Replaces the file's content with the bytes.
    void Write(const uint8_t *data, size_t size);
    // The file's path with an extension appended through a symbolic link (made once).
    const std::string &PathWith(const std::string &ext);
    const std::string &Path() const { return Base; }
    // The scratch folder, with a trailing '/'.
    std::string Folder() const { return Dir + "/"; }

private:
    std::string Dir;
    std::string Base;
    std::vector<std::pair<std::string, std::string>> Links;
};

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
