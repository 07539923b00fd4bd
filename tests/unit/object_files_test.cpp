#include "data/object_files.h"

#include "state/defin_zeq.h"
#include "state/ui_sink.h"
#include "support/file_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <sys/stat.h>

using namespace tebrin::test;

namespace {

uint32_t Sum(const std::vector<uint8_t> &v)
{
    return std::accumulate(v.begin(), v.end(), 0u);
}

class ObjectFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSharedState();
        SetUiSink(nullptr);
        HeadlessUi().Reset();
        CurChip.ChipFamily = 0x10;   // a family without remapping
        FillImageRows(FlashImage, 0x3FFFF, 0xFF);
        FillImageRows(EepImage, tebrin::EepImageSize / 16 - 1, 0xFF);
    }
    TempDir Tmp;
};

// ---- line parsers ----

struct LineCase {
    const char *line;
    int code;
};

TEST_F(ObjectFiles, HexLineCodes)
{
    const LineCase cases[] = {
        {":020000040001F9", 0},         // linear base
        {":020000021000EC", 0},         // segment base
        {":020001021000EB", 3},         // base record with a non-zero address field
        {":020001040001F8", 3},
        {":020000022000FF", 4},         // base record with a bad checksum
        {":00000001FF", 0},             // end of file
        {":00000001AA", 0},             // no checksum test with a count of 0
        {":0300000102030400", 0},       // type 01 with data: ignored
        {":0400000300001000E9", 0},     // start segment address: ignored
        {":0100000655A4", 5},           // unknown type
        {"S1050000AABB95", 1},          // not Intel HEX
        {":0100000055AB", 4},           // data with a bad checksum
        {":10000000AABB", 4},           // shorter than its count needs
        {":02000004", 4},               // base record cut short
        {":0000", 4},                   // header cut short
    };
    for (const auto &c : cases) {
        uint32_t seg = 0, lin = 0, lo = 0xFFFFFFFF, hi = 0, sum = 0;
        EXPECT_EQ(ParseHexLine(c.line, 0, FlashImage, seg, lin, lo, hi, sum), c.code) << c.line;
    }
}

TEST_F(ObjectFiles, HexBasesAndDataPlacement)
{
    uint32_t seg = 0, lin = 0, lo = 0xFFFFFFFF, hi = 0, sum = 0;
    ASSERT_EQ(ParseHexLine(":020000040001F9", 0, FlashImage, seg, lin, lo, hi, sum), 0);
    EXPECT_EQ(lin, 0x10000u);
    ASSERT_EQ(ParseHexLine(HexLine(0, 0x0000, {0x12, 0x34}), 0, FlashImage, seg, lin, lo, hi, sum), 0);
    EXPECT_EQ(FlashImage[0x10000], 0x12);
    EXPECT_EQ(FlashImage[0x10001], 0x34);
    EXPECT_EQ(lo, 0x10000u);
    EXPECT_EQ(hi, 0x10001u);
    EXPECT_EQ(sum, 0x46u);

    // Both bases add; the segment base is changed even when its checksum fails.
    EXPECT_EQ(ParseHexLine(":020000022000FF", 0, FlashImage, seg, lin, lo, hi, sum), 4);
    EXPECT_EQ(seg, 0x20000u);
    ASSERT_EQ(ParseHexLine(HexLine(0, 0x0005, {0x77}), 0, FlashImage, seg, lin, lo, hi, sum), 0);
    EXPECT_EQ(FlashImage[0x30005], 0x77);

    // A bad data checksum is reported after the bytes were stored and summed.
    seg = lin = 0;
    sum = 0;
    EXPECT_EQ(ParseHexLine(":0100200055AB", 0, FlashImage, seg, lin, lo, hi, sum), 4);
    EXPECT_EQ(FlashImage[0x20], 0x55);
    EXPECT_EQ(sum, 0x55u);

    // A line cut short stores nothing and touches nothing.
    sum = 0;
    EXPECT_EQ(ParseHexLine(":04004000AABBCC", 0, FlashImage, seg, lin, lo, hi, sum), 4);
    EXPECT_EQ(FlashImage[0x40], 0xFF);
    EXPECT_EQ(sum, 0u);
}

