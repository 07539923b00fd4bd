/*
 * Tests the bookkeeping around an operation: how the gauge model clamps progress to its maximum,
 * how StartOperation and FinishOperation set a channel's busy flag, timeout and gauge, and how
 * LogLine numbers its memo lines. It also tests LogTotals, which writes a totals line and an empty
 * line to the memo and, on each 500th call, saves the memo to a time-stamped log file in
 * ProgramDir. The tests set globals such as ProgramDir, TotalOk, TotalsLogged and UnattendedOff
 * directly. A failed save is simulated by replacing the Fsync entry of WholeFileCalls for the
 * length of one test.
 */
#include "state/defin_zeq.h"
#include "base/whole_file_calls.h"
#include "support/channel_fixture.h"
#include "state/gauge_model.h"
#include "state/log_text.h"
#include "protocol/operation_control.h"
#include "state/ui_sink.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class OperationControlTest : public tebrin::test::ChannelFixture {
protected:
    // Lists every entry in the folder, so a test can check that a save left exactly one file, or
    // none at all.
    std::vector<fs::path> LogFiles(const std::string &dir)
    {
        std::vector<fs::path> out;
        for (const auto &e : fs::directory_iterator(dir))
            out.push_back(e.path());
        return out;
    }
};

// The gauge starts at startMax, then startPos. With progressFirst set, progress is set before the
// new maximum; otherwise only the maximum changes.
struct ClampCase {
    const char *name;
    int startMax, startPos;
    bool progressFirst;
    int pos, max;
    int wantPos, wantMax;
};

TEST(GaugeModel, ClampsToTheMaximumInForce)
{
    // Progress is clamped against whichever maximum is in force when it is set. So 90 under a
    // maximum of 50 becomes 50, and raising the maximum to 900 afterwards does not restore 90.
    // Lowering the maximum from 100 to 30 cuts a progress of 80 down to 30.
    const std::vector<ClampCase> cases = {
        {"progress within range", 100, 0, true, 40, 100, 40, 100},
        {"progress above the maximum is cut", 100, 0, true, 150, 100, 100, 100},
        {"negative progress is 0", 100, 10, true, -3, 100, 0, 100},
        {"progress cut by the old maximum stays there", 50, 0, true, 90, 900, 50, 900},
        {"a lower maximum lowers the progress", 100, 80, false, 80, 30, 30, 30},
        {"a higher maximum leaves the progress", 100, 80, false, 80, 300, 80, 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TGaugeModel g;
        g.SetMaxValue(c.startMax);
        g.SetProgress(c.startPos);
        if (c.progressFirst) {
            g.SetProgress(c.pos);
            g.SetMaxValue(c.max);
        } else {
            g.SetMaxValue(c.max);
        }
        EXPECT_EQ(g.Progress(), c.wantPos);
        EXPECT_EQ(g.MaxValue(), c.wantMax);
        EXPECT_EQ(g.MinValue(), 0);
    }
}

// With true, the gauge maximum and the block count both come from FlashSizeKB (128), and the first
// argument becomes the timeout. The block index is reset from 40 to 0.
TEST_F(OperationControlTest, StartOperation)
{
    CurChip.FlashSizeKB = 128;
    Channels[1].BlockIndex = 40;
    StartOperation(300, true, 1);
    EXPECT_EQ(Channels[1].BlockIndex, 0);
    EXPECT_EQ(Channels[1].BlockCount, 128);
    EXPECT_EQ(Channels[1].Busy, 1);
    EXPECT_EQ(Channels[1].TimeoutTicks, 300);
    EXPECT_EQ(Gauges[1].Progress(), 1);
    EXPECT_EQ(Gauges[1].MaxValue(), 128);
    EXPECT_EQ(Gauges[1].ForeColor(), clBlue);

    // Progress first, against the maximum in force.
    StartOperation(900, false, 1);
    EXPECT_EQ(Gauges[1].Progress(), 90);
    EXPECT_EQ(Gauges[1].MaxValue(), 900);
    Gauges[2].SetMaxValue(50);
    StartOperation(900, false, 2);
    EXPECT_EQ(Gauges[2].Progress(), 50);
    EXPECT_EQ(Gauges[2].MaxValue(), 900);
    EXPECT_EQ(Channels[2].TimeoutTicks, 900);
}

// FinishOperation(true) fills the bar to the maximum in force (500, from the false start) and
// turns it red. FinishOperation(false) fills it to 64, the flash-size maximum, and leaves it blue.
TEST_F(OperationControlTest, FinishOperationShowsAFullBar)
{
    CurChip.FlashSizeKB = 64;
    Channels[0].GaugeRunning = 1;
    StartOperation(500, false, 0);
    FinishOperation(true, 0);
    EXPECT_EQ(Channels[0].Busy, 0);
    EXPECT_EQ(Channels[0].GaugeRunning, 0);
    EXPECT_EQ(Channels[0].OpState, 80);
    EXPECT_EQ(Gauges[0].Progress(), 500);
    EXPECT_EQ(Gauges[0].ForeColor(), clRed);

    StartOperation(300, true, 0);
    EXPECT_EQ(Gauges[0].ForeColor(), clBlue);
    FinishOperation(false, 0);
    EXPECT_EQ(Gauges[0].Progress(), 64);
    EXPECT_EQ(Gauges[0].ForeColor(), clBlue);
}

TEST_F(OperationControlTest, LogLineNamesTheChannelFromOne)
{
    // The time is read before and after the calls, and either stamp is accepted, so a clock tick
    // between them doesn't fail the test. Channel index 1 prints as C2 and 3 as C4.
    const std::string before = LongTimeText();
    LogLine("Download Success!", 1);
    LogLine("Operation Time Out!", 3);
    const std::string after = LongTimeText();
    const auto m = HeadlessUi().MemoLines();
    ASSERT_EQ(m.size(), 2u);
    for (const auto &[line, tail] : {std::pair{m[0], std::string(" C2: Download Success!")},
                                     std::pair{m[1], std::string(" C4: Operation Time Out!")}}) {
        EXPECT_TRUE(line == "> " + before + tail || line == "> " + after + tail) << line;
    }
}

TEST_F(OperationControlTest, TotalsAndTheSaveEvery500thCall)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ProgramDir = dir.path().toStdString() + "/";
    TotalOk = 7;
    TotalNg = 2;

    for (int i = 1; i <= 499; ++i)
        LogTotals();
    EXPECT_EQ(TotalsLogged, 499);
    EXPECT_TRUE(LogFiles(ProgramDir).empty());
    const auto memo = HeadlessUi().MemoLines();
    ASSERT_EQ(memo.size(), 998u);
    EXPECT_EQ(memo[0], "> Total OK Number is : 7, NG is 2");
    EXPECT_EQ(memo[1], "");

    TotalOk = 8;
    LogTotals();   // the 500th
    EXPECT_EQ(TotalsLogged, 0);
    auto files = LogFiles(ProgramDir);
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    // The date and time parts of the file name may not contain '-', '/' or ':', since LogFileStamp
    // replaces them.
    EXPECT_TRUE(std::regex_match(name, std::regex("RAzURAZ_[^-/:]+_[^-/:]+\\.log"))) << name;

    // Every memo line up to the totals line, each ended by CR LF; the empty line follows only
    // in the memo.
    std::ifstream in(files[0], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const auto lines = HeadlessUi().MemoLines();
    std::string want;
    // 999 lines are the 998 from earlier calls plus the 500th totals line. Its empty line is
    // written to the memo only after the save.
    for (size_t i = 0; i < 999; ++i)
        want += lines[i] + "\r\n";
    EXPECT_EQ(ss.str(), want);
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines[998], "> Total OK Number is : 8, NG is 2");
    EXPECT_EQ(lines[999], "");

    for (const auto &f : files)
        fs::remove(f);
    // The counter restarts after each save, so calls 501 to 999 write no file and the 1000th saves
    // again.
    for (int i = 501; i <= 999; ++i)
        LogTotals();
    EXPECT_TRUE(LogFiles(ProgramDir).empty());
    LogTotals();   // the 1000th
    EXPECT_EQ(TotalsLogged, 0);
    EXPECT_EQ(LogFiles(ProgramDir).size(), 1u);
}

