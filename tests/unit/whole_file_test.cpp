// Files the program writes replace their name only when they are complete on disk: on a full disk
// (here a file size limit, which fails a write the same way) the previous file stays, nothing is
// left behind and the save says why it failed.
#include "base/regular_file.h"
#include "base/whole_file.h"
#include "data/object_files.h"
#include "data/object_load.h"
#include "data/project_file.h"
#include "protocol/defin_zeq.h"
#include "protocol/log_text.h"
#include "protocol/operation_control.h"
#include "protocol/ui_sink.h"
#include "support/file_fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <stdexcept>

namespace {

using tebrin::test::FileSizeLimit;
using tebrin::test::FolderContents;
using tebrin::test::ReadBytes;
using tebrin::test::TempDir;
using tebrin::test::WriteBytes;

class WholeFileSaves : public ::testing::Test {
protected:
    TempDir Dir;

    void SetUp() override
    {
        ResetSharedState();
        HeadlessUi().Memo.clear();
        HeadlessUi().Boxes.clear();
        ProgramDir = Dir.Root() + "/";
    }
};

// Each save makes a file of a few kilobytes: far less than a buffered writer holds back until
// its final flush, which is where a full disk shows.
TEST_F(WholeFileSaves, EverySaveOnAFullDiskKeepsThePreviousFileAndSaysWhy)
{
    struct Case {
        const char *Name;
        const char *Target;   // a previous file stands here; empty: the save picks its own name
        std::function<void(const std::string &path)> Save;
    };
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i)
        lines.push_back("> 10:05:03 C1: a line of the log that fills about fifty bytes " + std::to_string(i));
    const Case cases[] = {
        {"project", "p.TVK",
         [](const std::string &path) {
             CurChip.ChipName = "PCF7953";
             CurChip.FlashSizeKB = 1;
             CurChip.EepDataLen = 128;
             WriteProjectFile(path, 0x16);   // 4,856 bytes
         }},
        {"flash range", "f.bin",
         [](const std::string &path) {
             CurChip.FlashStart = 0;
             CurChip.FlashEnd = 0xFFF;
             tebrin::SaveFlashRangeFile(path);
         }},
        {"EEPROM", "e.bin",
         [](const std::string &path) {
             CurChip.EepSize = 0x0800;
             tebrin::SaveEepDataFile(path);
         }},
        {"shutdown log", "NXP_2026_12_08_10_05_03.log", [&](const std::string &path) { SaveLinesToFile(lines, path); }},
        {"periodic log", "",
         [&](const std::string &) {
             for (const auto &l : lines)
                 HeadlessUi().Memo.push_back(l);
             TotalsLogged = 499;
             LogTotals();
         }},
    };
    const std::vector<uint8_t> previous{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Dir.Path(c.Target);
        if (*c.Target)
            WriteBytes(path, previous);
        const auto before = FolderContents(Dir.Root());
        std::string error;
        {
            FileSizeLimit full(1024);
            ASSERT_TRUE(full.Active());
            try {
                c.Save(path);
            } catch (const std::exception &e) {
                error = e.what();
            }
        }
        EXPECT_EQ(error.rfind("Write error on file", 0), 0u) << error;
        EXPECT_NE(error.find("File too large"), std::string::npos) << error;
        if (*c.Target) {
            EXPECT_NE(error.find(path), std::string::npos) << error;
        }
        EXPECT_EQ(FolderContents(Dir.Root()), before);   // nothing replaced, nothing left behind
        EXPECT_TRUE(HeadlessUi().Boxes.empty());
        for (const auto &l : HeadlessUi().Memo)
            EXPECT_EQ(l.find("Created Project File"), std::string::npos) << l;

        // With room on the disk the same save replaces the file.
        HeadlessUi().Memo.clear();
        c.Save(path);
        if (*c.Target) {
            EXPECT_GT(ReadBytes(path).size(), 1024u);
        }
        EXPECT_EQ(FolderContents(Dir.Root()).size(), before.size() + (*c.Target ? 0 : 1));
        HeadlessUi().Boxes.clear();
        HeadlessUi().Memo.clear();
    }
}

