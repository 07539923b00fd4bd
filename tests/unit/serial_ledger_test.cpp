// On-line serial numbers over downloads and good chips: the next first number lies past every
// number any programmer used, whatever pattern of good and failed chips the channels made.
#include "data/serial_number.h"
#include "state/defin_zeq.h"
#include "protocol/job_header.h"
#include "protocol/command_builders.h"
#include "protocol/operation_commands.h"
#include "protocol/reply_dispatch.h"
#include "protocol/serial_ledger.h"
#include "support/wire_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tebrin::test::Frame;
using tebrin::test::ReplyPacket;

// How a good chip's chain ends.
enum class TEnd { AutoTot, Program, PcfProtect };

struct TLedgerCase {
    const char *name;
    std::vector<int> connected;   // channels holding an identified programmer
    uint8_t devicesFound;
    uint32_t base;
    uint16_t gain;
    TEnd end;
    std::vector<std::string> rounds;   // per channel: 'G' good, 'F' failed, '-' not run
    uint32_t next;                     // worked out by hand from the rule
};

class SerialLedgerTest : public tebrin::test::WireFixture {
protected:
    void SetUp() override
    {
        WireFixture::SetUp();
        CurChip.FlashSizeKB = 8;   // two program blocks
        // The window's advance with the S/N function and on-line S/N ticked.
        AdvanceSerialNumberHook = [] { tebrin::AdvanceSnValue(); };
    }
    void TearDown() override
    {
        AdvanceSerialNumberHook = nullptr;
        WireFixture::TearDown();
    }

    static void Verify(int ch, uint8_t status)
    {
        StartVerify(ch);
        Feed(ch, Frame(ReplyPacket({status, 0, 0, 0, 0, 0})));
    }

    static void Chip(int ch, char what, TEnd end)
    {
        Channels[ch].AutoSeq = end == TEnd::Program ? 0 : 1;
        Ctrl.PcfProtect = end == TEnd::PcfProtect ? 1 : 0;
        if (what == 'F')
            return Verify(ch, 52);
        if (end == TEnd::Program) {
            StartProgram(ch);
            Status(ch, 0);
            Status(ch, 0);
            return;
        }
        Verify(ch, 0);
        if (end == TEnd::PcfProtect)
            Status(ch, 0);   // protect written
    }

    static void Download(const std::vector<int> &connected)
    {
        for (int ch : connected)
            StartDownload(ch);
    }

    // Four identified programmers get the first number 0x10 and the gain 1.
    static void DownloadToFourFrom0x10()
    {
        for (int ch = 0; ch < 4; ++ch)
            Channels[ch].Connected = 1;
        DevicesFound = 4;
        Sn.SnValue = 0x10;
        Sn.SnGain = 1;
        Download({0, 1, 2, 3});
    }
};

// The numbers a programmer hands out: first number, then one step per good chip.
std::vector<uint32_t> Sequence(uint32_t first, uint32_t step, uint32_t count)
{
    std::vector<uint32_t> out;
    for (uint32_t k = 0; k < count; ++k)
        out.push_back(first + step * k);
    return out;
}