TEST(LogFileName, DateAndTimeSeparatorsBecomeUnderscores)
{
    // LogFileStamp joins prefix, date and time with "_" and turns each '-', '/' and ':' into '_'.
    // Spaces, as in " PM", stay.
    EXPECT_EQ(LogFileStamp("RAzURAZ_", "2026/12/08", "09:13:22") + ".log", "RAzURAZ_2026_12_08_09_13_22.log");
    EXPECT_EQ(LogFileStamp("RAzURAZ_", "2026-12-08", "9:13:22 PM") + ".log", "RAzURAZ_2026_12_08_9_13_22 PM.log");
    // Only "-", "/" and ":" are replaced.
    EXPECT_EQ(LogFileStamp("RAzURAZ_", "08.12.26", "09.13.22"), "RAzURAZ_08.12.26_09.13.22");
}

// The disk is full when the 500th totals line is saved: the save is said where it fails, in the
// memo and, in an unattended run (no one reads the window), on standard error; the totals go on
// with their empty line, and nothing is left in the folder.
TEST_F(OperationControlTest, AFailedSaveIsSaidAndTheTotalsGoOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ProgramDir = dir.path().toStdString() + "/";
    // The whole WholeFileCalls table is copied back in the destructor. This keeps the failing
    // Fsync from reaching later tests even when an ASSERT leaves early.
    const struct Restored {
        tebrin::TWholeFileCalls Saved = tebrin::WholeFileCalls();
        ~Restored() { tebrin::WholeFileCalls() = Saved; }
    } restored;
    // ENOSPC is what makes both messages end in "No space left on device".
    tebrin::WholeFileCalls().Fsync = [](int) {
        errno = ENOSPC;
        return -1;
    };
    // TotalsLogged is 499 in both runs, so this call is the 500th and tries to save. The memo then
    // holds three lines: the totals line, the error line and the empty line.
    for (const uint8_t unattended : {0, 1}) {
        SCOPED_TRACE(unattended ? "unattended" : "window run");
        HeadlessUi().MemoClear();
        UnattendedOff = unattended;
        TotalsLogged = 499;
        TotalOk = 500;
        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(LogTotals());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(TotalsLogged, 0);
        const auto memo = HeadlessUi().MemoLines();
        ASSERT_EQ(memo.size(), 3u);
        EXPECT_EQ(memo[0], "> Total OK Number is : 500, NG is 0");
        const std::string why = "Write error on file \"" + ProgramDir + "RAzURAZ_";
        EXPECT_EQ(memo[1].rfind("> ", 0), 0u);
        EXPECT_NE(memo[1].find(" " + why), std::string::npos) << memo[1];
        EXPECT_NE(memo[1].find(".log\". No space left on device"), std::string::npos) << memo[1];
        EXPECT_EQ(memo[2], "");
        // Standard error gets the message only when UnattendedOff is 1.
        if (unattended) {
            EXPECT_NE(err.find(": " + why), std::string::npos) << err;
            EXPECT_NE(err.find("No space left on device\n"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        EXPECT_TRUE(LogFiles(ProgramDir).empty());
    }
}

} // namespace