// A save in pieces: the file is the pieces in order; on a full disk the write that fails and
// every one after it report false, and a failure or an exception of the producer keeps the
// previous file and leaves nothing behind.
TEST_F(WholeFileSaves, ASaveInPiecesWritesThemInOrderOrKeepsThePreviousFile)
{
    using tebrin::SaveWholeFile;
    using tebrin::TWholeFileResult;
    using tebrin::TWholeFileWrite;
    const std::string path = Dir.Path("log.log");
    const std::vector<uint8_t> previous{'o', 'l', 'd'};
    WriteBytes(path, previous);
    const auto before = FolderContents(Dir.Root());
    const std::vector<uint8_t> piece(600, 'a');
    std::vector<bool> accepted;
    const auto threePieces = [&](const TWholeFileWrite &write) {
        for (uint8_t b : {'1', '2', '3'}) {
            std::vector<uint8_t> p = piece;
            p.back() = b;
            accepted.push_back(write(p));
        }
    };
    {
        FileSizeLimit full(1024);
        ASSERT_TRUE(full.Active());
        const TWholeFileResult r = SaveWholeFile(path, threePieces);
        EXPECT_EQ(r.Step, TWholeFileResult::Write);
        EXPECT_EQ(r.Error, EFBIG);
    }
    EXPECT_EQ(accepted, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(FolderContents(Dir.Root()), before);
    EXPECT_EQ(ReadBytes(path), previous);

    EXPECT_THROW(SaveWholeFile(path,
                               [&](const TWholeFileWrite &write) {
                                   write(piece);
                                   throw std::runtime_error("no more lines");
                               }),
                 std::runtime_error);
    EXPECT_EQ(FolderContents(Dir.Root()), before);
    EXPECT_EQ(ReadBytes(path), previous);

    accepted.clear();
    ASSERT_TRUE(SaveWholeFile(path, threePieces).Ok());
    EXPECT_EQ(accepted, (std::vector<bool>{true, true, true}));
    const std::vector<uint8_t> written = ReadBytes(path);
    ASSERT_EQ(written.size(), 1800u);
    EXPECT_EQ(written[599], '1');
    EXPECT_EQ(written[1199], '2');
    EXPECT_EQ(written[1799], '3');
    EXPECT_EQ(FolderContents(Dir.Root()).size(), before.size());
}

TEST_F(WholeFileSaves, ANewFileReplacesALinkButNothingElseThatIsNoFile)
{
    using tebrin::SaveWholeFile;
    using tebrin::TWholeFileResult;
    // Permissions are those of any new file: 0666 less the umask.
    const mode_t oldMask = ::umask(027);
    const TWholeFileResult made = SaveWholeFile(Dir.Path("new.txt"), std::string_view("abc"));
    ::umask(oldMask);
    ASSERT_TRUE(made.Ok()) << made.Reason;
    struct stat st {};
    ASSERT_EQ(::stat(Dir.Path("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A link at the name is replaced; the file it pointed to keeps its bytes.
    WriteBytes(Dir.Path("victim"), {'v'});
    ASSERT_EQ(::symlink("victim", Dir.Path("link.txt").c_str()), 0);
    ASSERT_TRUE(SaveWholeFile(Dir.Path("link.txt"), std::string_view("new")).Ok());
    ASSERT_EQ(::lstat(Dir.Path("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadBytes(Dir.Path("victim")), std::vector<uint8_t>{'v'});

    // The longest name there is (253 bytes, three-byte characters) leaves no room for the
    // temporary file's suffix: its name is cut, at a character's start.
    std::string longName;
    for (int i = 0; i < 83; ++i)
        longName += "\xe2\x82\xac";
    longName += ".bin";
    const TWholeFileResult saved = SaveWholeFile(Dir.Path(longName), std::string_view("x"));
    EXPECT_TRUE(saved.Ok()) << saved.Reason;
    EXPECT_EQ(FolderContents(Dir.Root()).size(), 4u);

    ASSERT_EQ(::mkdir(Dir.Path("folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(Dir.Path("fifo").c_str(), 0600), 0);
    const auto before = FolderContents(Dir.Root());
    struct Case {
        std::string Path;
        int Error;
        std::string Message;
    };
    const Case refused[] = {
        {Dir.Path("folder"), EISDIR, "Cannot create file \"" + Dir.Path("folder") + "\". Is a directory"},
        {Dir.Path("fifo"), tebrin::NotRegularFileError, "Cannot create file \"" + Dir.Path("fifo") + "\". Not a regular file"},
        {Dir.Path("no/such/f.bin"), ENOENT, "Cannot create file \"" + Dir.Path("no/such/f.bin") + "\". No such file or directory"},
    };
    for (const Case &c : refused) {
        const TWholeFileResult r = SaveWholeFile(c.Path, std::string_view("x"));
        EXPECT_EQ(r.Step, TWholeFileResult::Create) << c.Path;
        EXPECT_EQ(r.Error, c.Error) << c.Path;
        EXPECT_EQ(r.Message(c.Path), c.Message);
    }
    if (::geteuid() != 0) {   // the superuser writes into any folder
        ASSERT_EQ(::chmod(Dir.Path("folder").c_str(), 0500), 0);
        const TWholeFileResult r = SaveWholeFile(Dir.Path("folder/f.bin"), std::string_view("x"));
        ::chmod(Dir.Path("folder").c_str(), 0700);
        EXPECT_EQ(r.Error, EACCES);
    }
    EXPECT_EQ(FolderContents(Dir.Root()), before);
}

} // namespace