TEST_F(ObjectFiles, SrecLineCodes)
{
    const LineCase cases[] = {
        {"S00600004844521B", 0},   // header
        {"S0060000484452FF", 0},   // header: checksum not tested
        {"S5030003F9", 0},
        {"S70500001000EA", 0},
        {"S804010000FA", 0},
        {"S9030100FB", 0},
        {"S1050000AABB95", 0},
        {"S1050000AABB96", 4},
        {"S1030010EC", 0},         // no data bytes, checksum still tested
        {"S1030010ED", 4},
        {"S4050000AABB95", 2},
        {"S6050000AABB95", 2},
        {"SX050000AABB95", 2},
        {":0100000055AA", 1},
        {"S1020000FD", 4},         // count smaller than address + checksum
        {"S30400000000", 4},
        {"S1090000AABB", 4},       // line shorter than its count
        {"S1", 4},
    };
    for (const auto &c : cases) {
        uint32_t addr = 0, lo = 0xFFFFFFFF, hi = 0, sum = 0;
        EXPECT_EQ(ParseSrecLine(c.line, 0, FlashImage, addr, lo, hi, sum), c.code) << c.line;
    }
}

TEST_F(ObjectFiles, SrecRangeIsLowestToHighestLastByteWhateverTheOrder)
{
    uint32_t addr = 0, lo = 0xFFFFFFFF, hi = 0, sum = 0;
    ASSERT_EQ(ParseSrecLine(SrecLine(2, 0x12000, {1, 2, 3, 4}), 0, FlashImage, addr, lo, hi, sum), 0);
    ASSERT_EQ(ParseSrecLine(SrecLine(2, 0x11000, {5, 6}), 0, FlashImage, addr, lo, hi, sum), 0);
    EXPECT_EQ(addr, 0x11000u);
    EXPECT_EQ(lo, 0x11000u);
    EXPECT_EQ(hi, 0x12003u);
    EXPECT_EQ(sum, 21u);
    EXPECT_EQ(FlashImage[0x12003], 4);
    EXPECT_EQ(FlashImage[0x11001], 6);
}

// Data that would pass 0xFFFFFFFF is refused whole (code 3) instead of wrapping to address 0;
// data ending exactly there is taken, and the highest address is its last byte.
TEST_F(ObjectFiles, AddressesNeverWrapPastTheTop)
{
    const std::vector<uint8_t> eight = {0, 1, 2, 3, 4, 5, 6, 7};
    struct Case {
        std::string base;   // Intel HEX base records before the data line, if any
        std::string line;
        int code;
        uint32_t lo, hi;
    };
    const Case cases[] = {
        {":02000004FFFFFC", ":10FFF800000102030405060708090A0B0C0D0E0F81", 3, 0xFFFFFFFF, 0},
        {":02000004FFFFFC", HexLine(0, 0xFFF8, eight), 0, 0xFFFFFFF8, 0xFFFFFFFF},
        // Linear and segment base together run past 32 bits before the field is added.
        {":02000004FFFFFC:02000002FFFFFE", HexLine(0, 0x0000, {1}), 3, 0xFFFFFFFF, 0},
        {"", "S30DFFFFFFFC0001020304050607DD", 3, 0xFFFFFFFF, 0},
        {"", SrecLine(3, 0xFFFFFFF8, eight), 0, 0xFFFFFFF8, 0xFFFFFFFF},
        // An S-record without data at address 0 leaves the highest address alone.
        {"", "S30500000000FA", 0, 0, 0},
    };
    for (const auto &c : cases) {
        uint32_t seg = 0, lin = 0, addr = 0, lo = 0xFFFFFFFF, hi = 0, sum = 0;
        for (size_t at = 0; at < c.base.size(); at += 15)
            ASSERT_EQ(ParseHexLine(c.base.substr(at, 15), 0, FlashImage, seg, lin, lo, hi, sum), 0);
        const int code = c.line[0] == ':' ? ParseHexLine(c.line, 0, FlashImage, seg, lin, lo, hi, sum)
                                          : ParseSrecLine(c.line, 0, FlashImage, addr, lo, hi, sum);
        EXPECT_EQ(code, c.code) << c.line;
        EXPECT_EQ(lo, c.lo) << c.line;
        EXPECT_EQ(hi, c.hi) << c.line;
        if (c.code != 0) {
            EXPECT_EQ(sum, 0u) << c.line;
        }
    }
    // Nothing landed at the bottom of the image.
    EXPECT_TRUE(std::all_of(FlashImage, FlashImage + 16, [](uint8_t b) { return b == 0xFF; }));

    // An S-record just below the base on the EEPROM pass: its offset runs past 32 bits and
    // nothing wraps round to the image's first bytes.
    uint32_t addr = 0, lo = 0xFFFFFFFF, hi = 0, sum = 0;
    EXPECT_EQ(ParseSrecLine(SrecLine(3, 0x0FFFFFFE, {1, 2, 3, 4}), 0x10000000, EepImage, addr, lo, hi, sum), 0);
    EXPECT_EQ(EepImage[0], 0xFF);
    EXPECT_EQ(EepImage[1], 0xFF);
}

