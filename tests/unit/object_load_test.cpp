/*
 * Tests the object-load layer: reader choice by extension, image clearing per chip family, the
 * report and checksum memo lines, MD5 logging, EEPROM data files, saved file sizes and view
 * layouts. Each test starts from reset state with the headless UI, a 1 KB flash range at 0, both
 * EEPROM bounds at 0xFFFFFFFF and freshly cleared images. Results are read from stamp-stripped
 * memo lines, status panels and the images.
 */
#include "data/object_load.h"

#include "data/object_files.h"
#include "state/defin_zeq.h"
#include "base/format.h"
#include "state/ui_sink.h"
#include "support/file_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace tebrin::test;

namespace {

// Memo lines without their "> <time> " stamp.
std::vector<std::string> MemoTexts()
{
    std::vector<std::string> out;
    for (const auto &l : HeadlessUi().MemoLines()) {
        // A stamped line starts with "> " and its stamp ends at the next space; a stamped line
        // without a further space is kept whole.
        if (l.rfind("> ", 0) == 0) {
            const size_t sp = l.find(' ', 2);
            out.push_back(sp == std::string::npos ? l : l.substr(sp + 1));
        } else {
            out.push_back(l);
        }
    }
    return out;
}

bool MemoHas(const std::string &text)
{
    for (const auto &l : MemoTexts())
        if (l == text)
            return true;
    return false;
}

class ObjectLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSharedState();
        SetUiSink(nullptr);
        HeadlessUi().Reset();
        CurChip.ChipFamily = 0x10;
        CurChip.ChipSelected = 1;
        CurChip.FlashStart = 0;
        CurChip.FlashEnd = 0x3FF;
        CurChip.EepStart = CurChip.EepEnd = 0xFFFFFFFF;
        tebrin::ClearImagesForNewLoad();
    }
    TempDir Tmp;
    // One data byte 0x5A at 0x10 as Intel HEX, S-record and raw text.
    const std::string HexText = ":010010005A95\n:00000001FF\n";
    const std::string SrecText = "S00600004844521B\nS10400105A91\nS9030000FC\n";
};

