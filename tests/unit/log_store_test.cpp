// The information log's store: what a line becomes as it goes in (the window's rules for line
// breaks and for bytes that are not UTF-8), the walk, the log file saved from it byte for byte,
// lines on both sides of a block's end, and the clear.
#include "state/log_store.h"
#include "state/log_text.h"
#include "state/ui_sink.h"
#include "support/file_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tebrin::test::ReadText;
using tebrin::test::TempDir;

// A sink whose memo is a store, as the windows' are.
class TStoreSink : public THeadlessUi {
public:
    void MemoAppend(const std::string &line) override { Log.Append(line); }
    int MemoLineCount() const override { return static_cast<int>(Log.LineCount()); }
    void ForEachMemoLine(const std::function<void(std::string_view)> &visit) const override { Log.ForEachLine(visit); }
    void WriteMemoBytes(const std::function<bool(std::span<const uint8_t>)> &write) const override { Log.ForEachPiece(write); }
    void MemoClear() override { Log.Clear(); }
    TLogStore Log;
};

std::vector<std::string> Lines(const TLogStore &s)
{
    std::vector<std::string> walked;
    s.ForEachLine([&](std::string_view l) { walked.emplace_back(l); });
    for (size_t i = 0; i < s.LineCount(); ++i)
        EXPECT_EQ(s.Line(i), walked[i]) << "line " << i;
    return walked;
}

std::string SavedFile(const TStoreSink &sink, const TempDir &dir)
{
    const std::string path = dir.Path("NXP_2026_12_08_10_05_03.log");
    SaveMemoToFile(sink, path);
    return ReadText(path);
}

// What each appended text becomes: the lines the old text memo held (its blocks, read back as
// UTF-8) and the log file of them.
TEST(LogStore, LinesGoInAsTheLogWindowTookThemAndAreSavedByteForByte)
{
    struct Case {
        const char *Name;
        std::vector<std::string> In;
        std::vector<std::string> Lines;
    };
    const Case cases[] = {
        {"plain lines", {"> 09:13:22 C2: Download Success!", "> Total OK Number is : 1, NG is 0"},
         {"> 09:13:22 C2: Download Success!", "> Total OK Number is : 1, NG is 0"}},
        {"empty lines, also the first", {"", "a", "", ""}, {"", "a", "", ""}},
        {"a blank", {" "}, {" "}},
        {"UTF-8 text", {"> 串口错误!", "芯片所有数据ACC32/CRC16校验和 = 0x00000000/0x0000"},
         {"> 串口错误!", "芯片所有数据ACC32/CRC16校验和 = 0x00000000/0x0000"}},
        {"LF, CR LF and CR break the line", {"a\nb", "c\r\nd", "e\rf", "g\n"}, {"a", "b", "c", "d", "e", "f", "g", ""}},
        {"paragraph separator and frame marks break it", {"a\u2029b", "c\uFDD0d", "e\uFDD1f"}, {"a", "b", "c", "d", "e", "f"}},
        {"line separator, NUL, tab and controls stay", {"a\u2028b", std::string("a\0b", 3), "a\tb\x01\x7f"},
         {"a\u2028b", std::string("a\0b", 3), "a\tb\x01\x7f"}},
        {"bytes that are not UTF-8 become U+FFFD", {"a\xff" "b", "a\xc0\x80" "b", "a\xe4\xb8", "\x80\x80"},
         {"a\uFFFDb", "a\uFFFD\uFFFDb", "a\uFFFD\uFFFD", "\uFFFD\uFFFD"}},
        {"four-byte characters", {"a\U0001F600b"}, {"a\U0001F600b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        TStoreSink sink;
        for (const auto &in : c.In)
            sink.MemoAppend(in);
        EXPECT_EQ(Lines(sink.Log), c.Lines);
        EXPECT_EQ(sink.MemoLineCount(), static_cast<int>(c.Lines.size()));
        std::string file;
        for (const auto &l : c.Lines)
            file += l + "\r\n";
        EXPECT_EQ(SavedFile(sink, dir), file);
        EXPECT_EQ(sink.Log.ByteCount(), file.size());
    }
}

TEST(LogStore, AnEmptyLogSavesAnEmptyFile)
{
    TempDir dir;
    TStoreSink sink;
    EXPECT_EQ(SavedFile(sink, dir), "");
    EXPECT_EQ(sink.Log.Line(0), "");
}

// A shift's log spans many blocks; a line never straddles two, and one longer than a block
// gets a block of its own. The walk, each line by index and the file agree across every end.
TEST(LogStore, LinesAcrossBlocksAndALineLongerThanABlock)
{
    TempDir dir;
    TStoreSink sink;
    std::vector<std::string> want;
    std::string file;
    const auto add = [&](const std::string &l) {
        sink.MemoAppend(l);
        want.push_back(l);
        file += l + "\r\n";
    };
    for (int i = 0; i < 60'000; ++i)
        add(i % 15 == 14 ? std::string() : "> 09:13:22 C" + std::to_string(i % 4 + 1) + ": line " + std::to_string(i));
    add(std::string(TLogStore::BlockSize + 7, 'x'));
    add("after the long line");
    add(std::string(TLogStore::BlockSize - 2, 'y'));   // with its CR LF exactly a block
    add("last");
    EXPECT_EQ(Lines(sink.Log), want);
    EXPECT_EQ(SavedFile(sink, dir), file);
    // Text, line ends and index: within a few percent of the file's size.
    EXPECT_LT(sink.Log.MemoryHeld(), file.size() + file.size() / 8 + 4 * TLogStore::BlockSize);
}

// A failed write ends the walk: no piece after it is handed out.
TEST(LogStore, PiecesStopAtTheFirstFailedWrite)
{
    TLogStore s;
    for (int i = 0; i < 50'000; ++i)
        s.Append("> a line of the log that fills about fifty bytes");
    int calls = 0;
    s.ForEachPiece([&](std::span<const uint8_t>) { return ++calls == 0; });
    EXPECT_EQ(calls, 1);
}

TEST(LogStore, ClearEmptiesAndGivesTheMemoryBack)
{
    TLogStore s;
    for (int i = 0; i < 100'000; ++i)
        s.Append("> 09:13:22 C1: Data Verification Success!");
    EXPECT_GT(s.MemoryHeld(), 4u << 20);
    s.Clear();
    EXPECT_EQ(s.LineCount(), 0u);
    EXPECT_EQ(s.ByteCount(), 0u);
    EXPECT_EQ(s.MemoryHeld(), 0u);
    EXPECT_EQ(Lines(s), std::vector<std::string>{});
    s.Append("again");
    EXPECT_EQ(Lines(s), std::vector<std::string>{"again"});
}

} // namespace
