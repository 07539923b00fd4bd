/*
 * Checks that WriteProjectFile and ReadProjectFile round-trip a project through the shared chip,
 * control, serial-number, checksum and image state, and that the bytes land at the offsets counted
 * below. Each test sets that global state through SetPart and writes a file into a temporary
 * folder. It then reads the file back, or alters or cuts its bytes first, and checks the returned
 * code together with the boxes and memo lines of the headless UI. SetUp resets the shared state,
 * the random generator and the command-line mode before each test, so the random draws a file
 * stores repeat from test to test. Layout works out where the flash, EEPROM, sum and tail sections
 * fall from the flash and EEPROM byte counts.
 */
#include "data/object_files.h"
#include "data/project_file.h"
#include "state/defin_zeq.h"
#include "state/random.h"
#include "state/ui_sink.h"
#include "support/file_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace tebrin;
using tebrin::test::ReadBytes;
using tebrin::test::TempDir;
using tebrin::test::WriteBytes;

namespace {

// Offsets of the layout, counted here from the format's description.
constexpr size_t SigOff = 0, VersionOff = 6, ProtoOff = 7, NameOff = 24, FileNameOff = 44;
// The flash byte count at 258 is a 32-bit number; the mask runs 2,049 bytes from 354 up to the CFG
// tag at 2403.
constexpr size_t Md5Off = 216, FlashCountOff = 258, FlagsOff = 304, MaskOff = 354;
// The CFG section is a 3-byte tag, a key byte and 1,024 data bytes, so it ends where the MFM tag
// begins: 2407 + 1024 = 3431.
constexpr size_t CfgTagOff = 2403, CfgKeyOff = 2406, CfgDataOff = 2407, MfmTagOff = 3431, MfmKeyOff = 3434;

// Reads a little-endian 32-bit value. The top byte is widened to uint32_t before its shift,
// because a byte promoted to int and shifted by 24 would overflow when it is 0x80 or more.
uint32_t Le32(const std::vector<uint8_t> &f, size_t at)
{
    return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (uint32_t(f[at + 3]) << 24);
}

// Writes v little-endian over the four bytes from at; the vector must already hold them.
void PutLe32(std::vector<uint8_t> &f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Where the sections of a file with F flash bytes and L EEPROM bytes lie.
struct Layout {
    // EepTag is the EEPROM section's 3-byte tag, EepLen its length field, SumOff the 32-bit sum
    // over every byte before it; the 256-byte tail follows the sum.
    size_t EepTag, EepLen, SumOff;
    Layout(uint32_t f, uint32_t l, int lenWidth = 4)
    {
        // The flash section is a key byte, the f data bytes and one more byte per full 1,024. For
        // f = 2048 the EEPROM tag lies at 3434 + 1 + 2048 + 2 = 5485.
        EepTag = MfmKeyOff + 1 + f + f / 1024;
        EepLen = EepTag + 3;
        // With no EEPROM bytes only the length field is stored. Otherwise a key byte, the data and
        // one byte per full 1,024 follow it. For f = 2048, l = 256: EepLen 5488, SumOff 5488 + 4 +
        // 1 + 256 = 5749, whole file 6009 bytes. lenWidth 2 gives the first version's layout.
        SumOff = EepLen + lenWidth + (l ? 1 + l + l / 1024 : 0);
    }
};

// Plain byte sum of the first end bytes, wrapping at 2^32, the value the file's stored sum is
// compared with.
uint32_t SumOf(const std::vector<uint8_t> &f, size_t end)
{
    uint32_t s = 0;
    for (size_t i = 0; i < end; ++i)
        s += f[i];
    return s;
}

// A part as the chip choice leaves it, with options and S/N values that differ from every default.
struct Part {
    // Label names the parameterized case. EepSize is the size code the chip keeps, while EepBytes
    // is the EEPROM byte count, which sets EepDataLen and the EEPROM section's length.
    const char *Label;
    const char *Name;
    uint8_t Family;
    uint32_t FlashStart;
    uint16_t FlashKB;
    uint16_t EepSize;
    uint32_t EepStart;
    uint32_t EepBytes;
    uint8_t Flags;
};

// The last part's 4 KB range at 0x7FFC08, masked to 22 bits, starts at image index 0x3FFC00 and
// wraps past the image's last row to end at index 0xBFF.
const Part Parts[] = {
    {"Kinetis_with_EEPROM", "MKE02Z64VLD4", 0x80, 0x0, 64, 0x0100, 0x10000000, 256, 0x10},
    {"Lpc55", "LPC55S69JBD100", 0x30, 0x0, 640, 0, 0xFFFFFFFF, 0, 0x23},
    {"Pcf_1KB", "PCF7953", 0x00, 0x0, 1, 0x0080, 0x0, 128, 0x00},
    {"S12Z", "MC9S12ZVL32", 0xE8, 0xFF8000, 32, 0x0080, 0x100000, 128, 0x00},
    {"Lpc80x_no_flash", "LPC802M001", 0x40, 0x0, 0, 0, 0xFFFFFFFF, 0, 0x40},
    {"S08_large_EEPROM", "MC9S08DZ128", 0xE0, 0x0, 128, 0x8002, 0x3C00, 2048, 0x00},
    {"Range_wrapping_the_image", "WRAP4K", 0x92, 0x7FFC08, 4, 0, 0xFFFFFFFF, 0, 0x00},
};

// Reads and writes work on global state, so every test uses this fixture, which clears that state
// first and gives each test its own temporary folder.
class ProjectFileTest : public ::testing::Test {
protected:
    TempDir Dir;

    // ResetRandom restarts the generator so a test can redraw the values the writer stored;
    // clearing memo and boxes leaves only the messages of the test's own calls.
    void SetUp() override
    {
        ResetSharedState();
        ResetRandom();
        CommandLineMode = 0;
        HeadlessUi().MemoClear();
        HeadlessUi().Boxes.clear();
    }

    std::string Path(const std::string &name) const { return Dir.Path(name); }

    // Every value is nonzero and unlike its default, so a field the reader skips shows as a
    // mismatch. The images come from seeds 7 and 8, which the round trip redraws to compare.
    static void SetPart(const Part &p)
    {
        CurChip.ChipName = p.Name;
        CurChip.ProtocolByte = 0x16;
        CurChip.ChipFamily = p.Family;
        CurChip.ChipType = 5;
        CurChip.FlashSizeKB = p.FlashKB;
        CurChip.FlashStart = p.FlashStart;
        CurChip.FlashEnd = p.FlashStart + p.FlashKB * 1024u - 1;
        CurChip.FlashBase = CurChip.FlashStart & FlashAddrMask;
        CurChip.EepSize = p.EepSize;
        CurChip.EepStart = p.EepStart;
        // With no EEPROM the end equals the start, so Lpc55's EEPROM ends at 0xFFFFFFFF.
        CurChip.EepEnd = p.EepBytes ? p.EepStart + p.EepBytes - 1 : p.EepStart;
        CurChip.EepDataLen = p.EepBytes;
        CurChip.PageSize = 512;
        CurChip.PageCount = 0x1234;
        CurChip.NvParamA = 0x41;
        CurChip.NvOptOffset = 0x42;
        CurChip.NvParamC = 0x43;
        CurChip.SpareOpt1 = 0x44;
        CurChip.SpareOpt2 = 0x45;
        Ctrl.OptFlags1 = 0x8C;
        Ctrl.OptFlags2 = 0x05;
        Ctrl.OptFlags3 = 0x23;
        Ctrl.OptFlags4 = 0x80;
        Ctrl.OptFlags5 = 0x40;
        Ctrl.FamilyMode = 0x31;
        Ctrl.FdivValue = 19;
        Ctrl.AutoDetect = 15;
        Ctrl.InTime = 16;
        Ctrl.OffTime = 17;
        Ctrl.PowerStable = 10;
        Ctrl.ClockCode = 7;
        Ctrl.SyncTime = 0x1388;
        Ctrl.ProjectFlags = p.Flags;
        Ctrl.ScanMode = 83;
        Ctrl.CountControl = 15;
        Ctrl.MaxCount = 12345;
        Sn.SnFlags = 0x6F;
        Sn.SnLength = 4;
        Sn.SnGain = 3;
        Sn.SnValue = 0x00ABCDEF;
        Sn.SnAddress = 0x0000FFF0;
        Sn.SnHighWord = -1;
        Sums.ChipAccSum = 0xBEEF;
        Sums.ChipCrcSum = 0xCAFE;
        Sums.EepAccSum = 0x1357;
        Sums.EepCrcSum = 0x2468;
        Sums.ChipAcc32 = 0x01020304;
        Sums.ObjAcc32 = 0x05060708;
        Sums.EepAcc32 = 0x090A0B0C;
        Sums.ObjStart = 0x100;
        Sums.ObjEnd = 0x1FFF;
        LoadedFileName = "firmware_image.s19";
        std::strcpy(Md5Text, "0123456789ABCDEF0123456789ABCDEF");
        const auto flash = tebrin::test::RandomBytes(FlashImageSize, 7);
        std::memcpy(FlashImage, flash.data(), FlashImageSize);
        const auto eep = tebrin::test::RandomBytes(EepImageSize, 8);
        std::memcpy(EepImage, eep.data(), EepImageSize);
    }

    // What the reader must not find left over from the writer's run.
    static void Scramble()
    {
        ResetSharedState();
        // The fill bytes 0x5A and 0xA5 mark every image byte a read did not store.
        std::memset(FlashImage, 0x5A, FlashImageSize);
        std::memset(EepImage, 0xA5, EepImageSize);
        // The high bytes are not part of the file: after a read only the low byte may change,
        // giving 0x1234560F from SetPart's 15.
        Ctrl.CountControl = 0x12345600;
    }

    // The first part with only 2 KB of flash: a project small enough to change byte by byte.
    static constexpr uint32_t SmallFlashBytes = 2048;
    std::vector<uint8_t> WriteSmallProject(const std::string &name)
    {
        SetPart(Parts[0]);
        CurChip.FlashSizeKB = SmallFlashBytes / 1024;
        WriteProjectFile(Path(name), 0x16);
        return ReadBytes(Path(name));
    }

    // Writes bytes under name, replacing any earlier file of that name, and returns the reader's
    // code.
    uint8_t Read(const std::vector<uint8_t> &bytes, const std::string &name = "t.TVK")
    {
        WriteBytes(Path(name), bytes);
        return ReadProjectFile(Path(name));
    }
};

// ---------------------------------------------------------------------------------------------

class ProjectRoundTrip : public ProjectFileTest, public ::testing::WithParamInterface<std::tuple<Part, int>> {};

// Runs once per part and per file version 2 and 1. It writes the project, scrambles the state, and
// checks that reading restores each field and only the image bytes the project covers.
TEST_P(ProjectRoundTrip, RestoresEveryStoredFieldAndTheImageBytes)
{
    const Part p = std::get<0>(GetParam());
    const int version = std::get<1>(GetParam());
    SetPart(p);
    // Same seeds as SetPart, so these equal the images the writer saw.
    const auto flashBefore = tebrin::test::RandomBytes(FlashImageSize, 7);
    const auto eepBefore = tebrin::test::RandomBytes(EepImageSize, 8);
    const TCurrentChip chip = CurChip;
    const TControlSettings ctrl = Ctrl;
    const TSnSettings sn = Sn;
    const TChecksums sums = Sums;
    WriteProjectFile(Path("p.TVK"), 0x16);

    std::vector<uint8_t> file = ReadBytes(Path("p.TVK"));
    const uint32_t f = p.FlashKB * 1024u;
    Layout l(f, p.EepBytes);
    ASSERT_EQ(Le32(file, FlashCountOff), f);
    // The file ends in the 4-byte sum and the 256-byte tail, and the stored sum covers everything
    // before it.
    ASSERT_EQ(file.size(), l.SumOff + 4 + 256);
    EXPECT_EQ(Le32(file, l.SumOff), SumOf(file, l.SumOff));
    if (version == 1) {
        // The same file with the 16-bit EEPROM length of the first version and its own sum.
        file[VersionOff] = 1;
        // Drops the two high bytes of the little-endian EEPROM length, zero for every part here,
        // leaving a 16-bit length.
        file.erase(file.begin() + static_cast<long>(l.EepLen + 2), file.begin() + static_cast<long>(l.EepLen + 4));
        l = Layout(f, p.EepBytes, 2);
        // The version byte went from 2 to 1, so the sum is one lower and is written again at its
        // moved offset.
        PutLe32(file, l.SumOff, SumOf(file, l.SumOff));
    }

    // Clears the state so every value checked below must come from the file.
    Scramble();
    ASSERT_EQ(Read(file), prjOk);
    EXPECT_EQ(HeadlessUi().Boxes.back(), "Project File Open Success!");
    EXPECT_EQ(PrjVersion, version);
    // CurChip's fields are compared only after DecodeChipRecord, which sets them from ChipRecord
    // as the last tests show.
    DecodeChipRecord();

    EXPECT_EQ(CurChip.ChipName, chip.ChipName);
    EXPECT_EQ(LoadedFileName, "firmware_image.s19");
    EXPECT_STREQ(Md5Text, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(CurChip.ProtocolByte, 0x16);
    EXPECT_EQ(CurChip.ChipFamily, chip.ChipFamily);
    EXPECT_EQ(CurChip.ChipType, chip.ChipType);
    EXPECT_EQ(CurChip.FlashSizeKB, chip.FlashSizeKB);
    EXPECT_EQ(CurChip.FlashStart, chip.FlashStart);
    EXPECT_EQ(CurChip.FlashEnd, chip.FlashEnd);
    EXPECT_EQ(CurChip.FlashBase, chip.FlashStart & FlashAddrMask);
    EXPECT_EQ(CurChip.EepSize, chip.EepSize);
    EXPECT_EQ(CurChip.EepStart, chip.EepStart);
    EXPECT_EQ(CurChip.EepEnd, chip.EepEnd);
    EXPECT_EQ(CurChip.EepDataLen, chip.EepDataLen);
    EXPECT_EQ(CurChip.PageSize, chip.PageSize);
    EXPECT_EQ(CurChip.PageCount, chip.PageCount);
    EXPECT_EQ(CurChip.NvParamA, chip.NvParamA);
    EXPECT_EQ(CurChip.NvOptOffset, chip.NvOptOffset);
    EXPECT_EQ(CurChip.NvParamC, chip.NvParamC);
    EXPECT_EQ(CurChip.SpareOpt1, chip.SpareOpt1);
    EXPECT_EQ(CurChip.SpareOpt2, chip.SpareOpt2);
    EXPECT_EQ(Ctrl.OptFlags1, ctrl.OptFlags1);
    EXPECT_EQ(Ctrl.OptFlags2, ctrl.OptFlags2);
    EXPECT_EQ(Ctrl.OptFlags3, ctrl.OptFlags3);
    EXPECT_EQ(Ctrl.OptFlags4, ctrl.OptFlags4);
    EXPECT_EQ(Ctrl.OptFlags5, ctrl.OptFlags5);
    EXPECT_EQ(Ctrl.FamilyMode, ctrl.FamilyMode);
    EXPECT_EQ(Ctrl.FdivValue, ctrl.FdivValue);
    EXPECT_EQ(Ctrl.AutoDetect, ctrl.AutoDetect);
    EXPECT_EQ(Ctrl.InTime, ctrl.InTime);
    EXPECT_EQ(Ctrl.OffTime, ctrl.OffTime);
    EXPECT_EQ(Ctrl.PowerStable, ctrl.PowerStable);
    EXPECT_EQ(Ctrl.ClockCode, ctrl.ClockCode);
    EXPECT_EQ(Ctrl.SyncTime, ctrl.SyncTime);
    EXPECT_EQ(Ctrl.ProjectFlags, p.Flags);
    EXPECT_EQ(Ctrl.ScanMode, ctrl.ScanMode);
    EXPECT_EQ(Ctrl.CountControl, 0x1234560F);   // only the low byte comes from the project
    EXPECT_EQ(Ctrl.MaxCount, ctrl.MaxCount);
    EXPECT_EQ(Sn.SnFlags, sn.SnFlags);
    EXPECT_EQ(Sn.SnLength, sn.SnLength);
    EXPECT_EQ(Sn.SnGain, sn.SnGain);
    EXPECT_EQ(Sn.SnValue, sn.SnValue);
    EXPECT_EQ(Sn.SnAddress, sn.SnAddress);
    EXPECT_EQ(Sn.SnHighWord, sn.SnHighWord);
    EXPECT_EQ(Sums.ChipAccSum, sums.ChipAccSum);
    EXPECT_EQ(Sums.ChipCrcSum, sums.ChipCrcSum);
    EXPECT_EQ(Sums.EepAccSum, sums.EepAccSum);
    EXPECT_EQ(Sums.EepCrcSum, sums.EepCrcSum);
    EXPECT_EQ(Sums.ChipAcc32, sums.ChipAcc32);
    EXPECT_EQ(Sums.ObjAcc32, sums.ObjAcc32);
    EXPECT_EQ(Sums.EepAcc32, sums.EepAcc32);
    EXPECT_EQ(Sums.ObjStart, sums.ObjStart);
    EXPECT_EQ(Sums.ObjEnd, sums.ObjEnd);

    // The flash range lies at the image indexes of its addresses masked to 22 bits; nothing
    // else of the image is touched.
    const uint32_t base = p.FlashStart & FlashAddrMask & ~0xFu;
    // Index i lies in the range when its distance above base, taken modulo the 22-bit image, is
    // below f. This also holds for the wrapping part, whose range runs from 0x3FFC00 past the end
    // to 0xBFF.
    const auto inRange = [&](uint32_t i) { return ((i - base) & FlashAddrMask) < f; };
    // Checks each byte in the range and samples the rest every 4,093 indexes; that stride may step
    // over the range's borders, which the next loop covers.
    for (uint32_t i = 0; i < FlashImageSize; i += inRange(i) ? 1 : 4093)
        ASSERT_EQ(FlashImage[i], inRange(i) ? flashBefore[i] : 0x5A) << "flash index " << i;
    for (uint32_t k = 0; k < 16; ++k)   // the rows either side of the range
        for (uint32_t i : {(base - 1 - k) & FlashAddrMask, (base + f + k) & FlashAddrMask})
            ASSERT_EQ(FlashImage[i], inRange(i) ? flashBefore[i] : 0x5A) << "flash index " << i;
    // EEPROM data always starts at image index 0: all EepBytes are checked, then every 511th byte
    // beyond them.
    for (uint32_t i = 0; i < EepImageSize; i += i < p.EepBytes ? 1 : 511)
        ASSERT_EQ(EepImage[i], i < p.EepBytes ? eepBefore[i] : 0xA5) << "EEPROM index " << i;
}

// Each part runs with versions 2 and 1, and each case is named after the label and version, such
// as Lpc55_v1.
INSTANTIATE_TEST_SUITE_P(Families, ProjectRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(Parts), ::testing::Values(2, 1)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).Label) + "_v" +
                                    std::to_string(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------------

TEST_F(ProjectFileTest, LayoutFieldsMasksAndRandomDrawsFollowTheFormat)
{
    SetPart(Parts[2]);   // 1 KB flash, 128 EEPROM bytes
    // The third character equals the text key 0xD3, so its masked byte is 0 and the reader stops
    // there, reading back only PC.
    CurChip.ChipName = std::string("PC\xD3" "F");
    // Leftovers of an earlier packet must not reach the file.
    std::memset(Channels[0].PacketBuf, 0xEE, ChannelBufSize);
    WriteProjectFile(Path("l.TVK"), 0x16);
    const auto file = ReadBytes(Path("l.TVK"));
    // After the write, the CFG section's first 512 data bytes are compared with this buffer from
    // offset 8.
    const uint8_t *block = Channels[0].PacketBuf + 8;

    // Signature, version 2 and the protocol byte given to WriteProjectFile; the 16 bytes from 8
    // hold the masked program text and four zero bytes.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "Zorvik");
    EXPECT_EQ(file[VersionOff], 2);
    EXPECT_EQ(file[ProtoOff], 0x16);
    const char *prog = "Tebrin200Zeq";
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(file[8 + i], i < 12 ? uint8_t(prog[i] ^ 0xD3) : 0) << i;
    // The text key's own character is stored as 0, the padding is left unmasked.
    const uint8_t name[20] = {'P' ^ 0xD3, 'C' ^ 0xD3, 0, 'F' ^ 0xD3};
    // The name field's bytes after the fourth stay zero.
    EXPECT_EQ(0, std::memcmp(&file[NameOff], name, 20));
    EXPECT_EQ(file[FileNameOff], 'f' ^ 0xD3);
    EXPECT_EQ(std::string(file.begin() + Md5Off, file.begin() + Md5Off + 32), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(file[Md5Off + 32], 0);
    EXPECT_EQ(file[FlagsOff], Ctrl.ProjectFlags);
    EXPECT_EQ(Le32(file, 306), 0xBEEFu);
    // 306 holds ChipAccSum and 156 MaxCount, both set by SetPart.
    EXPECT_EQ(Le32(file, 156), 12345u);

    // Random values in their order: 2,050 mask bytes (2,049 stored), the CFG key, the 342 draws
    // of the configuration block, the flash keys, the EEPROM key, the tail.
    ResetRandom();
    // Only 2,049 of the 2,050 mask draws fit between MaskOff and CfgTagOff, yet the extra draw
    // still moves the generator on before the CFG key.
    for (size_t i = 0; i < 2050; ++i) {
        const auto m = static_cast<uint8_t>(Random(255));
        if (i < 2049) {
            ASSERT_EQ(file[MaskOff + i], m) << i;
        }
    }
    EXPECT_EQ(file[CfgKeyOff], Random(255));
    // The configuration block's 342 draws are not checked here; they are drawn only to stay in
    // step.
    for (int i = 0; i < 342; ++i)
        Random(255);
    const Layout l(1024, 128);
    // With 1,024 flash bytes the draws go on in this order: the MFM key, one key after the block,
    // the EEPROM key at EepLen + 4, then the 256 tail bytes.
    EXPECT_EQ(file[MfmKeyOff], Random(255));
    EXPECT_EQ(file[MfmKeyOff + 1 + 1024], Random(255));   // the key no data byte uses
    EXPECT_EQ(file[l.EepLen + 4], Random(255));
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(file[l.SumOff + 4 + i], Random(255)) << i;

    // Each tag's three letters are XORed with a fixed byte of their own, not with a random key.
    const auto tag = [&](size_t at, uint8_t key) {
        return std::string{char(file[at] ^ key), char(file[at + 1] ^ key), char(file[at + 2] ^ key)};
    };
    EXPECT_EQ(tag(CfgTagOff, 0x6A), "CFG");
    EXPECT_EQ(tag(MfmTagOff, 0xE7), "MFM");
    EXPECT_EQ(tag(l.EepTag, 0x9E), "EEP");
    // The EEPROM length holds the 128 EepBytes, not the size code.
    EXPECT_EQ(Le32(file, l.EepLen), 128u);

    // Data byte i is XORed with its section key and with mask byte i % 1024, so only the first
    // 1,024 stored mask bytes take part.
    const auto unmask = [&](size_t dataOff, uint8_t key, size_t i) {
        return uint8_t(file[dataOff + i] ^ file[MaskOff + i % 1024] ^ key);
    };
    // Past the 512 block bytes the CFG data is zero.
    for (size_t i = 0; i < 1024; ++i)
        ASSERT_EQ(unmask(CfgDataOff, file[CfgKeyOff], i), i < 512 ? block[i] : 0) << "CFG byte " << i;
    for (size_t i = 0; i < 1024; ++i)
        ASSERT_EQ(unmask(MfmKeyOff + 1, file[MfmKeyOff], i), FlashImage[i]) << "flash byte " << i;
    for (size_t i = 0; i < 128; ++i)
        ASSERT_EQ(unmask(l.EepLen + 5, file[l.EepLen + 4], i), EepImage[i]) << "EEPROM byte " << i;

    // Reading back needs none of the writer's state.
    ResetSharedState();
    ASSERT_EQ(ReadProjectFile(Path("l.TVK")), prjOk);
    EXPECT_EQ(CurChip.ChipName, "PC");

    // A name longer than its field is cut to the field, with no terminator and nothing spilled
    // into the next field.
    LoadedFileName = std::string(60, 'n');
    std::memset(Md5Text, 0, sizeof Md5Text);
    WriteProjectFile(Path("long.TVK"), 0x16);
    const auto longName = ReadBytes(Path("long.TVK"));
    // The file-name field is 48 bytes from 44: byte 47 is the last n, and byte 48 begins a gap
    // that stays zero.
    EXPECT_EQ(longName[FileNameOff + 47], 'n' ^ 0xD3);
    EXPECT_EQ(longName[FileNameOff + 48], 0);
    EXPECT_EQ(longName[Md5Off], 0);
    ASSERT_EQ(ReadProjectFile(Path("long.TVK")), prjOk);
    // Read back, the name is just the 48 stored bytes.
    EXPECT_EQ(LoadedFileName, std::string(48, 'n'));
    EXPECT_STREQ(Md5Text, "");
}

TEST_F(ProjectFileTest, SectionsWithoutDataHoldOnlyTheirKeyOrLength)
{
    SetPart(Parts[4]);   // no flash, no EEPROM
    WriteProjectFile(Path("e.TVK"), 0x16);
    const auto file = ReadBytes(Path("e.TVK"));
    const Layout l(0, 0);
    // With no flash the MFM section is its key byte alone, so the EEPROM tag follows directly at
    // 3435.
    EXPECT_EQ(l.EepTag, MfmKeyOff + 1);
    EXPECT_EQ(Le32(file, l.EepLen), 0u);
    // A zero length brings no key byte: the sum and the tail follow the length at once.
    EXPECT_EQ(file.size(), l.EepLen + 4 + 4 + 256);
}

TEST_F(ProjectFileTest, EveryNumberOfTheHeaderLiesAtItsOffsetAndTheGapsAreZero)
{
    SetPart(Parts[3]);   // S12Z: every range value differs from zero
    // A flags value unlike every part's, so offset 304 can only show this one.
    Ctrl.ProjectFlags = 0x5C;
    WriteProjectFile(Path("h.TVK"), 0x16);
    const auto file = ReadBytes(Path("h.TVK"));

    // Offset, width and value of each number, from the format's layout and SetPart's values.
    const struct {
        size_t Offset;
        int Width;
        uint32_t Value;
    } numbers[] = {
        {124, 4, 0x01020304}, {128, 4, 0x05060708}, {132, 4, 0x090A0B0C}, {156, 4, 12345},
        {160, 4, 0x100},      {164, 4, 0x1FFF},     {258, 4, 32 * 1024},  {262, 2, 0x0080},
        {280, 4, 0xFF8000},   {284, 4, 0x100000},   {304, 1, 0x5C},       {306, 4, 0xBEEF},
        {310, 4, 0xCAFE},     {314, 4, 0x1357},     {318, 4, 0x2468},     {322, 2, 3},
        {324, 4, 0x00ABCDEF},
    };
    // Numbers are assembled little-endian over each width; 262 holds the 16-bit size code and 322
    // SnGain.
    for (const auto &n : numbers) {
        uint32_t got = 0;
        for (int i = 0; i < n.Width; ++i)
            got |= uint32_t(file[n.Offset + i]) << (8 * i);
        EXPECT_EQ(got, n.Value) << "offset " << n.Offset;
    }
    // Ranges between the numbered fields that the writer leaves zero.
    const struct {
        size_t Offset, Width;
    } gaps[] = {{92, 32}, {136, 20}, {168, 48}, {256, 2}, {264, 16}, {288, 16}, {305, 1}, {328, 26}};
    for (const auto &g : gaps)
        for (size_t i = g.Offset; i < g.Offset + g.Width; ++i)
            EXPECT_EQ(file[i], 0) << "offset " << i;
}

TEST_F(ProjectFileTest, EveryChangedByteBeforeTheTailIsFoundAndTheTailIsNotChecked)
{
    // 6,009 bytes for 2 KB of flash and 256 EEPROM bytes.
    const auto good = WriteSmallProject("c.TVK");
    const Layout l(SmallFlashBytes, 256);
    ASSERT_EQ(good.size(), l.SumOff + 260);

    // Gives the code expected after one flipped bit at offset at; -1 accepts any failure.
    const auto expected = [&](size_t at) -> int {
        if (at < 6)
            return prjBadSignature;
        // A bad tag's section is not skipped, so every later tag is missed as well and the
        // last section's code comes back.
        if ((at >= CfgTagOff && at < CfgTagOff + 3) || (at >= MfmTagOff && at < MfmTagOff + 3) ||
            (at >= l.EepTag && at < l.EepTag + 3))
            return prjNoEep;
        if ((at >= FlashCountOff && at < FlashCountOff + 4) || (at >= l.EepLen && at < l.EepLen + 4))
            return -1;   // a length: the following sections are misplaced, any failure will do
        return prjBadSum;
    };
    // Steps one byte at a time through the header, mask, CFG tag and key and the last 16 bytes
    // before the sum, and every 37 bytes in the data between.
    for (size_t at = 0; at < l.SumOff; at += (at < CfgDataOff || at + 16 > l.SumOff) ? 1 : 37) {
        auto bad = good;
        // Flipping only the lowest bit changes the byte sum by exactly one, so the sum check must
        // see it.
        bad[at] ^= 0x01;
        const int want = expected(at);
        const uint8_t got = Read(bad);
        if (want < 0)
            EXPECT_NE(got, prjOk) << "offset " << at;
        else
            EXPECT_EQ(got, want) << "offset " << at;
        // Keeps the memo from growing over hundreds of reads.
        HeadlessUi().MemoClear();
    }
    // Bytes after the sum: inverting every 17th changes nothing, as the sum does not reach them.
    for (size_t at = l.SumOff + 4; at < good.size(); at += 17) {
        auto tail = good;
        tail[at] ^= 0xFF;
        EXPECT_EQ(Read(tail), prjOk) << "offset " << at;
    }
    EXPECT_EQ(HeadlessUi().Boxes.back(), "Project File Open Success!");
}

TEST_F(ProjectFileTest, FailuresGiveTheirTextsAndTheLastFailingSectionWins)
{
    SetPart(Parts[0]);
    WriteProjectFile(Path("g.TVK"), 0x16);
    const auto good = ReadBytes(Path("g.TVK"));

    auto notZorvik = good;
    notZorvik[0] = 'z';
    EXPECT_EQ(Read(notZorvik), prjBadSignature);
    EXPECT_EQ(HeadlessUi().Boxes.back(), "Not Valid Zorvik Project File!");

    // After a bad tag the reader goes on right behind it. Files made so that the later tags are
    // found there show which code wins: the last failing section's.
    const auto tagged = [&](const char *tag, uint8_t key) {
        return std::vector<uint8_t>{uint8_t(tag[0] ^ key), uint8_t(tag[1] ^ key), uint8_t(tag[2] ^ key)};
    };
    // Builds a file from the good header and mask, a chosen flash count and the given sections,
    // with a matching sum appended, so only the sections differ from a valid file.
    const auto craft = [&](uint32_t flashBytes, const std::vector<std::vector<uint8_t>> &parts) {
        std::vector<uint8_t> f(good.begin(), good.begin() + CfgTagOff);
        PutLe32(f, FlashCountOff, flashBytes);
        for (const auto &p : parts)
            f.insert(f.end(), p.begin(), p.end());
        const uint32_t sum = SumOf(f, f.size());
        f.insert(f.end(), {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24)});
        return f;
    };
    // noData is a zero EEPROM length, key a section key byte, junk three bytes that match no tag;
    // with a flash count of 0 the MFM section is only its key.
    const std::vector<uint8_t> noData{0, 0, 0, 0}, key{0x77}, junk{1, 2, 3};
    // Only the CFG tag is missing: the reader finds MFM right behind the junk, so CFG's code is
    // the result.
    EXPECT_EQ(Read(craft(0, {junk, tagged("MFM", 0xE7), key, tagged("EEP", 0x9E), noData})), prjNoCfg);
    // CFG and MFM both miss their tags while EEP is found, so flash, the later failure, wins.
    EXPECT_EQ(Read(craft(0, {junk, junk, tagged("EEP", 0x9E), noData})), prjNoFlash);
    // CFG passes, MFM and EEP fail: the EEPROM code wins.
    EXPECT_EQ(Read(craft(0, {tagged("CFG", 0x6A), key, std::vector<uint8_t>(1024), junk, junk, noData})), prjNoEep);
    EXPECT_EQ(HeadlessUi().Boxes.back(), "Project File Data Has Been Corrupted!");
    EXPECT_NE(HeadlessUi().MemoLines().back().find("Project File Data Has Been Corrupted!"), std::string::npos);
    // The same files with every tag in place pass.
    EXPECT_EQ(Read(craft(0, {tagged("CFG", 0x6A), key, std::vector<uint8_t>(1024), tagged("MFM", 0xE7), key,
                             tagged("EEP", 0x9E), noData})),
              prjOk);

    // From the command line the result is logged without a box.
    HeadlessUi().Boxes.clear();
    // With CommandLineMode set, the same failure goes to the memo only.
    CommandLineMode = 1;
    EXPECT_EQ(Read(notZorvik), prjBadSignature);
    EXPECT_TRUE(HeadlessUi().Boxes.empty());
    EXPECT_NE(HeadlessUi().MemoLines().back().find("Not Valid Zorvik Project File!"), std::string::npos);
}

TEST_F(ProjectFileTest, LengthsBeyondTheImagesAreRefusedBeforeAnyByteIsStored)
{
    SetPart(Parts[0]);
    WriteProjectFile(Path("b.TVK"), 0x16);
    const auto good = ReadBytes(Path("b.TVK"));
    // Parts[0] has 64 KB of flash, which fixes this EEPROM length offset.
    const Layout l(65536, 256);

    auto bigFlash = good;
    // One byte more than FlashImage holds; the sum no longer agrees either, yet the flash code
    // comes back and no image byte is stored.
    PutLe32(bigFlash, FlashCountOff, FlashImageSize + 1);
    Scramble();
    EXPECT_EQ(Read(bigFlash), prjNoFlash);
    for (uint32_t i = 0; i < FlashImageSize; i += 997)
        ASSERT_EQ(FlashImage[i], 0x5A) << i;
    EXPECT_EQ(HeadlessUi().Boxes.back(), "Project File Data Has Been Corrupted!");

    auto bigEep = good;
    PutLe32(bigEep, l.EepLen, EepImageSize + 1);
    Scramble();
    EXPECT_EQ(Read(bigEep), prjNoEep);
    for (uint32_t i = 0; i < EepImageSize; i += 101)
        ASSERT_EQ(EepImage[i], 0xA5) << i;

    // The writer stores no more than the images hold, so what it writes always reads back.
    SetPart(Parts[0]);
    // 8,192 KB asks for more flash than FlashImage holds, and EepDataLen asks for 100 bytes more
    // than EepImage.
    CurChip.FlashSizeKB = 8192;
    CurChip.EepDataLen = EepImageSize + 100;
    WriteProjectFile(Path("max.TVK"), 0x16);
    const auto max = ReadBytes(Path("max.TVK"));
    // The writer stores FlashImageSize bytes, not the part's size.
    EXPECT_EQ(Le32(max, FlashCountOff), FlashImageSize);
    EXPECT_EQ(ReadProjectFile(Path("max.TVK")), prjOk);
    EXPECT_EQ(CurChip.EepDataLen, EepImageSize);
}

TEST_F(ProjectFileTest, ShortFilesFailQuickly)
{
    SetPart(Parts[0]);
    WriteProjectFile(Path("s.TVK"), 0x16);
    const auto good = ReadBytes(Path("s.TVK"));
    const Layout l(65536, 256);
    // Cut files must fail without long waits: the whole loop gets ten seconds.
    const auto started = std::chrono::steady_clock::now();
    for (size_t len : {size_t(0), size_t(4), size_t(300), CfgTagOff + 1, CfgDataOff + 500, MfmKeyOff + 40000,
                       l.EepLen + 2, l.SumOff, l.SumOff + 2}) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(len));
        EXPECT_NE(Read(cut), prjOk) << "length " << len;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Without its tail the file is whole.
    EXPECT_EQ(Read(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(l.SumOff + 4))), prjOk);
}

// A file cut short misses every tag it no longer holds and fails its sum where all tags are in
// it; what an earlier read left behind must not change that.
TEST_F(ProjectFileTest, ACutShortFileGivesTheSameResultWhateverWasReadBefore)
{
    const auto good = WriteSmallProject("valid.TVK");
    const Layout l(SmallFlashBytes, 256);
    // The largest EEPROM length there is: its high bytes are not zero.
    SetPart(Parts[0]);
    CurChip.FlashSizeKB = 1;
    CurChip.EepDataLen = EepImageSize;
    WriteProjectFile(Path("bigeep.TVK"), 0x16);
    // A 100-byte file of zeros, with no signature.
    WriteBytes(Path("zeros.TVK"), std::vector<uint8_t>(100));

    struct Cut {
        size_t Length;
        uint8_t Want;
    };
    // Cut inside the mask or a tag, every tag from there on is missing and the EEPROM code comes
    // back; cut after all three tags, only the sum fails.
    const Cut cuts[] = {
        {MaskOff + 100, prjNoEep}, {CfgTagOff, prjNoEep},     {CfgTagOff + 2, prjNoEep},
        {MfmTagOff, prjNoEep},     {MfmTagOff + 1, prjNoEep}, {l.EepTag + 2, prjNoEep},
        {l.EepLen + 2, prjBadSum}, {l.SumOff + 2, prjBadSum},
    };
    for (const Cut &c : cuts) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(c.Length));
        WriteBytes(Path("cut.TVK"), cut);
        // Each cut file is read after another one, itself included, to show a read takes nothing
        // from the one before.
        for (const char *before : {"zeros.TVK", "valid.TVK", "bigeep.TVK", "cut.TVK"}) {
            ReadProjectFile(Path(before));
            EXPECT_EQ(ReadProjectFile(Path("cut.TVK")), c.Want) << "cut at " << c.Length << " after " << before;
        }
    }

    // Header fields the file holds only in part take none of an earlier project's bytes: the
    // version of a file that ends after its signature, the flash count of one that ends inside it.
    SetPart(Parts[0]);   // 64 KB: the count's high bytes are not zero
    WriteProjectFile(Path("big.TVK"), 0x16);
    for (const char *before : {"valid.TVK", "big.TVK"}) {
        ReadProjectFile(Path(before));
        WriteBytes(Path("cut.TVK"), std::vector<uint8_t>(good.begin(), good.begin() + VersionOff));
        ReadProjectFile(Path("cut.TVK"));
        // A file that ends before its version byte reads version 0, not the earlier file's.
        EXPECT_EQ(PrjVersion, 0) << "after " << before;
        ReadProjectFile(Path(before));
        WriteBytes(Path("cut.TVK"), std::vector<uint8_t>(good.begin(), good.begin() + FlashCountOff + 2));
        ReadProjectFile(Path("cut.TVK"));
        // Only the two stored bytes of the count take part; a leftover high byte from the 64 KB
        // file would add 0x10000.
        EXPECT_EQ(PrjFlashBytes, uint32_t(good[FlashCountOff] | good[FlashCountOff + 1] << 8)) << "after " << before;
    }
}