TEST_F(ObjectFiles, HexPairToByteHasNoValidation)
{
    EXPECT_EQ(HexPairToByte('A', 'f'), 0xAF);
    EXPECT_EQ(HexPairToByte('0', '9'), 0x09);
    EXPECT_EQ(HexPairToByte('G', '0'), 0x00);   // 'G' is 16: 16*16 keeps 8 bits
    EXPECT_EQ(HexPairToByte('0', 'z'), 35);
}

// ---- family mapping ----

TEST_F(ObjectFiles, PagedMc9s08AndS12zMapping)
{
    CurChip.ChipFamily = 0xE0;
    CurChip.FlashSizeKB = 64;
    EXPECT_EQ(MapImageOffset(0x028000), 0x8000u);
    EXPECT_EQ(MapImageOffset(0x9000), 0x1000u);
    EXPECT_EQ(MapImageOffset(0xC000), 0xC000u);
    EXPECT_EQ(MapImageOffset(0x7BFFF), 0x1FFFFu);
    EXPECT_EQ(MapImageOffset(0x18000), 0x4000u);
    EXPECT_EQ(MapImageOffset(0x7FFF), 0x7FFFu);
    CurChip.FlashSizeKB = 32;
    EXPECT_EQ(MapImageOffset(0x028000), 0x28000u);
    EXPECT_EQ(MapImageOffset(0x9000), 0x9000u);
    CurChip.ChipFamily = 0xE8;
    EXPECT_EQ(MapImageOffset(0xFFFE0F), 0x3FFE0Fu);

    // Through a whole file: the paged part maps, the same file for a 32 KB part does not.
    const std::string path = Tmp.Path("paged.s28");
    WriteText(path, "S0030000FC\n" + SrecLine(2, 0x028000, {0xA1}) + "\n" + SrecLine(2, 0x9000, {0xB2}) + "\n" +
                        SrecLine(2, 0xC000, {0xC3}) + "\nS804000000FB\n");
    CurChip.ChipFamily = 0xE0;
    CurChip.FlashSizeKB = 64;
    uint32_t lo = 0, hi = 0, sum = 0;
    ReadSrecFile(path, 0, FlashImage, lo, hi, sum);
    EXPECT_EQ(FlashImage[0x8000], 0xA1);
    EXPECT_EQ(FlashImage[0x1000], 0xB2);
    EXPECT_EQ(FlashImage[0xC000], 0xC3);
    EXPECT_EQ(lo, 0x9000u);
    EXPECT_EQ(hi, 0x028000u);
    FillImageRows(FlashImage, 0x3FFFF, 0xFF);
    CurChip.FlashSizeKB = 32;
    ReadSrecFile(path, 0, FlashImage, lo, hi, sum);
    EXPECT_EQ(FlashImage[0x28000], 0xA1);
    EXPECT_EQ(FlashImage[0x9000], 0xB2);
    EXPECT_EQ(FlashImage[0x8000], 0xFF);
}

// ---- whole files made by independent tools ----

struct ToolCase {
    const char *name;
    const char *tool;
    const char *ext;
    uint32_t offset;
    size_t size;
    const char *command;   // %B input binary, %O output file, %A offset
    std::vector<const char *> mustContain;
};

std::string Expand(std::string cmd, const std::string &bin, const std::string &out, uint32_t offset)
{
    const auto rep = [&](const std::string &key, const std::string &val) {
        for (size_t p; (p = cmd.find(key)) != std::string::npos;)
            cmd.replace(p, key.size(), val);
    };
    char off[16];
    std::snprintf(off, sizeof off, "0x%X", offset);
    rep("%B", bin);
    rep("%O", out);
    rep("%A", off);
    return cmd;
}

