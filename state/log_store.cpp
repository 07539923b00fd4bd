/*
 * Splits appended text into lines and stores each line, with CR LF after it, at the end of the
 * last block. Each line's start offset goes into the index page for its line number. A read finds
 * the line's block by binary search on each block's first line number. It then takes the bytes
 * from the line's start to the next line's start, or to the block's used end, and drops the two
 * line-end bytes. Saves hand each block's used bytes straight to the writer.
 */
#include "state/log_store.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <stdexcept>

namespace {

// Plain lines (ASCII without a line break) are taken as they are; anything else goes the way the
// log window's text has always gone, through Qt's UTF-8 decoding.
bool IsPlain(std::string_view text)
{
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Only ASCII bytes without CR or LF skip decoding; any byte of 0x80 or more may belong to
        // a multibyte or invalid sequence.
        if (b >= 0x80 || b == '\n' || b == '\r')
            return false;
    }
    return true;
}

bool IsLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

} // namespace

size_t TLogStore::Append(std::string_view text)
{
    // The listener is told once per call, after every line of the text is stored.
    const size_t added = AppendLines(text);
    if (FListener)
        FListener->LinesAdded();
    return added;
}

size_t TLogStore::AppendLines(std::string_view text)
{
    if (IsPlain(text)) {
        AppendLine(text);
        return 1;
    }
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    size_t added = 0;
    qsizetype from = 0;
    const auto take = [&](qsizetype end) {
        const QByteArray line = s.mid(from, end - from).toUtf8();
        AppendLine(std::string_view(line.constData(), static_cast<size_t>(line.size())));
        ++added;
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (!IsLineBreak(c))
            continue;
        take(i);
        // For "a\r\nb": the CR at 1 ends "a", i steps over the LF to 2, and from becomes 3.
        if (c == u'\r' && i + 1 < s.size() && s.at(i + 1) == u'\n')
            ++i;
        from = i + 1;
    }
    // The final piece is taken even when empty, so a text that ends in a break adds an empty last
    // line and the count is at least one.
    take(s.size());
    return added;
}

void TLogStore::AppendLine(std::string_view line)
{
    // Block sizes are uint32_t, so the line plus its two end bytes must fit one.
    if (line.size() > std::numeric_limits<uint32_t>::max() - 2)
        throw std::length_error("log line too long");
    const auto need = static_cast<uint32_t>(line.size() + 2);
    if (FBlocks.empty() || FBlocks.back().Capacity - FBlocks.back().Used < need) {
        // A line never spans two blocks; one longer than a block gets a block of its own size.
        TBlock b;
        b.Capacity = std::max(BlockSize, need);
        b.Bytes.reset(new char[b.Capacity]);   // left untouched: pages cost memory once written
        // BlockOf searches on FirstLine.
        b.FirstLine = FLineCount;
        FBlocks.push_back(std::move(b));
    }
    if (FLineCount / IndexPageLines >= FIndex.size())
        FIndex.emplace_back(new uint32_t[IndexPageLines]);
    TBlock &b = FBlocks.back();
    // Offsets are relative to the line's own block.
    FIndex[FLineCount / IndexPageLines][FLineCount % IndexPageLines] = b.Used;
    if (!line.empty())
        std::memcpy(b.Bytes.get() + b.Used, line.data(), line.size());
    b.Bytes[b.Used + line.size()] = '\r';
    b.Bytes[b.Used + line.size() + 1] = '\n';
    b.Used += need;
    FByteCount += need;
    ++FLineCount;
}

size_t TLogStore::BlockOf(size_t index) const
{
    // Finds the first block whose first line is after index; the block before it holds the line.
    // FBlocks is not empty, because index < FLineCount.
    const auto after = std::upper_bound(FBlocks.begin(), FBlocks.end(), index,
                                        [](size_t i, const TBlock &b) { return i < b.FirstLine; });
    return static_cast<size_t>(after - FBlocks.begin()) - 1;
}

std::string_view TLogStore::Line(size_t index) const
{
    if (index >= FLineCount)
        return {};
    const size_t bi = BlockOf(index);
    const TBlock &b = FBlocks[bi];
    const uint32_t start = StartOf(index);
    // The next line's offset only marks this line's end when that line lies in the same block.
    const bool lastOfBlock = index + 1 == FLineCount || (bi + 1 < FBlocks.size() && FBlocks[bi + 1].FirstLine == index + 1);
    const uint32_t end = lastOfBlock ? b.Used : StartOf(index + 1);
    return std::string_view(b.Bytes.get() + start, end - start - 2);
}

void TLogStore::ForEachLine(const std::function<void(std::string_view line)> &visit) const
{
    size_t index = 0;
    for (size_t bi = 0; bi < FBlocks.size(); ++bi) {
        const TBlock &b = FBlocks[bi];
        // This block's lines run up to the next block's first line.
        const size_t next = bi + 1 < FBlocks.size() ? FBlocks[bi + 1].FirstLine : FLineCount;
        for (; index < next; ++index) {
            const uint32_t start = StartOf(index);
            const uint32_t stop = index + 1 < next ? StartOf(index + 1) : b.Used;
            visit(std::string_view(b.Bytes.get() + start, stop - start - 2));
        }
    }
}

void TLogStore::ForEachPiece(const std::function<bool(std::span<const uint8_t> piece)> &write) const
{
    for (const TBlock &b : FBlocks)
        if (!write(std::span(reinterpret_cast<const uint8_t *>(b.Bytes.get()), b.Used)))
            return;
}

uint64_t TLogStore::MemoryHeld() const
{
    // Index pages are counted whole, since each is allocated at full size.
    uint64_t held = static_cast<uint64_t>(FIndex.size()) * IndexPageLines * sizeof(uint32_t);
    for (const TBlock &b : FBlocks)
        held += b.Capacity;
    return held;
}

void TLogStore::Clear()
{
    // Swapping with empty vectors frees their capacity as well as their contents.
    std::vector<TBlock>().swap(FBlocks);
    std::vector<std::unique_ptr<uint32_t[]>>().swap(FIndex);
    FLineCount = 0;
    FByteCount = 0;
    // Freed blocks may sit inside the heap rather than at its end; this returns their pages too.
    ::malloc_trim(0);
    if (FListener)
        FListener->Cleared();
}
