// The build-time checks of the supplied sets, run as the build runs them on sets made here: a
// good set is embedded, numbers are read as the README writes them, checksums are embedded as
// stated (with a warning when the simulated device's rule gives others), and a set of a wrong
// size or a broken table stops with a line that says which.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Result of one tool run: the exit status, or -1 when the tool could not be started or did not
// exit normally, plus its stdout and stderr together.
struct TRun {
    int Status = -1;
    std::string Output;
};

// A tool that waits on a pipe or reads without end is stopped, and the run fails.
TRun RunTool(const std::string &command)
{
    TRun r;
    // 2>&1 folds error text into the captured output, which the tests search for messages. A tool
    // that timeout stops exits with timeout's own status, so any case expecting 0 or 1 then fails.
    FILE *p = ::popen(("timeout 20 " + command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[512];
    // Reads to the end of the stream, so pclose only waits once the tool has closed its output.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        r.Output.append(buf, n);
    const int status = ::pclose(p);
    // A tool ended by a signal gives -1 rather than a status code.
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

Bytes ReadBytes(const fs::path &p)
{
    // A file that cannot be opened yields an empty vector rather than an error; ReadText behaves
    // the same way.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path &p, const Bytes &b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

std::string ReadText(const fs::path &p)
{
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path &p, const std::string &t) { std::ofstream(p) << t; }

class SuppliedSetsCheck : public ::testing::Test {
protected:
    fs::path Dir;

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "tebrin-sets-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the string itself becomes the new folder's
        // path. Each test gets its own folder, which TearDown removes with everything in it.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
    }
    void TearDown() override { fs::remove_all(Dir); }

    // A good firmware set in its own folder, with checksums 0x1357 and 0xBEEF.
    fs::path GoodFirmwareSet(const std::string &name)
    {
        const fs::path set = Dir / name;
        // The generator writes the set folder and, beside it, name.plain, the plain image that the
        // embedded plain array is later compared against.
        const TRun r = RunTool(std::string(GEN_FIRMWARE) + " " + set.string() + " " + (Dir / (name + ".plain")).string() +
                           " 0x1234 0x1357 0xBEEF");
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void. A failed generation prints its output, and later steps then fail on the missing
        // files.
        EXPECT_EQ(r.Status, 0) << r.Output;
        return set;
    }

    TRun EmbedFirmware(const fs::path &set)
    {
        return RunTool(std::string(EMBED_FW_SET) + " " + set.string() + " " + (Dir / "store.cpp").string() + " " +
                   (Dir / "plain.cpp").string() + " supplied");
    }

    // A set of these two files, embedded into a store.cpp made afresh.
    TRun EmbedFiles(const Bytes &image, const std::string &text)
    {
        const fs::path set = Dir / "set";
        // The same set folder serves every call, and both files are rewritten each time, so each
        // case sees only its own image and text.
        fs::create_directories(set);
        WriteBytes(set / "FwImage.bin", image);
        WriteText(set / "FwSet.txt", text);
        // The old store.cpp is removed first, so its presence afterwards can only mean this run
        // wrote it.
        fs::remove(Dir / "store.cpp");
        return EmbedFirmware(set);
    }
};

TEST_F(SuppliedSetsCheck, AGoodFirmwareSetIsEmbedded)
{
    const fs::path set = GoodFirmwareSet("good");
    const TRun r = EmbedFirmware(set);
    ASSERT_EQ(r.Status, 0) << r.Output;
    const std::string store = ReadText(Dir / "store.cpp");
    // The store must mark the set as real and carry both checksums the generator was given.
    EXPECT_NE(store.find("const bool FwSetIsPlaceholder = false;"), std::string::npos);
    EXPECT_NE(store.find("const uint16_t FwImageCheckSum1 = 0x1357;"), std::string::npos);
    EXPECT_NE(store.find("const uint16_t FwImageCheckSum2 = 0xBEEF;"), std::string::npos);
    // The plain image embedded for the simulated device is the one the set's maker wrote.
    const Bytes plain = ReadBytes(Dir / "good.plain");
    const std::string plainCpp = ReadText(Dir / "plain.cpp");
    char first[32];
    // The first three bytes of name.plain, written as the generated array writes them, must appear
    // in plain.cpp.
    std::snprintf(first, sizeof first, "0x%02X, 0x%02X, 0x%02X,", plain[0], plain[1], plain[2]);
    EXPECT_NE(plainCpp.find(first), std::string::npos);
}

TEST_F(SuppliedSetsCheck, AFaultyFirmwareSetStopsWithWhatIsWrong)
{
    const fs::path good = GoodFirmwareSet("good");
    const Bytes image = ReadBytes(good / "FwImage.bin");
    const std::string text = ReadText(good / "FwSet.txt");
    // A firmware image is 36864 bytes; each faulty case below differs from this good set in one
    // respect only.
    ASSERT_EQ(image.size(), 36864u);
    ASSERT_NE(text.find("checksum1 = 0x1357"), std::string::npos);

    // Replaces only the first occurrence. A missing pattern fails the test and returns the text
    // unchanged, so that case would then run on the good text.
    const auto replaced = [&text](const std::string &from, const std::string &to) {
        std::string t = text;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    Bytes shorter(image.begin(), image.end() - 1);
    // Entry 0 of the key table, taken as the four characters after "key-table = "; replacing that
    // prefix plus these characters changes entry 0 and nothing else.
    const std::string firstKey = text.substr(text.find("key-table = ") + 12, 4);
    // Every case must exit 1, name its fault in the output and leave no store.cpp. Dropping entry
    // 0 leaves 319 of the 320 entries, "0o17" is refused since only 0x marks another base than
    // ten, and the decimal case sits on the set file's fifth line.
    const struct {
        const char *name;
        Bytes image;
        std::string text;
        const char *says;
    } cases[] = {
        {"short image", shorter, text, "FwImage.bin holds 36863 bytes; a firmware image holds 36864"},
        {"long image", Bytes(36865, 0), text, "FwImage.bin holds 36865 bytes; a firmware image holds 36864"},
        {"entry not a byte", image, replaced("key-table = " + firstKey, "key-table = 0x100"),
         "key-table entry 0 \"0x100\" is not a byte"},
        {"hex without digits", image, replaced("key-table = " + firstKey, "key-table = 0x"),
         "key-table entry 0 \"0x\" is not a byte"},
        {"octal-looking digits", image, replaced("key-table = " + firstKey, "key-table = 0o17"),
         "key-table entry 0 \"0o17\" is not a byte"},
        {"decimal with a letter", image, replaced("checksum1 = 0x1357", "checksum1 = 4951a"),
         "line 5: checksum1 is not a 16-bit value"},
        {"UTF-16 text", image, "\xFF\xFE" + text, "FwSet.txt starts with a UTF-16 byte-order mark"},
        {"entry missing", image, replaced("key-table = " + firstKey, "key-table ="),
         "key-table has 319 entries; a key table has 320"},
        {"constant missing", image, replaced("key-odd", "# key-odd"), "key-odd is missing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TRun r = EmbedFiles(c.image, c.text);
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Output.find(c.says), std::string::npos) << r.Output;
        EXPECT_FALSE(fs::exists(Dir / "store.cpp"));
    }
}

// The bytes of an embedded store's array, in order: the key table, then the image.
std::vector<unsigned> StoreBytes(const std::string &store)
{
    std::vector<unsigned> bytes;
    // With no array in the text, an empty list comes back.
    const size_t at = store.find("FwKeyTableAndImage[");
    if (at == std::string::npos)
        return bytes;
    // Scanning starts at the array's opening brace, so the size in the declaration is skipped;
    // only upper-case two-digit bytes followed by a comma are collected.
    const std::string body = store.substr(store.find('{', at));
    const std::regex hex("0x([0-9A-F]{2}),");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), hex); it != std::sregex_iterator(); ++it)
        bytes.push_back(unsigned(std::stoul((*it)[1].str(), nullptr, 16)));
    return bytes;
}

// The set file with its key-table entries written out anew, one line of 16 each.
std::string WithKeyTable(const std::string &text, const std::vector<std::string> &entries)
{
    std::string out;
    std::istringstream in(text);
    // Every old key-table line is dropped first, whatever its layout, so the new lines replace the
    // table rather than adding entries to it.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("key-table", 0) != 0)
            out += line + "\n";
    for (size_t i = 0; i < entries.size(); ++i)
        out += (i % 16 ? " " : "key-table =") + std::string(i % 16 ? "" : " ") + entries[i] + (i % 16 == 15 ? "\n" : "");
    return out;
}

// Numbers as the README gives them: hex after 0x, else decimal, leading zeros included; a UTF-8
// byte-order mark before the first line is no part of it.
TEST_F(SuppliedSetsCheck, SetFileNumbersAreReadAsWritten)
{
    const fs::path good = GoodFirmwareSet("good");
    const Bytes image = ReadBytes(good / "FwImage.bin");
    const std::string text = ReadText(good / "FwSet.txt");
    std::smatch m;
    // The generator writes key-odd as two upper-case hex digits after 0x; its value is reused
    // below in a decimal spelling.
    ASSERT_TRUE(std::regex_search(text, m, std::regex("key-odd = 0x([0-9A-F]{2})")));
    const unsigned keyOdd = unsigned(std::stoul(m[1].str(), nullptr, 16));
    std::vector<std::string> entries;
    {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("key-table =", 0) == 0) {
                std::istringstream words(line.substr(11));
                for (std::string w; words >> w;)
                    entries.push_back(w);
            }
    }
    ASSERT_EQ(entries.size(), 320u);
    char leading[16];
    std::snprintf(leading, sizeof leading, "0%03u", keyOdd);   // 0x3C as "0060", not octal
    // A copy of the entries with entry 300 rewritten, so one case can check how a decimal with a
    // leading zero is read.
    std::vector<std::string> unusedEntry = entries;
    unusedEntry[300] = "010";                                   // ten, not eight
    std::string withLeading = std::regex_replace(text, std::regex("key-odd = 0x[0-9A-F]{2}"),
                                                 std::string("key-odd = ") + leading);
    // 04951 is 0x1357 written in decimal with a leading zero, so a correct reading leaves
    // checksum1 unchanged and draws no warning.
    withLeading = std::regex_replace(withLeading, std::regex("checksum1 = 0x1357"), "checksum1 = 04951");
    // Each case gives the value expected at byte 300 of the embedded array: 10 where entry 300 was
    // rewritten, and otherwise the original entry read as hex.
    const struct {
        const char *name;
        std::string text;
        unsigned entry300;
    } cases[] = {
        {"decimals with leading zeros", WithKeyTable(withLeading, unusedEntry), 10},
        {"upper-case hex prefix", std::regex_replace(text, std::regex("0x"), "0X"),
         unsigned(std::stoul(entries[300], nullptr, 16))},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + text, unsigned(std::stoul(entries[300], nullptr, 16))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TRun r = EmbedFiles(image, c.text);
        ASSERT_EQ(r.Status, 0) << r.Output;
        EXPECT_EQ(r.Output.find("warning"), std::string::npos) << r.Output;   // the same set, read right
        const std::string store = ReadText(Dir / "store.cpp");
        char odd[48];
        std::snprintf(odd, sizeof odd, "const uint8_t FwKeyOdd = 0x%02X;", keyOdd);
        EXPECT_NE(store.find(odd), std::string::npos) << odd;
        EXPECT_NE(store.find("const uint16_t FwImageCheckSum1 = 0x1357;"), std::string::npos);
        const std::vector<unsigned> bytes = StoreBytes(store);
        // The array holds the 320 key-table bytes followed by the 36864 image bytes, so index 300
        // is key-table entry 300.
        ASSERT_EQ(bytes.size(), 320u + 36864u);
        EXPECT_EQ(bytes[300], c.entry300);
    }
}