TEST_F(ObjectFiles, ToolMadeFilesLoadExactly)
{
    const ToolCase cases[] = {
        {"intel linear", "srec_cat", "hex", 0x1FFF0, 200000,
         "srec_cat %B -binary -offset %A -o %O -intel", {":02000004"}},
        {"intel segment", "objcopy", "hex", 0x1FFF0, 200000,
         "objcopy -I binary -O ihex --change-addresses %A %B %O", {":02000002", ":00000001FF"}},
        {"s19", "srec_cat", "s19", 0x100, 40000,
         "srec_cat %B -binary -offset %A -o %O -motorola -address-length=2 -execution-start-address=%A",
         {"\nS1", "S9"}},
        {"s28", "objcopy", "s28", 0x10000, 200000,
         "objcopy -I binary -O srec --change-addresses %A %B %O", {"S0", "\nS2", "S8"}},
        {"s37", "objcopy", "s37", 0x123450, 300000,
         "objcopy -I binary -O srec --srec-forceS3 --change-addresses %A %B %O", {"S0", "\nS3", "S7"}},
        {"s37 by srec_cat", "srec_cat", "s37", 0x1A0001, 70001,
         "srec_cat %B -binary -offset %A -o %O -motorola -address-length=4 -execution-start-address=%A",
         {"S0", "\nS3", "S7"}},
    };
    uint32_t seed = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!ToolAvailable(c.tool))
            GTEST_SKIP() << c.tool << " not installed";
        const auto bin = RandomBytes(c.size, seed++);
        const std::string binPath = Tmp.Path(std::string("in") + std::to_string(seed) + ".bin");
        const std::string objPath = Tmp.Path(std::string("obj") + std::to_string(seed) + "." + c.ext);
        WriteBytes(binPath, bin);
        ASSERT_EQ(RunCommand(Expand(c.command, binPath, objPath, c.offset) + " 2>/dev/null"), 0);
        const std::string text = ReadText(objPath);
        for (const char *m : c.mustContain)
            ASSERT_NE(text.find(m), std::string::npos) << "fixture lacks " << m;

        FillImageRows(FlashImage, 0x3FFFF, 0xFF);
        uint32_t lo = 0, hi = 0, acc = 0;
        if (c.ext[0] == 'h')
            ReadHexFile(objPath, 0, FlashImage, lo, hi, acc);
        else
            ReadSrecFile(objPath, 0, FlashImage, lo, hi, acc);
        EXPECT_TRUE(HeadlessUi().Boxes.empty()) << HeadlessUi().Boxes.front();
        EXPECT_EQ(lo, c.offset);
        EXPECT_EQ(hi, c.offset + c.size - 1);
        EXPECT_EQ(acc, Sum(bin));
        EXPECT_EQ(Sums.EepInFile, 0);
        EXPECT_TRUE(std::equal(bin.begin(), bin.end(), FlashImage + c.offset));
        EXPECT_EQ(FlashImage[c.offset - 1], 0xFF);
        EXPECT_EQ(FlashImage[c.offset + c.size], 0xFF);
    }
}

TEST_F(ObjectFiles, KinetisDataFlashTwoPassLoad)
{
    if (!ToolAvailable("srec_cat"))
        GTEST_SKIP() << "srec_cat not installed";
    CurChip.ChipFamily = 0x80;
    CurChip.EepStart = 0x10000000;
    CurChip.EepEnd = 0x1000FFFF;
    const auto flash = RandomBytes(5000, 11);
    const auto eep = RandomBytes(300, 12);
    WriteBytes(Tmp.Path("f.bin"), flash);
    WriteBytes(Tmp.Path("e.bin"), eep);
    for (const char *fmt : {"-intel", "-motorola -address-length=4"}) {
        SCOPED_TRACE(fmt);
        const std::string obj = Tmp.Path("kin.obj");
        ASSERT_EQ(RunCommand("srec_cat " + Tmp.Path("f.bin") + " -binary " + Tmp.Path("e.bin") +
                             " -binary -offset 0x10000000 -o " + obj + " " + fmt),
                  0);
        FillImageRows(FlashImage, 0x3FFFF, 0xFF);
        FillImageRows(EepImage, tebrin::EepImageSize / 16 - 1, 0xFF);
        const bool hex = fmt[1] == 'i';
        uint32_t lo = 0, hi = 0, acc = 0;
        (hex ? ReadHexFile : ReadSrecFile)(obj, 0, std::span<uint8_t>(FlashImage), lo, hi, acc);
        EXPECT_EQ(Sums.EepInFile, 1);
        EXPECT_TRUE(std::equal(flash.begin(), flash.end(), FlashImage));
        EXPECT_EQ(EepImage[0], 0xFF);
        EXPECT_EQ(lo, 0u);
        EXPECT_EQ(hi, 0x10000000u + 299);
        EXPECT_EQ(acc, Sum(flash) + Sum(eep));
        // Second pass into the EEPROM image.
        (hex ? ReadHexFile : ReadSrecFile)(obj, CurChip.EepStart, std::span<uint8_t>(EepImage), lo, hi, acc);
        EXPECT_TRUE(std::equal(eep.begin(), eep.end(), EepImage));
        EXPECT_EQ(EepImage[300], 0xFF);
        EXPECT_EQ(acc, 2 * (Sum(flash) + Sum(eep)));
        EXPECT_TRUE(HeadlessUi().MemoLines().empty());   // nothing dropped
    }
}

