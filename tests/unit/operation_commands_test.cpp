// Option gathering before an operation: control states into the shared settings and the log
// lines, and the first command of the download and the Auto starts.
#include "base/format.h"
#include "chips/chip_catalogue.h"
#include "protocol/command_builders.h"
#include "state/defin_zeq.h"
#include "protocol/operation_commands.h"
#include "protocol/packet_check.h"
#include "state/ui_sink.h"
#include "support/chip_choice.h"
#include "support/channel_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Memo lines without their "> <time> " prefix (lines without time stamp stay whole).
std::string Text(const std::string &line)
{
    // The "> Control Setting" line has no time stamp and stays whole. On "> 09:13:22 Programmer 3
    // : ..." the first space after index 2 ends the stamp, leaving "Programmer 3 : ...".
    if (line.rfind("> ", 0) != 0 || line.rfind("> Control Setting", 0) == 0)
        return line;
    // The search starts at index 2 to skip the space inside "> ". A line with no later space is
    // returned whole.
    const auto space = line.find(' ', 2);
    return space == std::string::npos ? line : line.substr(space + 1);
}

// Every test starts on a KE0x part whose EEPROM range is 0x10000000 up to, but not including,
// 0x10000100. Memo lines are read back through HeadlessUi().
class CollectSettings : public tebrin::test::ChannelFixture {
protected:
    void SetUp() override
    {
        ChannelFixture::SetUp();
        SetUiSink(nullptr);
        Kinetis("MKE02Z64VLD4");
    }
    // The serial-number test relies on these bounds: the start address counts as inside the EEPROM
    // range and the end address does not.
    void Kinetis(const char *name)
    {
        CurChip.ChipFamily = ChipFam::KE0x;
        CurChip.ChipName = name;
        CurChip.EepStart = 0x10000000;
        CurChip.EepEnd = 0x10000100;
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        for (const auto &l : HeadlessUi().MemoLines())
            out.push_back(Text(l));
        return out;
    }
    // Control values by name. Left empty in the first test, so the values checked there are what
    // the defaults give.
    TControlInputs In;
};

TEST_F(CollectSettings, StartUpControlsOnAKinetisPart)
{
    // Only the low byte of CountControl is replaced (0 with its box clear), so 0x123456FF becomes
    // 0x12345600.
    Ctrl.CountControl = 0x123456FF;
    Ctrl.SyncTime = 1234; // only S08/S12 parts take the sync time
    CollectControlSettings(In);

    EXPECT_EQ(Ctrl.PowerStable, 10);
    EXPECT_EQ(Ctrl.InTime, 16);
    EXPECT_EQ(Ctrl.OffTime, 16);
    EXPECT_EQ(Ctrl.ClockCode, 0);
    EXPECT_EQ(Ctrl.AutoDetect, 0);
    EXPECT_EQ(Ctrl.EepEnabled, 0);
    EXPECT_EQ(Ctrl.PcfProtect, 0);
    EXPECT_EQ(Ctrl.MaxCount, -1);
    EXPECT_EQ(static_cast<uint32_t>(Ctrl.CountControl), 0x12345600u);
    EXPECT_EQ(Ctrl.SyncTime, 1234);
    EXPECT_EQ(Ctrl.ScanMode, 0);
    EXPECT_EQ(Sn.SnLength, 4);
    EXPECT_EQ(Sn.SnGain, 1);
    EXPECT_EQ(Sn.SnFlags, 0);
    EXPECT_EQ(Sn.SnValue, 0);
    EXPECT_EQ(Sn.SnAddress, 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<uint32_t>(Sn.SnHighWord), 0xFFFFFFFFu);
    // The control line ends with the sync time in hex: 0x4D2 is 1234.
    const std::vector<std::string> expected = {
        "Serial No function is not used!",
        "> Control Setting(Hex): 80,00,00,00,  00,04,00,00,  00,04,00,00,4D2.",
    };
    EXPECT_EQ(Lines(), expected);
}

