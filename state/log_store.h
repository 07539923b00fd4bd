// The information log's lines as data: UTF-8 bytes, each line followed by the CR LF of the log
// files, appended in blocks of 1 MiB, with the start of every line in an index of pages. A line
// costs its text, two bytes of line end and four of index; growing never copies what is held,
// a save writes the blocks as they are, and clearing hands the memory back to the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// Told when the store changes, so that a view of it follows without its owner's help. Called on
// the thread that changes the store, once for each Append and each Clear: a listener that has
// much to do for it gathers the calls and does it later.
class TLogListener {
public:
    virtual void LinesAdded() = 0;
    virtual void Cleared() = 0;

protected:
    ~TLogListener() = default;
};

class TLogStore {
public:
    TLogStore() = default;
    TLogStore(const TLogStore &) = delete;
    TLogStore &operator=(const TLogStore &) = delete;

    // Appends text as the log window has always taken it: a line break in it (LF, CR, CR LF,
    // U+2029 or the frame marks U+FDD0 and U+FDD1) starts a further line, and bytes that are not
    // UTF-8 become U+FFFD. Returns the number of lines added (at least one).
    size_t Append(std::string_view text);

    size_t LineCount() const { return FLineCount; }
    // Line index without its line end; valid until the store is cleared. index < LineCount().
    std::string_view Line(size_t index) const;
    // Every line, first to last.
    void ForEachLine(const std::function<void(std::string_view line)> &visit) const;
    // The bytes of a log file of these lines (each ended by CR LF), in pieces, first to last, as
    // long as write returns true.
    void ForEachPiece(const std::function<bool(std::span<const uint8_t> piece)> &write) const;
    // Text bytes held, with the line ends.
    uint64_t ByteCount() const { return FByteCount; }
    // Memory reserved: the blocks and the index pages.
    uint64_t MemoryHeld() const;

    // Empties the store and returns its memory (and any other the heap holds free) to the system.
    void Clear();

    // The one listener (a view of the store), or none. It must be taken away before it goes.
    void SetListener(TLogListener *listener) { FListener = listener; }
    TLogListener *Listener() const { return FListener; }

    static constexpr uint32_t BlockSize = 1u << 20;
    static constexpr size_t IndexPageLines = size_t(1) << 16;

private:
    struct TBlock {
        std::unique_ptr<char[]> Bytes;
        uint32_t Capacity = 0;
        uint32_t Used = 0;
        size_t FirstLine = 0;
    };

    size_t AppendLines(std::string_view text);
    void AppendLine(std::string_view line);
    size_t BlockOf(size_t index) const;
    uint32_t StartOf(size_t index) const
    {
        return FIndex[index / IndexPageLines][index % IndexPageLines];
    }

    std::vector<TBlock> FBlocks;
    std::vector<std::unique_ptr<uint32_t[]>> FIndex;   // start of each line in its block
    size_t FLineCount = 0;
    uint64_t FByteCount = 0;
    TLogListener *FListener = nullptr;
};