TEST_F(SerialLedgerTest, NextFirstNumberLiesPastEveryNumberUsed)
{
    const std::vector<TLedgerCase> cases = {
        {"all channels equal", {0, 1, 2, 3}, 4, 0x10, 1, TEnd::AutoTot, {"GGGG", "GGGG"}, 0x18},
        {"channel 3 fails once", {0, 1, 2, 3}, 4, 0x10, 1, TEnd::AutoTot, {"GGGG", "GGFG"}, 0x18},
        {"one channel only", {0, 1, 2, 3}, 4, 0x100, 2, TEnd::Program, {"-G--", "-G--", "-G--"}, 0x118},
        {"one programmer", {0}, 1, 1000, 7, TEnd::AutoTot, {"G", "F", "G", "G"}, 1021},
        {"no programmer identified", {0}, 0, 0x50, 3, TEnd::AutoTot, {"G", "G"}, 0x56},
        {"PCF parts end in the protect step", {0, 1}, 2, 0x20, 1, TEnd::PcfProtect, {"GG", "GF"}, 0x24},
        {"wraps at 32 bits", {0, 1}, 2, 0xFFFFFFFE, 3, TEnd::AutoTot, {"GG", "G-"}, 0x0A},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResetSharedState();
        for (int ch : c.connected)
            Channels[ch].Connected = 1;
        DevicesFound = c.devicesFound;
        Sn.SnValue = static_cast<int32_t>(c.base);
        Sn.SnGain = c.gain;
        Download(c.connected);

        std::vector<uint32_t> good(c.connected.size());
        for (const auto &round : c.rounds)
            for (size_t r = 0; r < c.connected.size(); ++r) {
                if (round[r] == '-')
                    continue;
                Chip(c.connected[r], round[r], c.end);
                good[r] += round[r] == 'G';
            }
        const uint32_t next = static_cast<uint32_t>(Sn.SnValue);
        EXPECT_EQ(next, c.next);

        // The set-up a download gives: the r-th programmer starts r steps of the gain above the
        // base and steps over the whole group (every one at the base by the gain alone when no
        // programmer is identified).
        const uint32_t n = c.devicesFound ? c.devicesFound : 1;
        auto first = [&](uint32_t b, size_t r) { return c.devicesFound ? b + static_cast<uint32_t>(r) * c.gain : b; };
        std::set<uint32_t> used;
        size_t handedOut = 0;
        for (size_t r = 0; r < c.connected.size(); ++r)
            for (uint32_t v : Sequence(first(c.base, r), c.gain * n, good[r])) {
                used.insert(v);
                ++handedOut;
            }
        EXPECT_EQ(used.size(), handedOut) << "a number handed out twice within the set-up";
        for (size_t r = 0; r < c.connected.size(); ++r)
            for (uint32_t v : Sequence(first(next, r), c.gain * n, 8))
                EXPECT_EQ(used.count(v), 0u) << "the next download hands out " << v << " again";

        // Every channel alike: exactly one step per good chip, as before.
        const bool equal = std::set<uint32_t>(good.begin(), good.end()).size() == 1;
        if (equal) {
            EXPECT_EQ(next, c.base + c.gain * static_cast<uint32_t>(handedOut));
        }
    }
}

// The programmers number by the step of their last download until the next one, whatever the
// settings say meanwhile: a search that finds fewer programmers, or another gain.
TEST_F(SerialLedgerTest, TheStepIsTheOneTheLastDownloadGave)
{
    DownloadToFourFrom0x10();
    DevicesFound = 3;
    Sn.SnGain = 2;
    Chip(0, 'G', TEnd::AutoTot);
    Chip(0, 'G', TEnd::AutoTot);
    EXPECT_EQ(Sn.SnValue, 0x18);   // 0x10 + 4 x 2: C1 used 0x10 and 0x14, C4 may have used 0x17
}

TEST_F(SerialLedgerTest, ANewDownloadOrAnotherTypedNumberStartsAfresh)
{
    DownloadToFourFrom0x10();
    Chip(0, 'G', TEnd::AutoTot);
    Chip(0, 'G', TEnd::AutoTot);
    EXPECT_EQ(Sn.SnValue, 0x18);

    // A download from there: channel 1 alone makes one more chip, one row past the new base.
    Download({0, 1, 2, 3});
    Chip(1, 'G', TEnd::AutoTot);
    EXPECT_EQ(Sn.SnValue, 0x1C);

    // The settings read the number the field was last given: the counts go on.
    TControlInputs in;
    in.CheckBoxSN = true;
    in.SpinEditGain = 1;
    in.SNEdit = "0x0000001C";
    CollectControlSettings(in);
    Chip(2, 'G', TEnd::AutoTot);
    EXPECT_EQ(Sn.SnValue, 0x1C);
    // The operator typed another number: it is the new base.
    in.SNEdit = "0x00000100";
    CollectControlSettings(in);
    Chip(2, 'G', TEnd::AutoTot);
    EXPECT_EQ(Sn.SnValue, 0x104);
}

// The roads on which channels and programmers part: a search that hands the channels out again,
// a Download to channels connected by the off-line monitor but not identified, and on-line S/N
// ticked again after chips were made while it was off. Each programmer is followed by itself:
// it numbers its good chips from the first number and step of the configuration block it was
// last sent (read back from the wire), whatever channel it sits on. No number may be written twice.
class SerialRoadTest : public SerialLedgerTest {
protected:
    struct TProgrammer {
        bool hasJob = false;
        uint32_t first = 0;
        uint32_t step = 0;
        uint32_t made = 0;
    };
    std::vector<TProgrammer> Programmers;
    std::vector<int> OnChannel;                       // programmer on each window channel, -1 none
    std::map<uint32_t, std::vector<std::string>> Written;   // number -> who wrote it, when
    bool OnLine = true;