TEST_F(CollectSettings, TimingClockAndSwitches)
{
    struct Case {
        int pwr, in, out, clk;
        uint8_t power, inTime, offTime, clock;
    };
    // Power is the value divided by 10, and in and off times by 30, with the remainder dropped:
    // 529/30 gives 17 and 2000/30 gives 66. Clock indexes 0 to 5 give 0, 1, 3, 7, 15 and 31, while
    // index 6 and the out-of-range -1 both give 127.
    const Case cases[] = {
        {100, 500, 500, 0, 10, 16, 16, 0},   {1000, 1500, 2000, 1, 100, 50, 66, 1},
        {10, 300, 300, 2, 1, 10, 10, 3},     {110, 529, 531, 3, 11, 17, 17, 7},
        {100, 500, 500, 4, 10, 16, 16, 15},  {100, 500, 500, 5, 10, 16, 16, 31},
        {100, 500, 500, 6, 10, 16, 16, 127}, {100, 500, 500, -1, 10, 16, 16, 127},
    };
    for (const Case &c : cases) {
        In["SpinEditPwr"] = c.pwr;
        In["SpinEditIn"] = c.in;
        In["SpinEditOut"] = c.out;
        In["ComBoxSpdCLK"] = c.clk;
        CollectControlSettings(In);
        EXPECT_EQ(Ctrl.PowerStable, c.power) << c.pwr;
        EXPECT_EQ(Ctrl.InTime, c.inTime) << c.in;
        EXPECT_EQ(Ctrl.OffTime, c.offTime) << c.out;
        EXPECT_EQ(Ctrl.ClockCode, c.clock) << c.clk;
    }

    // These boxes stay set for the rest of the test. OptFlags1 and ScanMode are checked only as
    // whole values.
    In["CheckBoxAut"] = true;
    In["RadioGpVolt"] = 1;
    In["ChkBoxMute"] = true;
    In["ChkBoxEnEep"] = true;
    In["SNOrderChk"] = true;
    In["CheckBoxCtrl"] = true;
    In["SpinEditNum"] = 500;
    In["ChkBoxVfyO"] = true;
    In["ChkBoxPSDN"] = true;
    In["SpinEditSNL"] = 8;
    In["SpinEditGain"] = 99;
    CollectControlSettings(In);
    EXPECT_EQ(Ctrl.AutoDetect, 15);
    EXPECT_EQ(Ctrl.OptFlags1, 0xCC);
    EXPECT_EQ(Ctrl.EepEnabled, 1);
    EXPECT_EQ(Ctrl.MaxCount, 500);
    EXPECT_EQ(Ctrl.CountControl & 0xFF, 15);
    EXPECT_EQ(Ctrl.OptFlags4, 0x80);
    EXPECT_EQ(Ctrl.ScanMode, 83);
    EXPECT_EQ(Sn.SnLength, 8);
    EXPECT_EQ(Sn.SnGain, 99);
}

TEST_F(CollectSettings, OptFlags3KeepsItsOtherBits)
{
    Ctrl.OptFlags3 = 0xFF;
    In["ChkBoxShutPow"] = true;
    CollectControlSettings(In);
    // 0xF4 kept, bits 5 and 3 cleared, bit 6 cleared by the family set-up.
    EXPECT_EQ(Ctrl.OptFlags3, 0x94);

    // This call starts from the 0x94 left by the first call. The boxes and the supply staying on
    // add 0x2B, so 0x94 | 0x2B gives 0xBF, and bit 6 stays clear.
    In["ChkBoxShutPow"] = false; // the supply stays on
    In["ChkBoxStrChip"] = true;
    In["CheckBoxBLK"] = true;
    In["ChkBoxErsRST"] = true;
    CollectControlSettings(In);
    EXPECT_EQ(Ctrl.OptFlags3, 0xBF);
}

TEST_F(CollectSettings, FlashLoaderBitAndMassEraseBit)
{
    struct Case {
        uint8_t family;
        const char *name;
        bool loader, massErase;
        uint8_t flags2, flags5Bit6;
    };
    // The loader bit 0x04 depends on the part name: the "FS32K144HFT0VLLT" name gets no bit while
    // "S32K144" does. Mass erase sets bit 6 of OptFlags5 on S32K and KE0x. On the LPC part the
    // same box shows up as 0x08 in OptFlags2, and OptFlags5 is left alone.
    const Case cases[] = {
        {ChipFam::S32K, "FS32K144HFT0VLLT", true, false, 0x00, 0},
        {ChipFam::S32K, "S32K144", true, false, 0x04, 0},
        {ChipFam::S32K, "S32K144", false, true, 0x00, 0x40},
        {ChipFam::KE0x, "MKE02Z64VLD4", true, true, 0x04, 0x40},
        {ChipFam::Lpc8, "LPC812M101", false, true, 0x08, 0x00},
    };
    for (const Case &c : cases) {
        Ctrl.OptFlags5 = 0; // LPC parts keep bit 6 as it was
        CurChip.ChipFamily = c.family;
        CurChip.ChipName = c.name;
        In["ChkBoxFlshDrv"] = c.loader;
        In["ChkBoxErsMD"] = c.massErase;
        CollectControlSettings(In);
        EXPECT_EQ(Ctrl.OptFlags2, c.flags2) << c.name;
        EXPECT_EQ(Ctrl.OptFlags5 & 0x40, c.flags5Bit6) << c.name;
    }
}