TEST_F(ObjectLoad, ReaderChosenByUpperCasedExtension)
{
    struct Case {
        const char *name;
        const char *content;
        bool known;
    } cases[] = {
        {"a.hex", ":010010005A95\n", true},   {"a.s19", "S10400105A91\n", true},
        {"a.S195", "S10400105A91\n", true},   {"a.mot", "S10400105A91\n", true},
        {"a.srec", "S10400105A91\n", true},   {"a.sx", "S10400105A91\n", true},
        {"a.s28", "S10400105A91\n", false},   {"noext", ":010010005A95\n", false},
        {"a.b/noext", ":010010005A95\n", false},
    };
    std::filesystem::create_directories(Tmp.Path("a.b"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tebrin::ClearImagesForNewLoad();
        HeadlessUi().MemoClear();
        WriteText(Tmp.Path(c.name), c.content);
        // Only the extension counts: .S195 is read as an S-record while .s28 and names without an
        // extension are refused, and the dot in the directory "a.b" makes no extension.
        EXPECT_EQ(tebrin::ReadObjectFileByExtension(Tmp.Path(c.name), nullptr), c.known);
        // A refused file leaves FileLoaded at 0 and flash at 0xFF, yet its path still reaches
        // status panel 2 and the two opening memo lines are still written.
        EXPECT_EQ(FileLoaded, c.known ? 1 : 0);
        EXPECT_EQ(FlashImage[0x10], c.known ? 0x5A : 0xFF);
        EXPECT_EQ(HeadlessUi().StatusPanels[2], Tmp.Path(c.name));
        EXPECT_EQ(MemoHas("读取文件失败：无效的文件格式!"), !c.known);
        EXPECT_EQ(MemoTexts().at(0), " ");
        EXPECT_EQ(MemoTexts().at(1), "Load object file of \"" + Tmp.Path(c.name) + "\".");
    }
    // Set even by the refused last case, and holding only the base name without its directory.
    EXPECT_EQ(LoadedFileName, "noext");
}

TEST_F(ObjectLoad, BinaryAsksForTheOffsetFirst)
{
    WriteBytes(Tmp.Path("a.BIN"), {1, 2, 3, 4, 5});
    bool asked = false;
    // The callback runs before the read and sets the offset; 0x1237 becomes 0x1230, so the five
    // bytes land at 0x1230 to 0x1234.
    EXPECT_TRUE(tebrin::ReadObjectFileByExtension(Tmp.Path("a.BIN"), [&] {
        asked = true;
        Ctrl.BinOffset = 0x1237;   // low four bits are cleared
    }));
    EXPECT_TRUE(asked);
    EXPECT_EQ(FlashImage[0x1230], 1);
    EXPECT_EQ(FlashImage[0x1234], 5);
    // ObjEnd is the last index read (five bytes give 4) and ObjAcc32 their sum, 1+2+3+4+5 = 15.
    EXPECT_EQ(Sums.ObjEnd, 4u);
    EXPECT_EQ(Sums.ObjAcc32, 15);
}

TEST_F(ObjectLoad, ImageClearingByFamily)
{
    const struct {
        uint8_t family, lpc80, lpc55, fill;
    } cases[] = {{0x00, 0, 0, 0x00}, {0x40, 1, 0, 0x00}, {0x30, 0, 1, 0x00}, {0x10, 0, 0, 0xFF}, {0xE0, 0, 0, 0xFF}};
    // Flash clears to 0x00 for family 0 and for the Lpc80 and Lpc55 driver cases, to 0xFF
    // otherwise; EEPROM is zeroed first to show it is reset to 0xFF in every case.
    for (const auto &c : cases) {
        CurChip.ChipFamily = c.family;
        CurChip.Lpc80Flag = c.lpc80;
        CurChip.Lpc55DriverFlag = c.lpc55;
        std::memset(EepImage, 0, sizeof EepImage);
        tebrin::ClearImagesForNewLoad();
        EXPECT_EQ(FlashImage[0], c.fill);
        EXPECT_EQ(FlashImage[tebrin::FlashImageSize - 1], c.fill);
        EXPECT_EQ(EepImage[tebrin::EepImageSize - 1], 0xFF);
    }
    CurChip.ChipFamily = 0xE8;
    tebrin::ClearImagesForNewLoad();
    EXPECT_EQ(FlashImage[0x3FFE0F], 0xFE);
}

TEST_F(ObjectLoad, ReportAndChecksumLines)
{
    WriteText(Tmp.Path("a.hex"), HexText);
    ASSERT_TRUE(tebrin::ReadObjectFileByExtension(Tmp.Path("a.hex"), nullptr));
    HeadlessUi().MemoClear();
    tebrin::LogObjectFileReport();
    tebrin::ComputeAndLogChipChecksums(0, 0x3FF);
    tebrin::ComputeAndLogImageChecksum();
    // The chip ACC line shows 0x10000 minus the sum's low 16 bits, 0x10000 - 0xFB5B = 0x04A5,
    // while the last line keeps the full 32-bit sum.
    const std::vector<std::string> expected = {
        "",
        "Object File Start Address  = 0x000010.",
        "Object File End Address    = 0x000010.",
        "Object File ACC32 CehckSum = 0x0000005A.",
        " ",
        "Chip Start Address = 0x000000.",
        "Chip End Address   = 0x0003FF.",
        "",
        "Chip ACC CheckSum = 0x04A5",   // 0x3FC00 - 0xFF + 0x5A = 0x3FB5B
        "Chip CRC CheckSum = 0x" + Format("%0.4x", Sums.ChipCrcSum),
        " ",
        "芯片所有数据ACC32/CRC16校验和 = 0x0003FB5B/0x" + Format("%0.4x", Sums.ChipCrcSum),
    };
    EXPECT_EQ(MemoTexts(), expected);
    // The CRC is taken from Sums.ChipCrcSum, so only its format and the match between memo and
    // status panel are checked.
    EXPECT_EQ(HeadlessUi().StatusPanels[0], "CRCSum: 0x" + Format("%0.4x", Sums.ChipCrcSum));
    EXPECT_EQ(HeadlessUi().StatusPanels[1], "AccSum: 0x04A5");
}

TEST_F(ObjectLoad, EmptyKilobyteAndLpc8xxActualLines)
{
    tebrin::ComputeAndLogChipChecksums(0, 0x3FF);
    // An all-0xFF kilobyte sums to 0x3FC00, low 16 bits 0xFC00, negated to 0x0400.
    EXPECT_TRUE(MemoHas("Chip ACC CheckSum = 0x0400"));
    CurChip.ChipFamily = 0x40;
    CurChip.ChipType = 4;
    tebrin::ComputeAndLogChipChecksums(0, 0x3FF);
    // For family 0x40 type 4 the actual-data line covers 0x380 bytes, 128 fewer than the range,
    // and is not negated.
    EXPECT_TRUE(MemoHas(Format("Chip Actual Data ACC CheckSum = 0x%0.4x", (0x380 * 0xFF) & 0xFFFF)));
    CurChip.EepStart = 0x10000000;
    CurChip.EepEnd = 0x100003FF;
    tebrin::ComputeAndLogEepChecksums();
    // The EEPROM line takes the plain low 16 bits of 1024 bytes of 0xFF, 0xFC00, without negation.
    EXPECT_TRUE(MemoHas(Format("Chip EEP ACC/CRC CheckSum = 0xFC00/0x%0.4x", Sums.EepCrcSum)));
}

TEST_F(ObjectLoad, Md5LogLines)
{
    WriteText(Tmp.Path("a.hex"), "abc");
    EXPECT_EQ(tebrin::ComputeAndLogFileMd5(Tmp.Path("a.hex")), 0);
    EXPECT_TRUE(MemoHas("Load File MD5 Check is: 900150983CD24FB0D6963F7D28E17F72"));
    // Stdout is captured and dropped around the failing call, which returns 2 and logs that same
    // code.
    testing::internal::CaptureStdout();
    EXPECT_EQ(tebrin::ComputeAndLogFileMd5(Tmp.Path("none.hex")), 2);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(MemoHas("MD5 Calculate Error : 2. "));
}

TEST_F(ObjectLoad, EepromDataFiles)
{
    // Intel HEX and S19 addresses index the EEPROM image; .SREC, .SX and no extension read raw.
    WriteText(Tmp.Path("e.hex"), HexText);
    tebrin::ReadEepDataFile(Tmp.Path("e.hex"));
    EXPECT_EQ(EepImage[0x10], 0x5A);
    EXPECT_EQ(HeadlessUi().MemoLines().at(0), "Load EEP Data file of \"" + Tmp.Path("e.hex") + "\" at ");
    tebrin::ClearImagesForNewLoad();
    WriteText(Tmp.Path("e.s19"), SrecText);
    tebrin::ReadEepDataFile(Tmp.Path("e.s19"));
    EXPECT_EQ(EepImage[0x10], 0x5A);
    for (const char *name : {"e.srec", "e.sx", "eep"}) {
        tebrin::ClearImagesForNewLoad();
        WriteText(Tmp.Path(name), SrecText);
        tebrin::ReadEepDataFile(Tmp.Path(name));
        // Raw reading copies the file text byte for byte from index 0 and leaves the byte after
        // its last character at 0xFF.
        EXPECT_EQ(EepImage[0], 'S') << name;
        EXPECT_EQ(EepImage[0x10], static_cast<uint8_t>(SrecText[0x10])) << name;
        EXPECT_EQ(EepImage[SrecText.size()], 0xFF) << name;
    }
    // The 41-byte text lies at the start of the image, so the check from 0 finds data and the one
    // from 100 finds only fill.
    EXPECT_TRUE(tebrin::EepRowsHoldData(0, 1));
    EXPECT_FALSE(tebrin::EepRowsHoldData(100, 3));
}

TEST_F(ObjectLoad, SavedFileSizes)
{
    CurChip.FlashStart = 0x0;
    CurChip.FlashEnd = 0x7FFF;
    CurChip.Lpc80Flag = 1;
    tebrin::SaveFlashRangeFile(Tmp.Path("f.bin"));
    // With Lpc80Flag set the saved file is 128 bytes short of the 32 KB range.
    EXPECT_EQ(ReadBytes(Tmp.Path("f.bin")).size(), 0x8000u - 128);
    CurChip.Lpc80Flag = 0;
    CurChip.ChipFamily = 0xE8;
    CurChip.FlashStart = 0xFE0000;
    CurChip.FlashEnd = 0xFFFFFF;
    FlashImage[0x3E0000] = 0x11;
    // For family 0xE8 the range from 0xFE0000 is read from image offset 0x3E0000, whose first byte
    // was set to 0x11.
    tebrin::SaveFlashRangeFile(Tmp.Path("s.bin"));
    const auto s = ReadBytes(Tmp.Path("s.bin"));
    ASSERT_EQ(s.size(), 0x20000u);
    EXPECT_EQ(s[0], 0x11);
    // With bit 15 set, EepSize counts kilobytes in its low bits (0x40 gives 65536, 0x200 gives
    // 524288); otherwise it is bytes, and 0 writes an empty file.
    for (const auto &c : {std::pair<uint16_t, size_t>{0x8040, 65536}, {0x0100, 256}, {0, 0}, {0x8200, 524288}}) {
        CurChip.EepSize = c.first;
        tebrin::SaveEepDataFile(Tmp.Path("e.bin"));
        EXPECT_EQ(ReadBytes(Tmp.Path("e.bin")).size(), c.second) << c.first;
    }
}

TEST_F(ObjectLoad, FlashViewLayouts)
{
    auto l = tebrin::FlashViewLayout(0, 0x17FFFF);
    // Rows are 16 bytes: 0x180000 / 16 = 98304, and FirstImageRow is the start over 16.
    EXPECT_EQ(l.Rows, 98304u);
    EXPECT_EQ(l.FirstImageRow, 0u);
    l = tebrin::FlashViewLayout(0x100, 0x108);   // a part row at the end counts
    EXPECT_EQ(l.Rows, 1u);
    EXPECT_EQ(l.FirstImageRow, 0x10u);
    CurChip.Lpc80Flag = 1;
    // Lpc80 drops 128 bytes, 8 rows, from 0x800.
    EXPECT_EQ(tebrin::FlashViewLayout(0, 0x7FFF).Rows, 0x800u - 8);
    CurChip.Lpc80Flag = 0;
    CurChip.ChipFamily = 0xE8;
    l = tebrin::FlashViewLayout(0xFE0000, 0xFFFFFF);
    // Family 0xE8 maps 0xFE0000 to image row 0x3E000 but keeps the chip address as FirstAddress;
    // 0x20000 bytes give 0x2000 rows.
    EXPECT_EQ(l.FirstImageRow, 0x3E000u);
    EXPECT_EQ(l.FirstAddress, 0xFE0000u);
    EXPECT_EQ(l.Rows, 0x2000u);
    CurChip.EepSize = 0x8040;
    // EepSize 0x8040 means 65536 bytes, 4096 rows of 16.
    EXPECT_EQ(tebrin::EepViewRows(), 4096u);
}

} // namespace