    // The configuration blocks sent since the last call: each channel's programmer takes its set-up.
    void TakeDownloads()
    {
        for (auto &p : Sent) {
            if (p.bytes.empty() || p.Code() != 0x53)
                continue;
            std::vector<uint8_t> &b = p.bytes;
            ASSERT_GE(b.size(), 8u);
            const uint32_t n = b[6] | (b[7] << 8);
            ASSERT_GE(n, 512u);
            ASSERT_GE(b.size(), 8u + n);   // the payload is unmasked in place
            MaskPayload(b.data() + 8, n, DownloadMaskKey(p.Param()));
            const uint8_t *block = b.data() + 8;
            ASSERT_EQ(std::string(reinterpret_cast<const char *>(block), 4), "QDRV");
            TProgrammer &prog = Programmers.at(OnChannel.at(p.ch));
            prog.hasJob = true;
            prog.step = static_cast<uint32_t>(block[86] | (block[87] << 8));
            prog.first = static_cast<uint32_t>(block[92] | (block[93] << 8) | (block[94] << 16)) |
                         (static_cast<uint32_t>(block[95]) << 24);
            prog.made = 0;
        }
        Sent.clear();
    }

    // One step of a road:
    //   "D"         Download to every connected idle channel, as the button does
    //   "R:GF-G"    a round of Auto per channel: good, failed, not run
    //   "S:0,2,3?"  a search: channel i gets programmer i of the list; '?' does not answer
    //   "M"         the off-line monitor: every listed channel connected, DevicesFound kept
    //   "OFF"/"ON"  the operator clears or ticks "Enable On-Line S/N"
    //   "=0x1C"     S/N Initial now
    void Run(const std::string &step, const std::string &where)
    {
        if (step == "D") {
            SnLedgerFieldRead(static_cast<uint32_t>(Sn.SnValue));   // the settings read the field
            uint8_t idle = 0;
            for (int ch = 0; ch < tebrin::ChannelCount; ++ch)
                if (ChannelIdle(ch))
                    idle |= static_cast<uint8_t>(1u << ch);
            StartDownloads(idle);
            TakeDownloads();
            for (auto &c : Channels)
                c.Busy = 0;   // every download finished
        } else if (step.rfind("R:", 0) == 0) {
            const std::string round = step.substr(2);
            for (size_t ch = 0; ch < round.size(); ++ch) {
                if (round[ch] == '-')
                    continue;
                ASSERT_GE(OnChannel.at(ch), 0) << where;
                TProgrammer &prog = Programmers[OnChannel[ch]];
                Chip(static_cast<int>(ch), round[ch], TEnd::AutoTot);
                Channels[ch].Busy = 0;
                if (round[ch] != 'G' || !prog.hasJob)
                    continue;
                const uint32_t n = prog.first + prog.step * prog.made++;
                Written[n].push_back("P" + std::to_string(OnChannel[ch]) + " at " + where);
            }
        } else if (step.rfind("S:", 0) == 0 || step == "M") {
            SnLedgerChannelsReassigned();
            if (step != "M") {
                DevicesFound = 0;
                OnChannel.assign(tebrin::ChannelCount, -1);
                for (auto &c : Channels)
                    c.Connected = 0;
                std::stringstream list(step.substr(2));
                std::string item;
                for (int ch = 0; std::getline(list, item, ','); ++ch) {
                    OnChannel[ch] = std::stoi(item);
                    if (item.back() != '?') {
                        Channels[ch].Connected = 1;
                        ++DevicesFound;
                    }
                }
            } else {
                for (int ch = 0; ch < tebrin::ChannelCount; ++ch)
                    Channels[ch].Connected = OnChannel[ch] >= 0;
            }
        } else if (step == "OFF" || step == "ON") {
            OnLine = step == "ON";
            AdvanceSerialNumberHook = OnLine ? std::function<void()>([] { tebrin::AdvanceSnValue(); }) : nullptr;
            if (OnLine)
                tebrin::ResumeOnLineSn(static_cast<uint32_t>(Sn.SnValue));
        } else if (step[0] == '=') {
            EXPECT_EQ(static_cast<uint32_t>(Sn.SnValue), std::stoul(step.substr(1), nullptr, 16)) << where;
        } else {
            FAIL() << "unknown step " << step;
        }
    }
};

struct TRoad {
    const char *name;
    uint32_t base;
    uint16_t gain;
    std::vector<std::string> steps;
};

