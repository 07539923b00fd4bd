// Checks a programmer firmware set and writes it as C++ sources for the upgrader. Run at build
// time; any fault stops the build with a line that says what is wrong.
//
//   embed_fw_set <set folder> <store.cpp> <plain.cpp> supplied|placeholder
//
// The set folder holds:
//   FwImage.bin  the image as stored (scrambled), exactly 36864 bytes: 18 blocks of 2048;
//   FwSet.txt    lines "name = value" (hex 0x.. or decimal, a decimal's leading zeros
//                included; '#' starts a comment; a UTF-8 byte-order mark at the start is skipped):
//                  key-common, key-even, key-odd   the payload's three one-byte constants
//                  checksum1, checksum2            what the device reports for the image
//                  key-table                       key table bytes, on as many lines as wanted;
//                                                  320 in all, in order
//
// Sizes and the key rule are those of base/firmware_layout.h. The stated checksums are embedded
// as they are: what a device's checksums cover is its own affair, and its report is checked at
// "Verify Firmware". Where the simulated device's rule (FwWordSums) gives other values over the
// unscrambled image, a warning names both: a set meant for the simulated device would then be
// faulty.
#include "base/firmware_layout.h"
#include "base/whole_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tebrin::fw;

// A set file is a few kilobytes; anything far larger is not one.
constexpr uintmax_t SetFileMaxBytes = 64 * 1024;

std::string SetDir;

[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "firmware set %s: %s\n", SetDir.c_str(), what.c_str());
    std::exit(1);
}

std::string Hex(unsigned v, int digits)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%0*X", digits, v);
    return b;
}

// A number of the set file: hex after 0x (or 0X), else decimal, whose leading zeros are only
// zeros (never octal); -1 when the text is not one or passes 0xFFFFFF.
long Number(const std::string &t)
{
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const size_t from = hex ? 2 : 0;
    if (t.size() <= from)
        return -1;
    long v = 0;
    for (size_t i = from; i < t.size(); ++i) {
        const char c = t[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        v = v * (hex ? 16 : 10) + digit;
        if (v > 0xFFFFFF)
            return -1;
    }
    return v;
}

std::string Trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

struct TSet {
    std::vector<uint8_t> Image;
    std::vector<uint8_t> Keys;
    uint8_t Common = 0, Even = 0, Odd = 0;
    uint16_t CheckSum1 = 0, CheckSum2 = 0;
};

// The size of a file of the set, known before a byte of it is read: a folder, a device or a pipe
// named like one would never end or never come.
uintmax_t SizeOf(const std::string &name)
{
    std::error_code ec;
    const std::filesystem::path path = SetDir + "/" + name;
    if (!std::filesystem::is_regular_file(path, ec))
        Fail(name + (std::filesystem::exists(path, ec) ? " is not a regular file" : " cannot be read"));
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec)
        Fail(name + " cannot be read");
    return size;
}

