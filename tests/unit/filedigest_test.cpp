/*
 * Tests GetFileMD5, which hashes a file's contents into a caller's buffer as hex text and returns
 * 0 or an error number, and LoadFileMd5, which fills the shared Md5Text buffer. Each test writes
 * fixture files into a TempDir. It then checks the digest against fixed vectors or against the
 * md5sum tool, checks that exactly 32 characters are written, and checks the printed error text
 * and return code for a missing file, a directory, a FIFO and a device.
 */
#include "digest/filedigest.h"

#include "support/file_fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace tebrin::test;

namespace {

// Zeroes a 64-byte buffer first, because GetFileMD5 writes no terminator after the 32 digits (see
// the 32-character test); without this the returned string would run into garbage. The return code
// is passed back only when rc is given.
std::string Digest(const std::string &path, int *rc = nullptr)
{
    char text[64];
    std::memset(text, 0, sizeof text);
    const int r = GetFileMD5(path.c_str(), text);
    if (rc)
        *rc = r;
    return text;
}

TEST(FileDigest, KnownVectors)
{
    TempDir tmp;
    const struct {
        const char *content;
        const char *md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases) {
        // Rewrites the same file for each case, so each digest reflects only that case's content;
        // the first case checks a zero-length file.
        WriteText(tmp.Path("v.txt"), c.content);
        int rc = -1;
        EXPECT_EQ(Digest(tmp.Path("v.txt"), &rc), c.md5) << '"' << c.content << '"';
        EXPECT_EQ(rc, 0);
    }
}

TEST(FileDigest, MatchesMd5sumAcrossReadSizes)
{
    if (!ToolAvailable("md5sum"))
        GTEST_SKIP() << "md5sum not installed";
    TempDir tmp;
    // Sizes sit one below, at and one above 1024 bytes, plus one past 3 MiB. Each size is also its
    // own random seed, so every file differs.
    for (size_t n : {size_t(1023), size_t(1024), size_t(1025), size_t(3 * 1024 * 1024 + 7)}) {
        const std::string p = tmp.Path("r" + std::to_string(n) + ".bin");
        WriteBytes(p, RandomBytes(n, static_cast<uint32_t>(n)));
        // md5sum prints the 32 hex digits first, so the first 32 characters are the digest; the
        // path is single-quoted for the shell.
        const std::string expected = CommandOutput("md5sum '" + p + "'").substr(0, 32);
        EXPECT_EQ(Digest(p), expected) << n;
    }
}

TEST(FileDigest, ExactlyThirtyTwoLowerCaseDigitsAndNothingMore)
{
    TempDir tmp;
    WriteText(tmp.Path("x"), "abc");
    char buf[40];
    // Filling with '#' makes any byte written past the 32nd digit show at buf[32].
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(GetFileMD5(tmp.Path("x").c_str(), buf), 0);
    EXPECT_EQ(std::string(buf, 32), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(buf[32], '#');
}

TEST(FileDigest, MissingFileGivesTwoAndLeavesTheBuffer)
{
    TempDir tmp;
    const std::string p = tmp.Path("missing.hex");
    char buf[64];
    std::memset(buf, 0, sizeof buf);
    // Stdout is captured because the failure is reported by printing the path and the error
    // number, and that text is compared below.
    testing::internal::CaptureStdout();
    const int rc = GetFileMD5(p.c_str(), buf);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 2);
    // buf[0] still being 0 shows that nothing was written on failure.
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(out, "Error opening file " + p + "\nError: 2\n");

    // Paths that are no regular file are refused before anything is read; a FIFO without a
    // writer would otherwise block the caller for good.
    const std::string fifo = tmp.Path("pipe.hex");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        int code;
    } refused[] = {{tmp.Root(), EISDIR}, {fifo, EINVAL}, {"/dev/null", EINVAL}};
    for (const auto &r : refused) {
        std::memset(buf, 0, sizeof buf);
        testing::internal::CaptureStdout();
        const int rc2 = GetFileMD5(r.path.c_str(), buf);
        const std::string out2 = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc2, r.code) << r.path;
        EXPECT_EQ(buf[0], 0);
        EXPECT_EQ(out2, "Error opening file " + r.path + "\nError: " + std::to_string(r.code) + "\n");
    }
}

} // namespace

#include "data/file_md5.h"
#include "state/defin_zeq.h"

namespace {

TEST(FileDigest, LoadFileMd5KeepsUpperCaseText)
{
    TempDir tmp;
    WriteText(tmp.Path("x"), "abc");
    // Prefilling with 'z' means the STREQ and the zero at index 63 show that LoadFileMd5 ends the
    // text after 32 characters and also clears the last byte.
    std::memset(Md5Text, 'z', sizeof Md5Text);
    EXPECT_EQ(tebrin::LoadFileMd5(tmp.Path("x")), 0);
    EXPECT_STREQ(Md5Text, "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Md5Text[63], 0);
    testing::internal::CaptureStdout();
    // A missing file returns 2 and empties Md5Text; its printed error is captured only to keep it
    // off the test output.
    EXPECT_EQ(tebrin::LoadFileMd5(tmp.Path("none")), 2);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(Md5Text, "");
}

} // namespace