TEST_F(ObjectFiles, RecordsOutsideTheImageAreDroppedCountedAndReported)
{
    // An EEPROM pass whose records run past the end of the EEPROM image.
    CurChip.ChipFamily = 0x80;
    const uint32_t eepStart = 0x10000000;
    const uint32_t nearEnd = eepStart + tebrin::EepImageSize - 2;
    const std::string path = Tmp.Path("over.s37");
    WriteText(path, SrecLine(3, nearEnd, {1, 2, 3, 4, 5}) + "\r\n" + SrecLine(3, eepStart + 0x100000, {9}) + "\r\n");
    uint32_t lo = 0, hi = 0, acc = 0;
    ReadSrecFile(path, eepStart, EepImage, lo, hi, acc);
    EXPECT_EQ(EepImage[tebrin::EepImageSize - 2], 1);
    EXPECT_EQ(EepImage[tebrin::EepImageSize - 1], 2);
    EXPECT_EQ(acc, 24u);   // dropped bytes still count
    ASSERT_EQ(HeadlessUi().MemoLines().size(), 1u);
    EXPECT_NE(HeadlessUi().MemoLines()[0].find("4 bytes"), std::string::npos) << HeadlessUi().MemoLines()[0];

    // S12Z: flash data of the file fall far beyond the EEPROM image on the second pass.
    HeadlessUi().MemoClear();
    CurChip.ChipFamily = 0xE8;
    CurChip.EepStart = 0x100000;
    const std::string s12z = Tmp.Path("s12z.hex");
    WriteText(s12z, ":0200000400FFFB\n" + HexLine(0, 0xFE00, {0xAB, 0xCD}) + "\n:00000001FF\n");
    ReadHexFile(s12z, 0, FlashImage, lo, hi, acc);
    EXPECT_EQ(FlashImage[0x3FFE00], 0xAB);
    EXPECT_EQ(Sums.EepInFile, 0);
    EXPECT_TRUE(HeadlessUi().MemoLines().empty());
    ReadHexFile(s12z, CurChip.EepStart, EepImage, lo, hi, acc);
    ASSERT_EQ(HeadlessUi().MemoLines().size(), 1u);
    EXPECT_NE(HeadlessUi().MemoLines()[0].find("2 bytes"), std::string::npos);
}

TEST_F(ObjectFiles, ErrorBoxOkGoesOnAbortStops)
{
    const std::string path = Tmp.Path("bad.hex");
    WriteText(path, HexLine(0, 0x10, {1}) + "\n:0100200055AB\n" + HexLine(0, 0x30, {3}) + "\n" +
                        HexLine(0, 0x40, {4}) + "\n");
    HeadlessUi().Answers = {mrOk};
    uint32_t lo = 0, hi = 0, acc = 0;
    ReadHexFile(path, 0, FlashImage, lo, hi, acc);
    ASSERT_EQ(HeadlessUi().Boxes, std::vector<std::string>{"Line 2 Data Error : 4."});
    EXPECT_EQ(FlashImage[0x40], 4);
    EXPECT_EQ(hi, 0x40u);

    FillImageRows(FlashImage, 0x3FFFF, 0xFF);
    HeadlessUi().Boxes.clear();
    HeadlessUi().Answers = {mrAbort};
    lo = hi = acc = 0;
    ReadHexFile(path, 0, FlashImage, lo, hi, acc);
    EXPECT_EQ(FlashImage[0x20], 0x55);   // stored before its checksum failed
    EXPECT_EQ(FlashImage[0x30], 0xFF);   // never read
    EXPECT_EQ(hi, 0x10u);                // the aborted line's range is not taken
    EXPECT_EQ(acc, 1u + 0x55u);
}