TEST_F(CollectSettings, PcfProtectOnlyForPcfParts)
{
    // With ChkPCFxProt not set, the PCF part still gets PcfProtect 1. A ticked box on the Kinetis
    // part gives 0.
    tebrin::test::ChoosePart("PCF7941Axx");
    CollectControlSettings(In);
    EXPECT_EQ(Ctrl.PcfProtect, 1);
    In["ChkPCFxProt"] = false;
    CollectControlSettings(In);
    EXPECT_EQ(Ctrl.PcfProtect, 0);
    Kinetis("MKE02Z64VLD4");
    In["ChkPCFxProt"] = true;
    CollectControlSettings(In);
    EXPECT_EQ(Ctrl.PcfProtect, 0);
}

TEST_F(CollectSettings, SerialNumberFlagsFollowTheAddress)
{
    struct Case {
        const char *addr;
        bool inEep, customer, ascii;
        uint8_t flags;
        const char *line;
    };
    // Starting from 0x0F, the customer box adds 0x40 (0x4F). The bit for the EEPROM range is
    // decided after it, from the address alone. Hex "0xFFF0" and decimal 65520 both print as
    // 0x00FFF0, with at least six digits.
    const Case cases[] = {
        // Inside the EEPROM range the bit is set although "SN In EEP Area" is clear.
        {"0x10000010", false, false, false, 0x2F, "SN Address is 0x10000010,Current SN is 0x12345678."},
        {"0x10000000", false, false, false, 0x2F, "SN Address is 0x10000000,Current SN is 0x12345678."},
        // The end is outside; outside the bit is cleared although the box is ticked.
        {"0x10000100", true, false, false, 0x0F, "SN Address is 0x10000100,Current SN is 0x12345678."},
        {"0xFFF0", true, true, true, 0xDF, "SN Address is 0x00FFF0,Current SN is 0x12345678."},
        {"65520", false, true, false, 0x4F, "SN Address is 0x00FFF0,Current SN is 0x12345678."},
    };
    for (const Case &c : cases) {
        // The memo is cleared in each case so that lines[0] and lines[1] come from this call
        // alone.
        HeadlessUi().MemoClear();
        Sn.SnFlags = 0x0F; // set by the S/N box itself
        In["CheckBoxSN"] = true;
        In.Text("SNEdit") = "0x12345678";
        // A "$" prefix is read as hex, so "$00AB" gives a high word of 0xAB.
        In.Text("EditSNHW") = "$00AB";
        In.Text("AddrEdit") = c.addr;
        In["ChkBoxSNEE"] = c.inEep;
        In["ChkBoCuSN"] = c.customer;
        In["ChkBoxStrSN"] = c.ascii;
        CollectControlSettings(In);
        EXPECT_EQ(Sn.SnFlags, c.flags) << c.addr;
        EXPECT_EQ(Sn.SnValue, 0x12345678);
        EXPECT_EQ(Sn.SnHighWord, 0xAB);
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Serial No function is used : ");
        EXPECT_EQ(lines[1], c.line);
    }
}

// "12G4" is not a number, so the call throws. Power 250 has already become 25 and the S/N flags
// 0x6F, while SnValue keeps 77. No memo line is written, so logging comes after all parsing.
TEST_F(CollectSettings, BadNumberStopsAfterTheEarlierSteps)
{
    In["CheckBoxSN"] = true;
    In.Text("SNEdit") = "12G4";
    In["SpinEditPwr"] = 250;
    // The S/N boxes come before the numbers: a customer-defined number sets bits 5 and 6.
    In["ChkBoxSNEE"] = false;
    In["ChkBoCuSN"] = true;
    Sn.SnFlags = 0x0F;
    Sn.SnValue = 77;
    EXPECT_THROW(CollectControlSettings(In), tebrin::EConvertError);
    EXPECT_EQ(Ctrl.PowerStable, 25);
    EXPECT_EQ(Sn.SnFlags, 0x6F);
    EXPECT_EQ(Sn.SnValue, 77);
    EXPECT_TRUE(HeadlessUi().MemoLines().empty());
}