// The stated checksums are what the device reports, by whatever rule it has: a set whose stated
// values the simulated device's rule does not give is embedded as stated, with a warning that
// names both.
TEST_F(SuppliedSetsCheck, StatedChecksumsOfAnotherRuleAreWarnedAndEmbedded)
{
    const fs::path good = GoodFirmwareSet("good");
    const Bytes image = ReadBytes(good / "FwImage.bin");
    const std::string text = ReadText(good / "FwSet.txt");
    Bytes flipped = image;
    flipped[5000] ^= 0x01;   // one bit of word 2500: the rule's sums move by 1 and by 2501 (0x9C5)
    // In the image-bit case only a prefix of the checksum1 warning is checked: the flipped low bit
    // moves the plain word sum by one, up or down, giving 0x1356 or 0x1358, and both begin with
    // 0x135.
    const struct {
        const char *name;
        Bytes image;
        std::string text;
        std::vector<std::string> warnings;
        const char *sum1, *sum2;
    } cases[] = {
        {"checksum 1", image, std::regex_replace(text, std::regex("checksum1 = 0x1357"), "checksum1 = 0x1358"),
         {"warning: checksum1: FwSet.txt states 0x1358, the simulated device's rule (sum of the image's words) gives "
          "0x1357; 0x1358 is embedded, and the device's own report decides at \"Verify Firmware\""},
         "0x1358", "0xBEEF"},
        {"checksum 2", image, std::regex_replace(text, std::regex("checksum2 = 0xBEEF"), "checksum2 = 0xBEEE"),
         {"warning: checksum2: FwSet.txt states 0xBEEE, the simulated device's rule (weighted sum of the image's "
          "words) gives 0xBEEF"},
         "0x1357", "0xBEEE"},
        {"image bit", flipped, text,
         {"checksum1: FwSet.txt states 0x1357, the simulated device's rule (sum of the image's words) gives 0x135",
          "checksum2: FwSet.txt states 0xBEEF, the simulated device's rule (weighted sum of the image's words) gives"},
         "0x1357", "0xBEEF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TRun r = EmbedFiles(c.image, c.text);
        // A checksum mismatch must still exit 0; the warning exists only as text in the output.
        ASSERT_EQ(r.Status, 0) << r.Output;
        for (const std::string &w : c.warnings)
            EXPECT_NE(r.Output.find(w), std::string::npos) << r.Output;
        const std::string store = ReadText(Dir / "store.cpp");
        // The store carries the checksums exactly as the set file states them, not the values the
        // rule computes.
        EXPECT_NE(store.find(std::string("const uint16_t FwImageCheckSum1 = ") + c.sum1 + ";"), std::string::npos);
        EXPECT_NE(store.find(std::string("const uint16_t FwImageCheckSum2 = ") + c.sum2 + ";"), std::string::npos);
    }
}

// Files of a set are sized before they are read: one that is no file (a pipe with no writer) or
// far larger than any set stops the build with what is wrong instead of waiting or reading on.
TEST_F(SuppliedSetsCheck, SetFilesThatAreNoFilesOrTooLargeStopTheBuild)
{
    const fs::path good = GoodFirmwareSet("good");
    const fs::path drivers = Dir / "drivers";
    fs::create_directories(drivers);
    // Builds a driver-table set in the drivers folder, for the driver-table case to copy from.
    ASSERT_EQ(RunTool(std::string(EMBED_LPC55) + " --make " + drivers.string() + " 7").Status, 0);
    const struct {
        const char *name;
        fs::path file;
        bool pipe;   // else a set file padded with comments past any set's size
        bool driverTables;
        const char *says;
    } cases[] = {
        {"image a pipe", "FwImage.bin", true, false, "FwImage.bin is not a regular file"},
        {"set file oversized", "FwSet.txt", false, false, "FwSet.txt holds 71"},
        {"driver table a pipe", "Lpc551xDriver.bin", true, true, "Lpc551xDriver.bin is not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path set = Dir / "odd";
        // The folder is rebuilt from a good set for each case, so only the one named file differs
        // from a set that would be accepted.
        fs::remove_all(set);
        fs::copy(c.driverTables ? drivers : good, set);
        const fs::path file = set / c.file;
        if (c.pipe) {
            fs::remove(file);
            // A plain read of a named pipe with no writer would block. The tool has to notice the
            // pipe is not a regular file and exit 1, rather than run into the 20-second timeout.
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            // 70000 comment characters added to the good text make a file whose size begins with
            // 71, the figure the expected message quotes.
            WriteText(file, ReadText(file) + std::string(70'000, '#') + "\n");
        }
        fs::remove(Dir / "out.cpp");
        // The driver case runs the driver-table tool and the others run the firmware-set tool.
        // Both write out.cpp, which must not exist after a refusal.
        const TRun r = c.driverTables ? RunTool(std::string(EMBED_LPC55) + " " + set.string() + " " + (Dir / "out.cpp").string())
                                      : RunTool(std::string(EMBED_FW_SET) + " " + set.string() + " " + (Dir / "out.cpp").string() +
                                                " " + (Dir / "plain.cpp").string() + " supplied");
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Output.find(c.says), std::string::npos) << r.Output;
        EXPECT_FALSE(fs::exists(Dir / "out.cpp"));
    }
}

// The two tables in the layout the programmer expects, with words of their own.
Bytes Table(size_t bytes, uint16_t offB, uint16_t lenA, uint16_t lenB, uint8_t salt)
{
    // Fills the table with a byte pattern shifted by salt, so the two tables differ, then writes
    // little-endian words: 4 at byte 0, offB at byte 2, lenA at byte 4 and lenB at byte offB.
    Bytes t(bytes);
    for (size_t i = 0; i < bytes; ++i)
        t[i] = uint8_t(i * 7 + salt);
    const auto put = [&t](size_t at, uint16_t v) {
        t[at] = uint8_t(v);
        t[at + 1] = uint8_t(v >> 8);
    };
    put(0, 4);
    put(2, offB);
    put(4, lenA);
    put(offB, lenB);
    return t;
}

TEST_F(SuppliedSetsCheck, DriverTablesAreEmbeddedWordForWordOrStopWithWhatIsWrong)
{
    // In both tables offB is 4 plus lenA, 692 = 4 + 688 and 804 = 4 + 800, which is the offset
    // that the refusal message below calls expected.
    const Bytes t1 = Table(1348, 692, 688, 640, 1), t2 = Table(1732, 804, 800, 928, 2);
    const fs::path set = Dir / "drivers";
    fs::create_directories(set);
    const auto embed = [&](const Bytes &a, const Bytes &b) {
        WriteBytes(set / "Lpc551xDriver.bin", a);
        WriteBytes(set / "Lpc552xDriver.bin", b);
        fs::remove(Dir / "tables.cpp");
        return RunTool(std::string(EMBED_LPC55) + " " + set.string() + " " + (Dir / "tables.cpp").string());
    };

    TRun r = embed(t1, t2);
    ASSERT_EQ(r.Status, 0) << r.Output;
    const std::string cpp = ReadText(Dir / "tables.cpp");
    EXPECT_NE(cpp.find("const bool Lpc55DriverTablesSupplied = true;"), std::string::npos);
    // Each embedded table is read back as four-digit hex words up to its closing braces, and must
    // match the file's little-endian words one for one: bytes 0x24, 0x03 give word 0x0324.
    for (const auto &[name, table] : {std::pair{"Lpc551xDriver = {{", t1}, std::pair{"Lpc552xDriver = {{", t2}}) {
        SCOPED_TRACE(name);
        const size_t at = cpp.find(name);
        ASSERT_NE(at, std::string::npos);
        const std::string body = cpp.substr(at, cpp.find("}}", at) - at);
        std::vector<uint16_t> words;
        const std::regex hex("0x([0-9A-F]{4})");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), hex); it != std::sregex_iterator(); ++it)
            words.push_back(uint16_t(std::stoul((*it)[1].str(), nullptr, 16)));
        ASSERT_EQ(words.size(), table.size() / 2);
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(words[i], table[2 * i] | table[2 * i + 1] << 8) << i;
    }

    // Lowering byte 2 from 0x24 to 0x20 turns word 1 from 0x0324 into 0x0320.
    Bytes badB = t2;
    badB[2] = 0x20;   // word 1: 800
    Bytes badLenB = t1;
    // Byte 692 is the low byte of lenB, 640 or 0x0280; writing 0x7F there gives 0x027F, which is
    // 639.
    badLenB[692] = 0x7F;
    // Every faulty pair must exit 1, name the file and the word at fault, and leave no tables.cpp.
    // The size case drops the last two bytes of the first table.
    const struct {
        const char *name;
        Bytes a, b;
        const char *says;
    } cases[] = {
        {"size", Bytes(t1.begin(), t1.end() - 2), t2, "Lpc551xDriver.bin holds 1346 bytes; the table holds 1348"},
        {"offset of B", t1, badB, "Lpc552xDriver.bin: word 1 (offset of sub-block B) is 800, expected 804"},
        {"length of B", badLenB, t2, "Lpc551xDriver.bin: the length word of sub-block B is 639, expected 640"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        r = embed(c.a, c.b);
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Output.find(c.says), std::string::npos) << r.Output;
        EXPECT_FALSE(fs::exists(Dir / "tables.cpp"));
    }
}

} // namespace
