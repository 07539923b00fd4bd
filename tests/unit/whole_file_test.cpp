// Files the program writes replace their name only when they are complete on disk: on a full disk
// (here a file size limit, which fails a write the same way) the previous file stays, nothing is
// left behind and the save says why it failed.
#include "base/regular_file.h"
#include "base/whole_file.h"
#include "base/whole_file_calls.h"
#include "data/object_files.h"
#include "data/object_load.h"
#include "data/project_file.h"
#include "state/defin_zeq.h"
#include "state/log_text.h"
#include "protocol/operation_control.h"
#include "state/ui_sink.h"
#include "support/file_fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <stdexcept>

namespace {

using tebrin::test::FileSizeLimit;
using tebrin::test::FolderContents;
using tebrin::test::ReadBytes;
using tebrin::test::TempDir;
using tebrin::test::WriteBytes;

// Puts the system calls of a save back as the program has them, whatever the test planted.
struct CallsRestored {
    tebrin::TWholeFileCalls Saved = tebrin::WholeFileCalls();
    ~CallsRestored() { tebrin::WholeFileCalls() = Saved; }
};

mode_t ModeOf(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Sets a file's (or link's) last write an hour back, as a run killed that long ago left it.
void MakeOld(const std::string &path)
{
    const timespec hourAgo{::time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Saves target in a child process that is killed between writing the temporary and renaming it;
// returns the path of what it left beside the target.
std::string KilledSave(const std::string &target)
{
    const std::string folder = target.substr(0, target.rfind('/'));
    std::set<std::string> before;
    for (const auto &[name, bytes] : FolderContents(folder))
        before.insert(name);
    const pid_t child = ::fork();
    if (child == 0) {
        tebrin::WholeFileCalls().Rename = [](const char *, const char *) {
            ::raise(SIGKILL);
            return -1;
        };
        tebrin::SaveWholeFile(target, std::string_view("half done"));
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << target;
    std::string left;
    for (const auto &[name, bytes] : FolderContents(folder))
        if (!before.count(name))
            left = folder + "/" + name;
    EXPECT_FALSE(left.empty()) << "nothing left by the killed save of " << target;
    // Hidden, named after the target and marked as a save's: ".ResDW.Txt.tebrin-a1B2c3".
    const std::string shape = "." + target.substr(folder.size() + 1) + ".tebrin-";
    EXPECT_EQ(left.substr(folder.size() + 1, shape.size()), shape);
    EXPECT_EQ(left.size(), folder.size() + 1 + shape.size() + 6);
    return left;
}

class WholeFileSaves : public ::testing::Test {
protected:
    TempDir Dir;

    void SetUp() override
    {
        ResetSharedState();
        HeadlessUi().MemoClear();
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
    THeadlessUi memo;
    for (const std::string &l : lines)
        memo.MemoAppend(l);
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
        // Logs never replace a file: they pick a free name of their own.
        {"shutdown log", "",
         [&](const std::string &) { SaveMemoToFile(memo, Dir.Path("NXP_2026_12_08_10_05_03.log")); }},
        {"periodic log", "",
         [&](const std::string &) {
             for (const auto &l : lines)
                 HeadlessUi().MemoAppend(l);
             TotalsLogged = 499;
             LogTotals();
             // The counting goes on; the failure is said in the memo.
             for (const auto &l : HeadlessUi().MemoLines())
                 if (l.find("Write error on file") != std::string::npos)
                     throw std::runtime_error(l.substr(l.find("Write error on file")));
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
        for (const auto &l : HeadlessUi().MemoLines())
            EXPECT_EQ(l.find("Created Project File"), std::string::npos) << l;

        // With room on the disk the same save replaces the file.
        HeadlessUi().MemoClear();
        c.Save(path);
        if (*c.Target) {
            EXPECT_GT(ReadBytes(path).size(), 1024u);
        }
        EXPECT_EQ(FolderContents(Dir.Root()).size(), before.size() + (*c.Target ? 0 : 1));
        HeadlessUi().Boxes.clear();
        HeadlessUi().MemoClear();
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

// A replaced file is a new file with the old one's permission bits: a project kept private stays
// private whatever the umask. Anything else at the name gives a file as any new one.
TEST_F(WholeFileSaves, AReplacedFileKeepsItsPermissionsAnyOtherFollowsTheUmask)
{
    WriteBytes(Dir.Path("private.bin"), {'p'});
    struct Case {
        const char *Name;
        mode_t Previous;   // 0: no file there; S_IFLNK: a link to "private.bin"
        mode_t Umask;
        mode_t Expected;
    };
    const Case cases[] = {
        {"p600.TVK", 0600, 022, 0600},
        {"p664.TVK", 0664, 077, 0664},
        {"run.sh", 0750, 022, 0750},
        {"none.TVK", 0, 022, 0644},
        {"link.TVK", S_IFLNK, 027, 0640},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Dir.Path(c.Name);
        if (c.Previous == S_IFLNK) {
            ASSERT_EQ(::chmod(Dir.Path("private.bin").c_str(), 0600), 0);
            ASSERT_EQ(::symlink("private.bin", path.c_str()), 0);
        } else if (c.Previous) {
            WriteBytes(path, {'o', 'l', 'd'});
            ASSERT_EQ(::chmod(path.c_str(), c.Previous), 0);
        }
        const mode_t oldMask = ::umask(c.Umask);
        const tebrin::TWholeFileResult r = tebrin::SaveWholeFile(path, std::string_view("new"));
        ::umask(oldMask);
        ASSERT_TRUE(r.Ok()) << r.Reason;
        EXPECT_TRUE(S_ISREG(ModeOf(path)));
        EXPECT_EQ(ModeOf(path) & 07777, c.Expected);
    }
    EXPECT_EQ(ModeOf(Dir.Path("private.bin")) & 07777, 0600u);

    // A hard link names the file that was replaced: it keeps the old bytes.
    ASSERT_EQ(::link(Dir.Path("p600.TVK").c_str(), Dir.Path("hard.TVK").c_str()), 0);
    ASSERT_TRUE(tebrin::SaveWholeFile(Dir.Path("p600.TVK"), std::string_view("newer")).Ok());
    EXPECT_EQ(ReadBytes(Dir.Path("hard.TVK")), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

// A save that cannot sync its new file, or give it the name, keeps the previous project and
// leaves nothing behind; the operator is told the save failed, never that it was made.
TEST_F(WholeFileSaves, AFailedSyncOrRenameKeepsThePreviousProjectAndSaysWhy)
{
    struct Case {
        const char *Name;
        std::function<void(tebrin::TWholeFileCalls &)> Plant;
        std::string Expected;
    };
    const std::string path = Dir.Path("p.TVK");
    const Case cases[] = {
        {"sync of the new file",
         [](tebrin::TWholeFileCalls &calls) {
             // Only the file's sync fails; the folder's would still succeed.
             calls.Fsync = [](int fd) {
                 struct stat st {};
                 if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                     errno = EIO;
                     return -1;
                 }
                 return ::fsync(fd);
             };
         },
         "Write error on file \"" + path + "\". Input/output error"},
        {"rename",
         [](tebrin::TWholeFileCalls &calls) {
             calls.Rename = [](const char *, const char *) {
                 errno = EXDEV;
                 return -1;
             };
         },
         "Cannot create file \"" + path + "\". Invalid cross-device link"},
    };
    WriteBytes(path, {'p', 'r', 'e', 'v'});
    CurChip.ChipName = "PCF7953";
    CurChip.FlashSizeKB = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const auto before = FolderContents(Dir.Root());
        std::string error;
        {
            CallsRestored restored;
            c.Plant(tebrin::WholeFileCalls());
            try {
                WriteProjectFile(path, 0x16);
            } catch (const std::exception &e) {
                error = e.what();
            }
        }
        EXPECT_EQ(error, c.Expected);
        EXPECT_EQ(FolderContents(Dir.Root()), before);
        for (const auto &l : HeadlessUi().MemoLines())
            EXPECT_EQ(l.find("Created Project File"), std::string::npos) << l;
        EXPECT_TRUE(HeadlessUi().Boxes.empty());
    }
}

// The folder's sync fails after the rename: the complete file has its name, and the save says
// exactly that (naming the file as it was saved), while still not reporting it as done.
TEST_F(WholeFileSaves, AFailedFolderSyncSaysTheFileIsInPlace)
{
    CallsRestored restored;
    tebrin::WholeFileCalls().Fsync = tebrin::test::SyncFailingOnFolders;
    const std::string path = Dir.Path("ResDW.Txt");
    const tebrin::TWholeFileResult r = tebrin::SaveWholeFile(path, std::string_view("Download Success\r\n"));
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Step, tebrin::TWholeFileResult::FolderSync);
    EXPECT_EQ(r.Error, EIO);
    EXPECT_EQ(r.Message(path), "File \"" + path + "\" is complete and in place, but its folder could not be synced. "
                               "Input/output error");
    EXPECT_EQ(tebrin::test::ReadText(path), "Download Success\r\n");

    // A log that took the next free name is named as it was saved.
    const std::string log = Dir.Path("NXP_2026_12_08_10_05_03.log");
    WriteBytes(log, {'o'});
    THeadlessUi memo;
    memo.MemoAppend("ours");
    try {
        SaveMemoToFile(memo, log);
        ADD_FAILURE() << "the save reported success";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "File \"" + Dir.Path("NXP_2026_12_08_10_05_03-2.log") +
                                             "\" is complete and in place, but its folder could not be synced. "
                                             "Input/output error");
    }
    EXPECT_EQ(tebrin::test::ReadText(Dir.Path("NXP_2026_12_08_10_05_03-2.log")), "ours\r\n");
    EXPECT_EQ(FolderContents(Dir.Root()).size(), 3u);   // no temporary left
}

// The start-up's check of a folder finds what a save there would meet, a full disk included
// (where an empty file can still be made), and leaves the folder as it was.
TEST_F(WholeFileSaves, AFolderCheckFindsAFullDiskAndLeavesNothing)
{
    WriteBytes(Dir.Path("kept"), {'k'});
    const auto before = FolderContents(Dir.Root());
    EXPECT_EQ(tebrin::FolderTakesFiles(Dir.Root()), 0);
    EXPECT_EQ(FolderContents(Dir.Root()), before);
    {
        FileSizeLimit full(0);
        ASSERT_TRUE(full.Active());
        EXPECT_EQ(tebrin::FolderTakesFiles(Dir.Root() + "/"), EFBIG);
    }
    EXPECT_EQ(FolderContents(Dir.Root()), before);
    EXPECT_EQ(tebrin::FolderTakesFiles(Dir.Path("missing")), ENOENT);
}

// A new log has the permissions of any new file, 0666 less the umask, on either road to its name
// (the rename that refuses a taken name, or the hard link where there is none): the account's
// own logs must stay readable to it, which root's tests would not notice from the bytes alone.
TEST_F(WholeFileSaves, ANewLogHasThePermissionsOfAnyNewFile)
{
    for (const bool noReplaceRename : {true, false}) {
        for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
            SCOPED_TRACE(std::string(noReplaceRename ? "rename" : "hard link") + ", umask 0" + std::to_string(mask / 8) +
                         std::to_string(mask % 8));
            CallsRestored restored;
            if (!noReplaceRename)
                tebrin::WholeFileCalls().RenameNoReplace = [](const char *, const char *) {
                    errno = EINVAL;
                    return -1;
                };
            THeadlessUi memo;
            memo.MemoAppend("a line");
            const mode_t oldMask = ::umask(mask);
            std::string saved;
            try {
                saved = SaveMemoToFile(memo, Dir.Path("NXP_2026_12_08_10_05_03.log"));
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what();
            }
            ::umask(oldMask);
            EXPECT_TRUE(S_ISREG(ModeOf(saved)));
            EXPECT_EQ(ModeOf(saved) & 07777, 0666u & ~mask);
        }
    }
}

// Saves killed between writing and renaming leave hidden temporaries named after their target.
// The start-up clears those of the program folder and its log folder, a save those of its own
// target; a user's file, folder or link of any look-alike name stays, and so does a temporary
// written in the last minute, which may be another program's save still under way.
TEST_F(WholeFileSaves, LeftoversOfKilledSavesGoAndNothingElse)
{
    const std::string prog = Dir.Path("prog");
    const std::string log = prog + "/Log";
    const std::string user = Dir.Path("user");
    for (const std::string &d : {prog, log, user})
        ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    WriteBytes(user + "/notes.txt", {'n'});

    struct Case {
        std::string Path;
        bool Gone;
    };
    std::vector<Case> cases;
    const auto killed = [&](const std::string &target, bool old) {
        const std::string left = KilledSave(target);
        if (old)
            MakeOld(left);
        cases.push_back({left, old});
    };
    killed(prog + "/ResDW.Txt", true);
    killed(prog + "/RAzURAZ_2026_12_08_09_13_22.log", true);
    killed(log + "/NXP_2026_12_08_10_05_03.log", true);
    killed(log + "/NXP_2026_12_08_10_05_04.log", false);
    killed(user + "/p.TVK", true);
    killed(user + "/p.TVK", false);
    // The save of p.TVK clears its own, not another target's.
    const std::string other = KilledSave(user + "/q.TVK");
    MakeOld(other);
    cases.push_back({other, false});

    const char *const userNames[] = {
        "ResDW.backup", "ResDW.Orig12", "ResDW.a1B2c3", "NXP_2026.log",
        "ResDW.Txt.tebrin-a1B2c3",     // no leading dot
        ".ResDW.Txt.tebrin-a1B2c",     // five letters
        ".ResDW.Txt.tebrin-a1B2c3d",   // seven
        ".ResDW.Txt.tebrin-a1B_c3",    // not a letter or digit
        ".ResDW.Txt.Tebrin-a1B2c3",    // not the tag
    };
    for (const std::string &folder : {prog, log}) {
        for (const char *name : userNames) {
            WriteBytes(folder + "/" + name, {'u'});
            MakeOld(folder + "/" + name);
            cases.push_back({folder + "/" + name, false});
        }
        // The exact shape, but a folder and a link: neither is a save's, and the link's target
        // stays too.
        ASSERT_EQ(::mkdir((folder + "/.dir.tebrin-a1B2c3").c_str(), 0700), 0);
        ASSERT_EQ(::symlink((user + "/notes.txt").c_str(), (folder + "/.link.tebrin-a1B2c3").c_str()), 0);
        MakeOld(folder + "/.dir.tebrin-a1B2c3");
        MakeOld(folder + "/.link.tebrin-a1B2c3");
        cases.push_back({folder + "/.dir.tebrin-a1B2c3", false});
        cases.push_back({folder + "/.link.tebrin-a1B2c3", false});
    }

    tebrin::RemoveStaleTemporaries(prog + "/");
    tebrin::RemoveStaleTemporaries(log);
    ASSERT_TRUE(tebrin::SaveWholeFile(user + "/p.TVK", std::string_view("project")).Ok());

    for (const Case &c : cases)
        EXPECT_EQ(ModeOf(c.Path) == 0, c.Gone) << c.Path;
    EXPECT_EQ(ReadBytes(user + "/notes.txt"), std::vector<uint8_t>{'n'});
    EXPECT_EQ(ReadBytes(user + "/p.TVK").size(), 7u);
}

// The core's log without a window is the program's: a line break in a text starts a line and a
// byte that is not UTF-8 becomes U+FFFD, in the lines and in the saved file alike.
TEST_F(WholeFileSaves, TheHeadlessLogSplitsAndMendsLinesAsTheProgramDoes)
{
    THeadlessUi memo;
    memo.MemoAppend("> 10:05:03 first\r\nsecond\xFF");
    memo.MemoAppend("third");
    EXPECT_EQ(memo.MemoLines(), (std::vector<std::string>{"> 10:05:03 first", "second\xEF\xBF\xBD", "third"}));
    EXPECT_EQ(memo.MemoLineCount(), 3);
    const std::string path = Dir.Path("NXP_2026_12_08_10_05_03.log");
    EXPECT_EQ(SaveMemoToFile(memo, path), path);
    EXPECT_EQ(tebrin::test::ReadText(path), "> 10:05:03 first\r\nsecond\xEF\xBF\xBD\r\nthird\r\n");
}

// Two runs that end in the same second, into one log folder (a link): each keeps its log. The
// first takes the plain name, the next ones a number before the extension; a file standing at a
// name, and a link, stay as they are.
TEST_F(WholeFileSaves, ALogNeverReplacesAnother)
{
    const std::string path = Dir.Path("NXP_2026_12_08_10_05_03.log");
    THeadlessUi first, second, third;
    first.MemoAppend("first run");
    second.MemoAppend("second run");
    third.MemoAppend("third run");
    EXPECT_EQ(SaveMemoToFile(first, path), path);
    EXPECT_EQ(SaveMemoToFile(second, path), Dir.Path("NXP_2026_12_08_10_05_03-2.log"));
    ASSERT_EQ(::symlink("elsewhere", Dir.Path("NXP_2026_12_08_10_05_03-3.log").c_str()), 0);
    EXPECT_EQ(SaveMemoToFile(third, path), Dir.Path("NXP_2026_12_08_10_05_03-4.log"));
    const auto files = FolderContents(Dir.Root());
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(tebrin::test::ReadText(path), "first run\r\n");
    EXPECT_EQ(tebrin::test::ReadText(Dir.Path("NXP_2026_12_08_10_05_03-2.log")), "second run\r\n");
    EXPECT_EQ(tebrin::test::ReadText(Dir.Path("NXP_2026_12_08_10_05_03-4.log")), "third run\r\n");
    char target[32] = {};
    EXPECT_EQ(::readlink(Dir.Path("NXP_2026_12_08_10_05_03-3.log").c_str(), target, sizeof target - 1), 9);
    EXPECT_STREQ(target, "elsewhere");

    EXPECT_EQ(LogFileCandidate("/p/Log/NXP_9 Dec 2026_9_13_22 PM.log", 0), "/p/Log/NXP_9 Dec 2026_9_13_22 PM.log");
    EXPECT_EQ(LogFileCandidate("/p/Log/NXP_9 Dec 2026_9_13_22 PM.log", 1), "/p/Log/NXP_9 Dec 2026_9_13_22 PM-2.log");
    EXPECT_EQ(LogFileCandidate("/p.d/log", 2), "/p.d/log-3");
    EXPECT_EQ(LogFileCandidate("/p/a.log", 1000), "");
}

// The name is taken in one step with the file: another program that takes it a moment before
// (after any look at the folder) is not overwritten, also where the system has no rename that
// refuses a taken name and a hard link takes its place.
TEST_F(WholeFileSaves, ANameTakenAtTheLastMomentIsNotReplaced)
{
    static std::string Taken;
    Taken = Dir.Path("RAzURAZ_2026_12_08_09_13_22.log");
    for (const bool noReplaceRename : {true, false}) {
        SCOPED_TRACE(noReplaceRename ? "rename that refuses a taken name" : "hard link");
        for (const auto &[name, bytes] : FolderContents(Dir.Root()))
            ::unlink(Dir.Path(name).c_str());
        CallsRestored restored;
        static int (*Real)(const char *, const char *);
        Real = tebrin::WholeFileCalls().RenameNoReplace;
        static bool Supported;
        Supported = noReplaceRename;
        tebrin::WholeFileCalls().RenameNoReplace = [](const char *from, const char *to) {
            if (Taken == to)
                WriteBytes(Taken, {'o', 't', 'h', 'e', 'r'});   // another run, just now
            if (!Supported) {
                errno = EINVAL;
                return -1;
            }
            return Real(from, to);
        };
        THeadlessUi memo;
        memo.MemoAppend("ours");
        EXPECT_EQ(SaveMemoToFile(memo, Taken), Dir.Path("RAzURAZ_2026_12_08_09_13_22-2.log"));
        EXPECT_EQ(ReadBytes(Taken), (std::vector<uint8_t>{'o', 't', 'h', 'e', 'r'}));
        EXPECT_EQ(tebrin::test::ReadText(Dir.Path("RAzURAZ_2026_12_08_09_13_22-2.log")), "ours\r\n");
        EXPECT_EQ(FolderContents(Dir.Root()).size(), 2u);   // no temporary left
    }
}

} // namespace