TEST_F(ProjectFileTest, OnlyRegularFilesAreOpened)
{
    // A missing file and a folder throw EInOutError rather than return a code.
    EXPECT_THROW(ReadProjectFile(Path("missing.TVK")), EInOutError);
    EXPECT_THROW(ReadProjectFile(Dir.Root()), EInOutError);
    // A FIFO without a writer would block an ordinary open for good.
    ASSERT_EQ(::mkfifo(Path("fifo.TVK").c_str(), 0600), 0);
    EXPECT_THROW(ReadProjectFile(Path("fifo.TVK")), EInOutError);
    EXPECT_TRUE(HeadlessUi().Boxes.empty());
}

TEST_F(ProjectFileTest, AFailedSaveKeepsThePreviousFileAndShowsNoSuccess)
{
    SetPart(Parts[1]);
    const std::string path = Path("keep.TVK");
    WriteBytes(path, {'O', 'L', 'D'});

    bool threw = false;
    {
        // With files limited to 65,536 bytes, writing the 640 KB project fails part-way.
        tebrin::test::FileSizeLimit full(65536);
        ASSERT_TRUE(full.Active());
        try {
            WriteProjectFile(path, 0x16);
        } catch (const EInOutError &) {
            threw = true;
        }
    }

    EXPECT_TRUE(threw);
    // The earlier file keeps its three bytes: the failed save did not replace it.
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'O', 'L', 'D'}));
    EXPECT_TRUE(HeadlessUi().Boxes.empty());
    size_t files = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(Dir.Root()))
        ++files;
    EXPECT_EQ(files, 1u);   // no temporary file is left behind

    // A path in a missing folder throws as well, with no box.
    EXPECT_THROW(WriteProjectFile(Path("no/such/folder/p.TVK"), 0x16), EInOutError);
    EXPECT_TRUE(HeadlessUi().Boxes.empty());

    // With the limit gone the save succeeds and names the path in both box and memo.
    WriteProjectFile(path, 0x16);
    EXPECT_EQ(HeadlessUi().Boxes.back(), "Created Project File : " + path);
    EXPECT_NE(HeadlessUi().MemoLines().back().find("Created Project File : " + path), std::string::npos);
}

