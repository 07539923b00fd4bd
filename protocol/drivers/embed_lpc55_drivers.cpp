// Checks the two LPC55xxx flash-driver tables and writes them as a C++ source for the protocol
// library. Run at build time; any fault stops the build with a line that says what is wrong.
//
//   embed_lpc55_drivers <folder> <out.cpp>      the supplied tables
//   embed_lpc55_drivers --placeholder <out.cpp> tables without driver code
//   embed_lpc55_drivers --make <folder> <seed>  writes made-up tables in the supplied form (tests)
//
// The folder holds Lpc551xDriver.bin (1348 bytes) and Lpc552xDriver.bin (1732 bytes): the tables
// as the programmer gets them, 16-bit words little-endian. Word 0 is the byte offset of sub-block
// A (4), word 1 that of sub-block B; each sub-block starts with a word holding its own length in
// bytes:
//   LPC551x: A at 4, 688 bytes; B at 692, 640 bytes; 16 bytes after B.
//   LPC552x: A at 4, 800 bytes; B at 804, 928 bytes, the end of the table.
#include "base/whole_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct TLayout {
    const char *Name;
    const char *File;
    unsigned Bytes, OffB, LenA, LenB;
    unsigned Salt;   // of the placeholder filler
};

constexpr TLayout Layouts[] = {
    {"Lpc551xDriver", "Lpc551xDriver.bin", 1348, 692, 688, 640, 0x00},
    {"Lpc552xDriver", "Lpc552xDriver.bin", 1732, 804, 800, 928, 0x80},
};

std::string Folder;

[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "LPC55xxx driver tables %s: %s\n", Folder.c_str(), what.c_str());
    std::exit(1);
}

std::vector<uint16_t> ReadTable(const TLayout &t)
{
    // The size is known before a byte is read: a folder, a device or a pipe named like a table
    // would never end or never come.
    const std::filesystem::path path = Folder + "/" + t.File;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        Fail(std::string(t.File) + (std::filesystem::exists(path, ec) ? " is not a regular file" : " cannot be read"));
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec)
        Fail(std::string(t.File) + " cannot be read");
    if (size != t.Bytes)
        Fail(std::string(t.File) + " holds " + std::to_string(size) + " bytes; the table holds " +
             std::to_string(t.Bytes));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(t.Bytes);
    if (!in || !in.read(reinterpret_cast<char *>(bytes.data()), t.Bytes) || in.peek() != EOF)
        Fail(std::string(t.File) + " cannot be read whole");
    std::vector<uint16_t> words(t.Bytes / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    const struct {
        const char *what;
        unsigned word, expected;
    } checks[] = {
        {"word 0 (offset of sub-block A)", 0, 4},
        {"word 1 (offset of sub-block B)", 1, t.OffB},
        {"the length word of sub-block A", 2, t.LenA},
        {"the length word of sub-block B", t.OffB / 2, t.LenB},
    };
    for (const auto &c : checks)
        if (words[c.word] != c.expected)
            Fail(std::string(t.File) + ": " + c.what + " is " + std::to_string(words[c.word]) + ", expected " +
                 std::to_string(c.expected));
    return words;
}

// Outside the layout words: Thumb BKPT instructions (0xBExx), so a target that runs them stops.
std::vector<uint16_t> Placeholder(const TLayout &t)
{
    std::vector<uint16_t> words(t.Bytes / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint16_t(0xBE00 | ((i + t.Salt) & 0xFF));
    words[0] = 4;
    words[1] = uint16_t(t.OffB);
    words[2] = uint16_t(t.LenA);
    words[t.OffB / 2] = uint16_t(t.LenB);
    return words;
}

// Made-up words in the layout, for tests that build with tables of their own.
std::vector<uint16_t> MadeUp(const TLayout &t, uint32_t seed)
{
    std::vector<uint16_t> words = Placeholder(t);
    for (size_t i = 0; i < words.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        if (i > 2 && i != t.OffB / 2)
            words[i] = uint16_t(seed >> 8);
    }
    return words;
}

void WriteWhole(const std::string &out, const std::string &text)
{
    if (!tebrin::SaveWholeFile(out, text).Ok())
        Fail("cannot write " + out);
}

std::string Array(const TLayout &t, const std::vector<uint16_t> &words)
{
    std::string s = std::string("constinit const std::array<uint16_t, ") + std::to_string(words.size()) + "> " +
                    t.Name + " = {{\n";
    char b[16];
    for (size_t i = 0; i < words.size(); ++i) {
        std::snprintf(b, sizeof b, "0x%04X,", words[i]);
        s += (i % 12 ? " " : "    ") + std::string(b) + (i % 12 == 11 ? "\n" : "");
    }
    if (words.size() % 12)
        s += "\n";
    return s + "}};\n\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--make") {
        Folder = argv[2];
        for (const TLayout &t : Layouts) {
            std::string bytes;
            for (uint16_t w : MadeUp(t, uint32_t(std::strtoul(argv[3], nullptr, 0)) + t.Salt)) {
                bytes += char(w & 0xFF);
                bytes += char(w >> 8);
            }
            WriteWhole(Folder + "/" + t.File, bytes);
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: embed_lpc55_drivers <folder>|--placeholder <out.cpp>\n"
                             "       embed_lpc55_drivers --make <folder> <seed>\n");
        return 2;
    }
    const bool placeholder = std::string(argv[1]) == "--placeholder";
    Folder = argv[1];
    std::string text = std::string("// Generated by embed_lpc55_drivers: the LPC55xxx flash-driver tables") +
                       (placeholder ? " (placeholder, no driver code).\n" : " of " + Folder + ".\n") +
                       "#include \"protocol/lpc55_driver_tables.h\"\n\n" +
                       "const bool Lpc55DriverTablesSupplied = " + (placeholder ? "false" : "true") + ";\n\n";
    for (const TLayout &t : Layouts)
        text += Array(t, placeholder ? Placeholder(t) : ReadTable(t));

    WriteWhole(argv[2], text);
    return 0;
}