TSet ReadSet()
{
    TSet set;
    const uintmax_t imageSize = SizeOf("FwImage.bin");
    if (imageSize != uintmax_t(FwImageSize))
        Fail("FwImage.bin holds " + std::to_string(imageSize) + " bytes; a firmware image holds " +
             std::to_string(FwImageSize));
    std::ifstream img(SetDir + "/FwImage.bin", std::ios::binary);
    set.Image.resize(FwImageSize);
    if (!img || !img.read(reinterpret_cast<char *>(set.Image.data()), FwImageSize) || img.peek() != EOF)
        Fail("FwImage.bin cannot be read whole");

    const uintmax_t textSize = SizeOf("FwSet.txt");
    if (textSize > SetFileMaxBytes)
        Fail("FwSet.txt holds " + std::to_string(textSize) + " bytes; a set file holds at most " +
             std::to_string(SetFileMaxBytes));
    std::ifstream txt(SetDir + "/FwSet.txt");
    if (!txt)
        Fail("FwSet.txt cannot be read");
    std::map<std::string, long> values;
    std::string line;
    for (int no = 1; std::getline(txt, line); ++no) {
        // Editors that save "UTF-8 with BOM" put one before the first name; other text
        // encodings are named rather than read as garbled names.
        if (no == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        else if (no == 1 && (line.rfind("\xFF\xFE", 0) == 0 || line.rfind("\xFE\xFF", 0) == 0))
            Fail("FwSet.txt starts with a UTF-16 byte-order mark; write it as ASCII or UTF-8 text");
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            Fail("FwSet.txt line " + std::to_string(no) + ": no \"name = value\"");
        const std::string name = Trim(line.substr(0, eq));
        std::istringstream rest(line.substr(eq + 1));
        if (name == "key-table") {
            for (std::string t; rest >> t;) {
                const long v = Number(t);
                if (v < 0 || v > 0xFF)
                    Fail("FwSet.txt line " + std::to_string(no) + ": key-table entry " +
                         std::to_string(set.Keys.size()) + " \"" + t + "\" is not a byte");
                set.Keys.push_back(uint8_t(v));
            }
            continue;
        }
        const long max = name.rfind("checksum", 0) == 0 ? 0xFFFF : 0xFF;
        if (name != "key-common" && name != "key-even" && name != "key-odd" && name != "checksum1" &&
            name != "checksum2")
            Fail("FwSet.txt line " + std::to_string(no) + ": unknown name \"" + name + "\"");
        if (values.count(name))
            Fail("FwSet.txt line " + std::to_string(no) + ": " + name + " given twice");
        const long v = Number(Trim(line.substr(eq + 1)));
        if (v < 0 || v > max)
            Fail("FwSet.txt line " + std::to_string(no) + ": " + name + " is not a " +
                 (max == 0xFF ? "byte" : "16-bit value"));
        values[name] = v;
    }
    for (const char *name : {"key-common", "key-even", "key-odd", "checksum1", "checksum2"})
        if (!values.count(name))
            Fail(std::string("FwSet.txt: ") + name + " is missing");
    if (set.Keys.size() != size_t(FwKeyTableSize))
        Fail("FwSet.txt: key-table has " + std::to_string(set.Keys.size()) + " entries; a key table has " +
             std::to_string(FwKeyTableSize));
    set.Common = uint8_t(values["key-common"]);
    set.Even = uint8_t(values["key-even"]);
    set.Odd = uint8_t(values["key-odd"]);
    set.CheckSum1 = uint16_t(values["checksum1"]);
    set.CheckSum2 = uint16_t(values["checksum2"]);
    return set;
}

// The image as the device holds it once every block was written.
std::vector<uint8_t> Plain(const TSet &set)
{
    std::vector<uint8_t> plain(set.Image);
    for (int n = 0; n < FwBlockTotal; ++n) {
        const TFwKeyBytes keys = FwBlockKeyBytes(set.Keys, set.Common, set.Even, set.Odd, n);
        for (int k = 0; k < FwBlockSize; ++k)
            plain[n * FwBlockSize + k] ^= FwKeyByteAt(keys, k);
    }
    return plain;
}

// The stated checksums stand; a difference from the simulated device's rule is said, not fatal.
void WarnOnOtherSums(const TSet &set, const std::vector<uint8_t> &plain)
{
    const TFwWordSums rule = FwWordSums(plain);
    const struct {
        const char *name;
        uint16_t stated, given;
        const char *rule;
    } sums[] = {
        {"checksum1", set.CheckSum1, rule.CheckSum1, "sum of the image's words"},
        {"checksum2", set.CheckSum2, rule.CheckSum2, "weighted sum of the image's words"},
    };
    for (const auto &c : sums)
        if (c.stated != c.given)
            std::fprintf(stderr,
                         "firmware set %s: warning: %s: FwSet.txt states %s, the simulated device's rule (%s) gives "
                         "%s; %s is embedded, and the device's own report decides at \"Verify Firmware\"\n",
                         SetDir.c_str(), c.name, Hex(c.stated, 4).c_str(), c.rule, Hex(c.given, 4).c_str(),
                         Hex(c.stated, 4).c_str());
}

std::string Array(const std::string &decl, const std::vector<uint8_t> &data)
{
    std::string s = decl + " = {\n";
    char b[8];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(b, sizeof b, "0x%02X,", data[i]);
        s += (i % 16 ? " " : "    ") + std::string(b) + (i % 16 == 15 ? "\n" : "");
    }
    if (data.size() % 16)
        s += "\n";
    return s + "};\n";
}

// A file renamed into place only when every byte was written, so a failed run leaves no half
// source behind for the next build to take.
void WriteWhole(const std::string &path, const std::string &text)
{
    if (!tebrin::SaveWholeFile(path, text).Ok())
        Fail("cannot write " + path);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5 || (std::string(argv[4]) != "supplied" && std::string(argv[4]) != "placeholder")) {
        std::fprintf(stderr, "usage: embed_fw_set <set folder> <store.cpp> <plain.cpp> supplied|placeholder\n");
        return 2;
    }
    SetDir = argv[1];
    const bool placeholder = std::string(argv[4]) == "placeholder";
    const TSet set = ReadSet();
    const std::vector<uint8_t> plain = Plain(set);
    WarnOnOtherSums(set, plain);

    std::vector<uint8_t> whole(set.Keys);
    whole.insert(whole.end(), set.Image.begin(), set.Image.end());
    std::string store = "// Generated by embed_fw_set from " + SetDir + ": the firmware set, scrambled.\n" +
                        "#include \"updater/firmware.h\"\n\n" + "const bool FwSetIsPlaceholder = " +
                        (placeholder ? "true" : "false") + ";\n" + "const uint8_t FwKeyCommon = " +
                        Hex(set.Common, 2) + ";\nconst uint8_t FwKeyEven = " + Hex(set.Even, 2) +
                        ";\nconst uint8_t FwKeyOdd = " + Hex(set.Odd, 2) + ";\nconst uint16_t FwImageCheckSum1 = " +
                        Hex(set.CheckSum1, 4) + ";\nconst uint16_t FwImageCheckSum2 = " + Hex(set.CheckSum2, 4) +
                        ";\n\n";
    store += Array("const uint8_t FwKeyTableAndImage[tebrin::fw::FwKeyTableSize + tebrin::fw::FwImageSize]", whole);
    WriteWhole(argv[2], store);
    const std::string plainDecl = "const uint8_t FwPlainImage[" + std::to_string(FwImageSize) + "]";
    WriteWhole(argv[3], "// Generated by embed_fw_set: the image as the device holds it once written.\n"
                        "#include <cstdint>\n\nextern " + plainDecl + ";\n\n" + Array(plainDecl, plain));
    return 0;
}