TEST_F(ObjectFiles, LineCounterWrapsAfter65535)
{
    std::string text;
    for (int i = 0; i < 65536; ++i)
        text += ":00000001FF\n";
    text += ":0100000055AB\n";   // line 65,537 counts as line 1
    WriteText(Tmp.Path("long.hex"), text);
    uint32_t lo = 0, hi = 0, acc = 0;
    ReadHexFile(Tmp.Path("long.hex"), 0, FlashImage, lo, hi, acc);
    EXPECT_EQ(HeadlessUi().Boxes, std::vector<std::string>{"Line 1 Data Error : 4."});
}

TEST_F(ObjectFiles, TextReaderFailsOnAMissingFile)
{
    uint32_t lo = 0, hi = 0, acc = 0;
    EXPECT_THROW(ReadHexFile(Tmp.Path("none.hex"), 0, FlashImage, lo, hi, acc), tebrin::EInOutError);
    EXPECT_THROW(ReadSrecFile(Tmp.Path("none.s19"), 0, FlashImage, lo, hi, acc), tebrin::EInOutError);
}

TEST_F(ObjectFiles, ReadersRefuseWhatIsNoRegularFileWithoutBlocking)
{
    // A FIFO without a writer would block an ordinary open or read for good.
    const std::string fifo = Tmp.Path("pipe.hex");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FlashImage[0] = 0x5A;
    for (const std::string &path : {fifo, std::string("/dev/null"), Tmp.Root()}) {
        uint32_t lo = 1, hi = 2, acc = 3;
        EXPECT_THROW(ReadHexFile(path, 0, FlashImage, lo, hi, acc), tebrin::EInOutError) << path;
        EXPECT_THROW(ReadSrecFile(path, 0, FlashImage, lo, hi, acc), tebrin::EInOutError) << path;
        EXPECT_THROW(ReadBinFile(path, FlashImage, 0, lo, acc), tebrin::EInOutError) << path;
        EXPECT_EQ(lo, 1u);
        EXPECT_EQ(hi, 2u);
        EXPECT_EQ(acc, 3u);
    }
    EXPECT_EQ(FlashImage[0], 0x5A);
    EXPECT_TRUE(HeadlessUi().Boxes.empty());
}

// ---- raw binary files ----

TEST_F(ObjectFiles, BinaryReadLimits)
{
    const auto big = RandomBytes(2 * 1048576, 21);
    WriteBytes(Tmp.Path("big.bin"), big);
    uint32_t last = 0, sum = 0;
    ReadBinFile(Tmp.Path("big.bin"), FlashImage, 0x10000, last, sum);
    EXPECT_EQ(last, 0xFFFFFu);
    EXPECT_TRUE(std::equal(big.begin(), big.begin() + 1048576, FlashImage + 0x10000));
    EXPECT_EQ(FlashImage[0x10000 + 1048576], 0xFF);
    EXPECT_EQ(sum, std::accumulate(big.begin(), big.begin() + 1048576, 0u));

    const std::vector<uint8_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    WriteBytes(Tmp.Path("ten.bin"), ten);
    last = 0;
    sum = 100;
    ReadBinFile(Tmp.Path("ten.bin"), EepImage, 0, last, sum);
    EXPECT_EQ(last, 9u);
    EXPECT_EQ(sum, 155u);
    EXPECT_EQ(EepImage[9], 10);
    EXPECT_EQ(EepImage[10], 0xFF);

    // A last index above 0 on entry limits the read to that many bytes.
    last = 4;
    sum = 0;
    ReadBinFile(Tmp.Path("ten.bin"), FlashImage, 0, last, sum);
    EXPECT_EQ(last, 4u);
    EXPECT_EQ(sum, 10u);
    EXPECT_EQ(FlashImage[4], 0xFF);

    // Missing file: nothing changes.
    last = 7;
    sum = 3;
    ReadBinFile(Tmp.Path("none.bin"), FlashImage, 0, last, sum);
    EXPECT_EQ(last, 7u);
    EXPECT_EQ(sum, 3u);
    EXPECT_TRUE(HeadlessUi().MemoLines().empty());
}