TEST_F(CollectSettings, S08PartsTakeSyncTimeAndFdiv)
{
    CurChip.ChipFamily = ChipFam::S08;
    CurChip.ChipName = "MC9S08PA16";
    In["SpinEditSync"] = 200;
    In["SpinEditMKV"] = 12;
    CollectControlSettings(In);
    // The sync time is ten times the box value (200 to 2000), printed as 0x7D0. The Fdiv value 12
    // shows as 0C.
    EXPECT_EQ(Ctrl.SyncTime, 2000);
    EXPECT_EQ(Ctrl.FdivValue, 12);
    const auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    // "Use Flash Loader" sets bit 2 after the family cleared OptFlags2; the sync time is 16 bits
    // and prints with as many digits as it needs.
    EXPECT_EQ(lines.back(), "> Control Setting(Hex): E0,00,00,00,  00,04,00,00,  80,00,0C,00,7D0.");
}

// The first frame a channel sends, decoded.
class FirstCommand : public tebrin::test::ChannelFixture {
protected:
    // Frames are recorded with their channel instead of being sent, and returning true reports the
    // send as successful. A 64 KB flash makes the gauge maximum 64.
    void SetUp() override
    {
        ChannelFixture::SetUp();
        SetUiSink(nullptr);
        SendFrameHook = [this](int ch, const uint8_t *frame, uint16_t len) {
            Sent.push_back({ch, std::vector<uint8_t>(frame, frame + len)});
            return true;
        };
        CurChip.FlashSizeKB = 64;
    }
    void TearDown() override
    {
        // The hook holds this fixture's this pointer, so it is cleared before the fixture goes
        // away.
        SendFrameHook = nullptr;
        ChannelFixture::TearDown();
    }
    // Byte 1 follows the opening 0xC0 delimiter, and the tests compare it as the command code.
    // at() turns a missing frame into a failure instead of a bad read.
    uint8_t Code(size_t i) const { return Sent.at(i).second.at(1); }
    std::vector<std::pair<int, std::vector<uint8_t>>> Sent;
};

TEST_F(FirstCommand, DownloadSendsTheConfigurationBlock)
{
    // Channel 2 sends one frame with code 0x53 and starts with timeout 500 and progress 1. The
    // memo names it "Programmer 3", one above its index.
    StartDownload(2);
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].first, 2);
    EXPECT_EQ(Code(0), 0x53);
    EXPECT_EQ(Channels[2].OpState, 0);
    EXPECT_EQ(Channels[2].Busy, 1);
    EXPECT_EQ(Channels[2].TimeoutTicks, 500);
    EXPECT_EQ(Gauges[2].Progress(), 1);
    EXPECT_EQ(Gauges[2].MaxValue(), 64);
    ASSERT_EQ(HeadlessUi().MemoLines().size(), 1u);
    EXPECT_EQ(Text(HeadlessUi().MemoLines()[0]), "Programmer 3 : Start to download data......");
}

TEST_F(FirstCommand, AutoBeginsByFamily)
{
    struct Case {
        uint8_t family, lpc55Driver;
        uint8_t code, subCode;
        const char *line;
    };
    // Family 0x80 begins with blank checking under 0x93, subcode 5. Family 0x30 with the LPC55
    // driver flag also uses 0x93, with subcode 3. Family 0 skips to programming with 0x95.
    const Case cases[] = {
        {0x80, 0, 0x93, 5, "Chip 1 : Start Auto-Programming, do chip blank checking......"},
        {0x30, 1, 0x93, 3, "Chip 1 : Start Auto-Programming, do chip blank checking......"},
        {0x00, 0, 0x95, 0, "Chip 1 : Start Auto-Programming, do Memory Programming......"},
    };
    for (const Case &c : cases) {
        Sent.clear();
        HeadlessUi().MemoClear();
        CurChip.ChipFamily = c.family;
        CurChip.Lpc55DriverFlag = c.lpc55Driver;
        Channels[0].AutoSeq = 1;
        StartAuto(0);
        ASSERT_EQ(Sent.size(), 1u);
        EXPECT_EQ(Code(0), c.code) << int(c.family);
        EXPECT_EQ(Sent[0].second.at(2), c.subCode) << int(c.family); // low byte of the parameter
        ASSERT_FALSE(HeadlessUi().MemoLines().empty());
        EXPECT_EQ(Text(HeadlessUi().MemoLines()[0]), c.line);
    }
}

TEST_F(FirstCommand, IdleMeansConnectedAndNotBusy)
{
    // Channel 2 is never marked connected here, so it is not idle even though it isn't busy.
    Channels[0].Connected = 1;
    Channels[1].Connected = 1;
    Channels[1].Busy = 1;
    Channels[2].Busy = 0;
    EXPECT_TRUE(ChannelIdle(0));
    EXPECT_FALSE(ChannelIdle(1));
    EXPECT_FALSE(ChannelIdle(2));
}

} // namespace
