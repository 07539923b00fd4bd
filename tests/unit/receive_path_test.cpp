#include "state/defin_zeq.h"
#include "protocol/operation_control.h"
#include "protocol/receive_path.h"
#include "protocol/reply_dispatch.h"
#include "state/ui_sink.h"
#include "support/file_fixtures.h"
#include "support/wire_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tebrin::test::Frame;
using tebrin::test::Report;
using tebrin::test::Tail;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Progress reports make the dispatch visible: each code logs its own line.
const Bytes A = Frame(Report(0x10));   // "Initial Programming Interface......"
const Bytes B = Frame(Report(0x20));   // "Do Chip Blank Checking......"
const char *LineA = "Initial Programming Interface......";
const char *LineB = "Do Chip Blank Checking......";

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Slice(const Bytes &b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

// A frame without its 0xFF trailer.
Bytes Bare(const Bytes &f) { return Slice(f, 0, f.size() - 5); }

struct CutCase {
    const char *name;
    std::vector<Bytes> blocks;
    std::vector<Lines> linesAfterBlock;   // report lines logged after each block (cumulative)
    uint16_t rxCountAtEnd;
};

using Cutter = bool (*)(uint16_t &, uint16_t &);

class ReceivePathTest : public tebrin::test::WireFixture,
                        public ::testing::WithParamInterface<std::pair<int, Cutter>> {
protected:
    void SetUp() override
    {
        WireFixture::SetUp();
        for (auto &c : Channels) {
            c.Connected = 1;
            c.OpState = osIdle;
        }
    }
    Lines Texts() const
    {
        Lines out;
        const std::string head = "C" + std::to_string(GetParam().first + 1) + ": ";
        for (const auto &t : Tails()) {
            EXPECT_EQ(t.rfind(head, 0), 0u) << t;
            out.push_back(t.substr(head.size()));
        }
        return out;
    }
};

TEST_P(ReceivePathTest, FramesAreCutOutOfTheStream)
{
    const int ch = GetParam().first;
    const std::vector<CutCase> cases = {
        {"split reply", {Slice(A, 0, 6), Slice(A, 6, A.size())}, {{}, {LineA}}, 5},
        {"two frames in one block, in order", {Cat({A, B})}, {{LineA, LineB}}, 5},
        {"block ends after an opening delimiter", {{0xFF, 0xFF, 0xC0}, Slice(A, 1, A.size())},
         {{}, {LineA}}, 5},
        {"doubled opening delimiter", {Cat({{0xC0}, A})}, {{LineA}}, 5},
        {"trailer waits for the next block", {A, B}, {{LineA}, {LineA, LineB}}, 5},
        {"bare frames back to back", {Cat({Bare(A), Bare(B), Bare(A)})}, {{LineA, LineB, LineA}}, 0},
        {"noise between frames", {Cat({{0x00, 0x55, 0xFF}, Bare(A), {0xFF, 0x17}, Bare(B)})},
         {{LineA, LineB}}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi().MemoClear();
        Channels[ch].RxCount = 0;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            Feed(ch, c.blocks[i]);
            EXPECT_EQ(Texts(), c.linesAfterBlock[i]) << "after block " << i;
            EXPECT_EQ(Channels[ch].TimeoutTicks, 1000);
        }
        EXPECT_EQ(Channels[ch].RxCount, c.rxCountAtEnd);
        for (int other = 0; other < tebrin::ChannelCount; ++other) {
            if (other != ch) {
                EXPECT_EQ(Channels[other].RxCount, 0);
            }
        }
    }
}

TEST_P(ReceivePathTest, ByteByByteAndAfterAReset)
{
    const int ch = GetParam().first;
    // Noise, two frames and a doubled delimiter, one byte a block: each frame dispatched once,
    // when its closing delimiter arrives.
    const Bytes stream = Cat({{0xFF, 0x00}, A, {0xC0}, Bare(B)});
    std::vector<size_t> dispatchedAt;
    for (size_t i = 0; i < stream.size(); ++i) {
        const size_t before = Texts().size();
        Feed(ch, {stream[i]});
        if (Texts().size() != before)
            dispatchedAt.push_back(i);
    }
    EXPECT_EQ(Texts(), (Lines{LineA, LineB}));
    EXPECT_EQ(dispatchedAt, (std::vector<size_t>{2 + Bare(A).size() - 1, stream.size() - 1}));
    EXPECT_EQ(Channels[ch].RxCount, 0);

    // Half a frame, then an operation start empties the buffer: the half is gone for good.
    HeadlessUi().MemoClear();
    Feed(ch, Slice(A, 0, 7));
    Channels[ch].RxCount = 0;
    Feed(ch, Slice(B, 0, 7));
    Feed(ch, Slice(B, 7, B.size()));
    EXPECT_EQ(Texts(), (Lines{LineB}));
}

TEST_P(ReceivePathTest, CutterOfTheChannel)
{
    const auto [ch, cut] = GetParam();
    // C0 C0 body C0 FF: the frame is C0 body C0 and the read position stops after it.
    const Bytes stream = {0xC0, 0xC0, 0x11, 0x22, 0xC0, 0xFF};
    std::copy(stream.begin(), stream.end(), Channels[ch].RxBuffer);
    Channels[ch].RxCount = static_cast<uint16_t>(stream.size());
    uint16_t pos = 0, len = 0;
    ASSERT_TRUE(cut(pos, len));
    EXPECT_EQ(Bytes(Channels[ch].RxFrameBuf, Channels[ch].RxFrameBuf + len), (Bytes{0xC0, 0x11, 0x22, 0xC0}));
    EXPECT_EQ(pos, 5);
    EXPECT_FALSE(cut(pos, len));
    EXPECT_EQ(pos, 6);
}

TEST_P(ReceivePathTest, OverflowNeverWritesPastTheBuffer)
{
    const int ch = GetParam().first;
    // Noise without a delimiter piles up until a block no longer fits; then the pile goes and
    // the frame in the new block still arrives.
    Feed(ch, Bytes(12000, 0x55));
    EXPECT_EQ(Channels[ch].RxCount, 12000);
    Feed(ch, Cat({Bytes(500, 0x55), A}));
    EXPECT_EQ(Texts(), (Lines{LineA}));
    EXPECT_EQ(Channels[ch].RxCount, 5);

    // A block larger than the whole buffer keeps its last 12,288 bytes.
    HeadlessUi().MemoClear();
    Feed(ch, Cat({Bytes(20000, 0x55), B}));
    EXPECT_EQ(Texts(), (Lines{LineB}));
    EXPECT_LE(Channels[ch].RxCount, tebrin::ChannelBufSize);
}

INSTANTIATE_TEST_SUITE_P(Channels, ReceivePathTest,
                         ::testing::Values(std::pair<int, Cutter>{0, ParsRxPacket1},
                                           std::pair<int, Cutter>{1, ParsRxPacket2},
                                           std::pair<int, Cutter>{2, ParsRxPacket3},
                                           std::pair<int, Cutter>{3, ParsRxPacket4}),
                         [](const auto &info) { return "C" + std::to_string(info.param.first + 1); });

class ReceiveSearchTest : public tebrin::test::WireFixture {};

TEST_F(ReceiveSearchTest, UnidentifiedChannelGoesToTheSearch)
{
    // The same report marked 0xFD is a report during identification; the first identify
    // answer in a block connects the channel and the next frame of that block is a reply.
    Bytes answer(96, 0);
    const Bytes sig = {0xA3, 0xA5, 0x53, 0x35};
    std::copy(sig.begin(), sig.end(), answer.begin());
    const std::string name = "Tebrin200Zeq";
    std::copy(name.begin(), name.end(), answer.begin() + 27);
    Feed(1, Cat({Frame(Report(0x10, 0, 0, 0, 0xFD)), Frame(answer), Frame(Report(0x20))}));
    EXPECT_EQ(Tails(),
              (Lines{"C2: Initial Programming Interface......", "C2: Find Device : Tebrin200Zeq!",
                     "C2: Do Chip Blank Checking......"}));
    EXPECT_EQ(Channels[1].Connected, 1);
}

// A chip's completion report (status 6: a good chip), as a programmer on its own sends it.
const Bytes Completed = Frame(Report(0xF0, 6, 0x1C54, 0x47AB));

class ReceiveErrorTest : public tebrin::test::WireFixture {
protected:
    void SetUp() override
    {
        WireFixture::SetUp();
        Channels[0].Connected = 1;
        Channels[0].OpState = osOffLine;   // the off-line monitor's state: every frame is a report
    }
    static std::vector<std::string> TotalsLines()
    {
        std::vector<std::string> out;
        for (const auto &l : HeadlessUi().MemoLines())
            if (l.rfind("> Total OK Number is", 0) == 0)
                out.push_back(l);
        return out;
    }
};

// The save after the 500th chip fails on a folder with no room (a size limit stands in for a
// full disk): the failure is logged, and every chip after it is counted once, as before it.
TEST_F(ReceiveErrorTest, AFailedPeriodicSaveCountsNoChipTwice)
{
    tebrin::test::TempDir dir;
    ProgramDir = dir.Root() + "/";
    {
        tebrin::test::FileSizeLimit full(1024);
        ASSERT_TRUE(full.Active());
        for (int chip = 1; chip <= 502; ++chip) {
            // As the window's guard takes an error that ends a received block's handling.
            try {
                Feed(0, Completed);
            } catch (const std::exception &e) {
                ADD_FAILURE() << "chip " << chip << ": " << e.what();
            }
        }
    }
    EXPECT_EQ(TotalOk, 502);
    EXPECT_EQ(Channels[0].ChannelOkCount, 502);
    const auto totals = TotalsLines();
    ASSERT_EQ(totals.size(), 502u);
    EXPECT_EQ(totals.back(), "> Total OK Number is : 502, NG is 0");
    const auto memo = HeadlessUi().MemoLines();
    const auto failed = std::find_if(memo.begin(), memo.end(), [](const std::string &l) {
        return l.find("Write error on file \"" ) != std::string::npos && l.find("File too large") != std::string::npos;
    });
    ASSERT_NE(failed, memo.end());
    EXPECT_NE(failed->find("/RAzURAZ_"), std::string::npos) << *failed;
    // Said right after the 500th totals line; the counting goes on after the empty line.
    ASSERT_GT(failed - memo.begin(), 0);
    EXPECT_EQ(*(failed - 1), "> Total OK Number is : 500, NG is 0");
    EXPECT_EQ(*(failed + 1), "");
    EXPECT_TRUE(tebrin::test::FolderContents(dir.Root()).empty());
}

// A memo that cannot take a line (memory gone) stands for any handler's error: it ends that
// frame's handling and passes on, but only after the block's other frames were handled and
// the buffer kept in order, so the next block cuts no frame a second time.
class ThrowingMemo : public THeadlessUi {
public:
    int ThrowsLeft = 1;
    void MemoAppend(const std::string &line) override
    {
        if (ThrowsLeft > 0 && line.rfind("> Total OK Number is", 0) == 0) {
            --ThrowsLeft;
            throw std::runtime_error("memo full");
        }
        THeadlessUi::MemoAppend(line);
    }
};

TEST_F(ReceiveErrorTest, AHandlersErrorLeavesNoFrameToBeCutAgain)
{
    ThrowingMemo memo;
    SetUiSink(&memo);
    struct Restore {
        ~Restore() { SetUiSink(nullptr); }
    } restore;
    EXPECT_THROW(Feed(0, Cat({Completed, B, Slice(A, 0, 4)})), std::runtime_error);
    EXPECT_EQ(TotalOk, 1);
    // The report after the failed one was handled in the same block; the unfinished one waits.
    ASSERT_FALSE(memo.MemoLines().empty());
    EXPECT_EQ(Tail(memo.MemoLines().back()), std::string("C1: ") + LineB);
    EXPECT_EQ(Channels[0].RxCount, 5 + 4);   // B's trailer and the start of A
    Feed(0, Slice(A, 4, A.size()));
    Feed(0, Completed);
    EXPECT_EQ(TotalOk, 2);
    EXPECT_EQ(Tail(memo.MemoLines()[memo.MemoLines().size() - 5]), std::string("C1: ") + LineA);
    EXPECT_EQ(memo.MemoLines()[memo.MemoLines().size() - 2], "> Total OK Number is : 2, NG is 0");
}

} // namespace