TEST_F(ObjectFiles, BinaryPlacedNearTheImageEndStopsThere)
{
    const auto data = RandomBytes(4096, 22);
    WriteBytes(Tmp.Path("d.bin"), data);
    const uint32_t dest = tebrin::FlashImageSize - 1024;
    uint32_t last = 0, sum = 0;
    ReadBinFile(Tmp.Path("d.bin"), FlashImage, dest, last, sum);
    EXPECT_EQ(last, 1023u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1024, FlashImage + dest));
    EXPECT_EQ(sum, std::accumulate(data.begin(), data.begin() + 1024, 0u));
    ASSERT_EQ(HeadlessUi().MemoLines().size(), 1u);
    EXPECT_NE(HeadlessUi().MemoLines()[0].find("3072 bytes"), std::string::npos);

    // EEPROM data file longer than the EEPROM image.
    HeadlessUi().MemoClear();
    WriteBytes(Tmp.Path("e.bin"), RandomBytes(tebrin::EepImageSize + 100, 23));
    last = 0;
    ReadBinFile(Tmp.Path("e.bin"), EepImage, 0, last, sum);
    EXPECT_EQ(last, tebrin::EepImageSize - 1);
    ASSERT_EQ(HeadlessUi().MemoLines().size(), 1u);
    EXPECT_NE(HeadlessUi().MemoLines()[0].find("100 bytes"), std::string::npos);
}

TEST_F(ObjectFiles, WriteBinFileRanges)
{
    for (uint32_t i = 0; i < 64; ++i)
        FlashImage[i] = static_cast<uint8_t>(i);
    WriteBinFile(Tmp.Path("a.bin"), FlashImage, 3, 10);
    EXPECT_EQ(ReadBytes(Tmp.Path("a.bin")), std::vector<uint8_t>({3, 4, 5, 6, 7, 8, 9, 10}));
    WriteBinFile(Tmp.Path("a.bin"), FlashImage, 10, 3);
    EXPECT_TRUE(ReadBytes(Tmp.Path("a.bin")).empty());
    // A range past the image's end is cut there.
    WriteBinFile(Tmp.Path("b.bin"), EepImage, tebrin::EepImageSize - 16, tebrin::EepImageSize + 100);
    EXPECT_EQ(ReadBytes(Tmp.Path("b.bin")).size(), 16u);
    EXPECT_THROW(WriteBinFile(Tmp.Path("no/such/dir.bin"), FlashImage, 0, 1), tebrin::EInOutError);
    // A FIFO as the target is refused at once and stays a FIFO.
    ASSERT_EQ(::mkfifo(Tmp.Path("pipe.bin").c_str(), 0600), 0);
    EXPECT_THROW(WriteBinFile(Tmp.Path("pipe.bin"), FlashImage, 0, 1), tebrin::EInOutError);
    struct stat st {};
    ASSERT_EQ(::stat(Tmp.Path("pipe.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ObjectFiles, FillCoversWholeRowsInsideTheImage)
{
    FillImageRows(EepImage, 0, 0x00);
    EXPECT_EQ(EepImage[15], 0x00);
    EXPECT_EQ(EepImage[16], 0xFF);
    FillImageRows(EepImage, 0x3FFFF, 0x5A);   // more rows than the image holds
    EXPECT_EQ(EepImage[tebrin::EepImageSize - 1], 0x5A);
}

// A paged MC9S08 part: the first and the last address of every row of the page table, and the
// addresses just outside the window at 0x8000 to 0xBFFF.
TEST_F(ObjectFiles, PagedMc9s08MappingAtEveryPageEdge)
{
    CurChip.ChipFamily = 0xE0;
    CurChip.FlashSizeKB = 128;
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x7FFF, 0x7FFF},    {0x8000, 0x0000},    {0xBFFF, 0x3FFF},    {0xC000, 0xC000},
        {0x17FFF, 0x17FFF},  {0x18000, 0x4000},   {0x27FFF, 0x7FFF},   {0x28000, 0x8000},
        {0x37FFF, 0xBFFF},   {0x38000, 0xC000},   {0x47FFF, 0xFFFF},   {0x48000, 0x10000},
        {0x57FFF, 0x13FFF},  {0x58000, 0x14000},  {0x67FFF, 0x17FFF},  {0x68000, 0x18000},
        {0x77FFF, 0x1BFFF},  {0x78000, 0x1C000},  {0x7BFFF, 0x1FFFF},
    };
    for (auto [offset, want] : cases)
        EXPECT_EQ(MapImageOffset(offset), want) << std::hex << offset;
}

} // namespace