TEST_F(ProjectFileTest, DecodedRangesFollowTheSizeCodes)
{
    struct Case {
        uint16_t EepSize;
        uint32_t EepStart, EepEnd;
    };
    // Size code 0x8002 gives 2,048 bytes (0x10000000 + 0x7FF), 0x0080 gives 128 (0x4000 to
    // 0x407F), and 0 leaves the end at the start, 0xFFFFFFFF.
    const Case cases[] = {{0x8002, 0x10000000, 0x100007FF}, {0x0080, 0x4000, 0x407F}, {0, 0xFFFFFFFF, 0xFFFFFFFF}};
    for (const Case &c : cases) {
        std::memset(ChipRecord, 0, sizeof ChipRecord);
        // Chip record fields begin at offset 4, each number little-endian.
        ChipRecord[4 + 10] = 32;   // FlashSizeKB
        ChipRecord[4 + 12] = static_cast<uint8_t>(c.EepSize);
        ChipRecord[4 + 13] = static_cast<uint8_t>(c.EepSize >> 8);
        // FlashStart 0xFF8000 (an S12Z range): the block transfers start at image row 0x3F8000.
        ChipRecord[4 + 26] = 0x00;
        ChipRecord[4 + 27] = 0x80;
        ChipRecord[4 + 28] = 0xFF;
        CurChip.EepStart = c.EepStart;
        CurChip.FlashBase = 0x1234;
        DecodeChipRecord();
        EXPECT_EQ(CurChip.EepEnd, c.EepEnd) << std::hex << c.EepSize;
        // 0xFF8000 + 32 × 1024 − 1 = 0xFFFFFF.
        EXPECT_EQ(CurChip.FlashEnd, 0xFFFFFFu);
        // Decoding replaces the 0x1234 set above with the masked start.
        EXPECT_EQ(CurChip.FlashBase, 0x3F8000u);
    }
}

// A file that ends inside its stored sum is not whole, even where the bytes it kept agree with
// the sum: a small project's sum is below 2^24, so its last stored byte is zero.
TEST_F(ProjectFileTest, AFileCutInsideItsSumFailsAtEachByte)
{
    const auto good = WriteSmallProject("whole.TVK");
    const Layout l(SmallFlashBytes, 256);
    ASSERT_EQ(Le32(good, l.SumOff), SumOf(good, l.SumOff));
    // Below 2^24 the fourth sum byte is zero, so a file cut after three sum bytes keeps every
    // nonzero byte of it.
    ASSERT_LT(Le32(good, l.SumOff), 1u << 24);
    // Keeping zero to three of the four sum bytes must fail the sum each time.
    for (size_t kept = 0; kept < 4; ++kept) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(l.SumOff + kept));
        EXPECT_EQ(int(Read(cut)), int(prjBadSum)) << kept << " bytes of the sum kept";
    }
    EXPECT_EQ(Read(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(l.SumOff + 4))), prjOk);
}

} // namespace