TEST_F(SerialRoadTest, NoNumberIsWrittenTwice)
{
    const std::vector<TRoad> roads = {
        {"normal: four identified, unequal rounds", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "R:GGFG", "=0x18", "D", "R:GGGG", "=0x1C"}},
        {"search after an unplug moves a programmer to another channel", 0x10, 1,
         {"S:0,1,2,3", "D", "R:--G-", "R:--G-", "=0x18", "S:0,2,3", "R:-G-", "=0x1C", "D", "R:GGG", "R:GFG"}},
        {"plugged back in: the search shifts the channels again", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GFGG", "S:0,2,3", "R:-GG", "S:0,1,2,3", "R:---G", "=0x1C", "D", "R:GGGG"}},
        {"a search in another order, gain 3", 0x100, 3,
         {"S:0,1,2,3", "D", "R:GGGF", "S:3,2,1,0", "R:---G", "D", "R:GGGG", "R:GFGG"}},
        {"the monitor connects four, none identified", 0x10, 1,
         {"S:0?,1?,2?,3?", "M", "D", "R:GGGG", "R:GGGG", "=0x18"}},
        {"the monitor connects four, three identified", 0x10, 1,
         {"S:0,1,2,3?", "M", "D", "R:GGGG", "R:GFGG", "D", "R:GGGG"}},
        {"on-line S/N ticked again, then Download", 0x20, 1,
         {"S:0,1,2,3", "D", "OFF", "R:GFGG", "ON", "=0x24", "D", "R:GGGG"}},
        {"on-line S/N off over a search", 0x20, 2,
         {"S:0,1,2,3", "D", "OFF", "R:GGFG", "S:1,2,3", "R:--G", "ON", "=0x30", "D", "R:GGG", "R:GGG"}},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        ResetSharedState();
        Sent.clear();
        Written.clear();
        Programmers.assign(tebrin::ChannelCount, {});
        OnChannel.assign(tebrin::ChannelCount, -1);
        AdvanceSerialNumberHook = [] { tebrin::AdvanceSnValue(); };
        Sn.SnValue = static_cast<int32_t>(road.base);
        Sn.SnGain = road.gain;
        for (size_t i = 0; i < road.steps.size(); ++i)
            Run(road.steps[i], "step " + std::to_string(i + 1) + " (" + road.steps[i] + ")");
        size_t goods = 0, writes = 0;
        for (const auto &step : road.steps)
            if (step.rfind("R:", 0) == 0)
                goods += static_cast<size_t>(std::count(step.begin(), step.end(), 'G'));
        for (const auto &[number, who] : Written)
            writes += who.size();
        EXPECT_EQ(writes, goods);
        for (const auto &[number, who] : Written) {
            std::string all;
            for (const auto &w : who)
                all += "\n  " + w;
            EXPECT_EQ(who.size(), 1u) << "0x" << std::hex << number << " written by" << all;
        }
    }
}

// The normal case keeps its set-up: four identified programmers get S/N Initial + c x gain and
// the step 4 x gain; a gap in the identified channels does not open a gap in the numbers.
TEST_F(SerialRoadTest, FirstNumbersAndStepOfOneDownload)
{
    struct TCase {
        const char *name;
        std::string search;
        bool monitor;
        std::vector<uint32_t> firsts;   // per channel; absent channels take nothing
        uint32_t step;
    };
    const std::vector<TCase> cases = {
        {"four identified", "S:0,1,2,3", false, {0x100, 0x103, 0x106, 0x109}, 12},
        {"ports 1 and 3 without a programmer", "S:0,1?,2,3?", false, {0x100, 0, 0x103, 0}, 6},
        {"none identified, four connected", "S:0?,1?,2?,3?", true, {0x100, 0x103, 0x106, 0x109}, 12},
        {"three of four identified, four connected", "S:0,1,2,3?", true, {0x100, 0x103, 0x106, 0x109}, 12},
        {"one identified", "S:0", false, {0x100, 0, 0, 0}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResetSharedState();
        Sent.clear();
        Programmers.assign(tebrin::ChannelCount, {});
        OnChannel.assign(tebrin::ChannelCount, -1);
        Sn.SnValue = 0x100;
        Sn.SnGain = 3;
        Run(c.search, "search");
        if (c.monitor)
            Run("M", "monitor");
        Run("D", "download");
        for (int ch = 0; ch < tebrin::ChannelCount; ++ch) {
            if (!c.firsts[ch])
                continue;
            const TProgrammer &p = Programmers[OnChannel[ch]];
            ASSERT_TRUE(p.hasJob) << ch;
            EXPECT_EQ(p.first, c.firsts[ch]) << ch;
            EXPECT_EQ(p.step, c.step) << ch;
        }
        EXPECT_EQ(DownloadChannels, 0) << "the group outlived its Download";
    }
}

} // namespace
