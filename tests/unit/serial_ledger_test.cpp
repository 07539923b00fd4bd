// The serial-number record and its rule: the next first number lies past every number a good
// chip took, whatever pattern of good and failed chips the channels made, and on every road on
// which programmers, channels and blocks part (searches, the monitor, refused and unanswered
// blocks, the S/N boxes, projects), no number is written twice unless the operator typed it.
#include "data/serial_number.h"
#include "state/defin_zeq.h"
#include "protocol/job_header.h"
#include "protocol/barcode_run.h"
#include "protocol/command_builders.h"
#include "protocol/operation_commands.h"
#include "protocol/operation_control.h"
#include "protocol/reply_dispatch.h"
#include "protocol/serial_ledger.h"
#include "support/wire_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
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
        Sn.SnFlags = 0x0F;
        // The window's advance with the S/N function and on-line S/N ticked.
        HeadlessUi().OnAdvanceSnField = [] { tebrin::NextSnValue(static_cast<uint32_t>(Sn.SnValue)); };
    }
    void TearDown() override
    {
        HeadlessUi().OnAdvanceSnField = nullptr;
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

    // Every programmer takes its block.
    static void Download(const std::vector<int> &connected)
    {
        for (int ch : connected) {
            StartDownload(ch);
            Status(ch, 0);
            Channels[ch].Busy = 0;
        }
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
        Sn.SnFlags = 0x0F;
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


// The programmers number by the step of their last acknowledged block until the next one,
// whatever the settings say meanwhile: whole rows of it keep a programmer that refuses the next
// block apart from the others.
TEST_F(SerialLedgerTest, RowsAreThoseOfTheLastAcknowledgedBlock)
{
    DownloadToFourFrom0x10();
    DevicesFound = 3;
    Sn.SnGain = 2;
    Chip(0, 'G', TEnd::AutoTot);
    Chip(0, 'G', TEnd::AutoTot);
    EXPECT_EQ(Sn.SnValue, 0x18);   // C1 took 0x10 and 0x14: two rows of 4
}

// A long run of Downloads: the record stays bounded and still knows the first number it counted.
TEST_F(SerialLedgerTest, TheRecordForgetsNoTakenNumberOverManyDownloads)
{
    Sn.SnGain = 1;
    const uint32_t downloads = 5000;
    for (uint32_t i = 0; i < downloads; ++i) {
        Sn.SnValue = static_cast<int32_t>(0x1000 + 16 * i);
        SnLedgerBlockSent(0);
        SnLedgerBlockAcknowledged(0);
        SnLedgerGoodChip(0);
    }
    EXPECT_LE(SnLedger.Spent.size(), 4096u);
    for (uint32_t i : {0u, 1u, 2500u, downloads - 1})
        EXPECT_TRUE(SnLedgerTaken(0x1000 + 16 * i)) << i;
    EXPECT_FALSE(SnLedgerTaken(0x0FFF));
    Sn.SnValue = 0x1000;
    EXPECT_EQ(SnLedgerFirstPast(0x1000), 0x1000 + 16 * downloads - 15);   // rows of the step 1
}

// A channel whose programmer never answers a Download collects the blocks it may hold; past the
// bound the oldest goes, but the numbers good chips took under it stay taken.
TEST_F(SerialLedgerTest, TheOldestOfTooManyHeldBlocksStaysTaken)
{
    Sn.SnGain = 1;
    Sn.SnValue = 0x1000;
    SnLedgerBlockSent(0);
    SnLedgerBlockAcknowledged(0);
    SnLedgerGoodChip(0);   // 0x1000, under the acknowledged block
    for (uint32_t i = 1; i <= 64; ++i) {
        Sn.SnValue = static_cast<int32_t>(0x1000 + 0x100 * i);
        SnLedgerBlockSent(0);   // never answered: settled as one more block it may hold
    }
    SnLedgerOperationEnded(0);
    ASSERT_EQ(SnLedger.Held[0].size(), 64u);
    EXPECT_TRUE(SnLedgerTaken(0x1000));
    EXPECT_EQ(SnLedgerFirstPast(0x1000), 0x1001u);
}

// Two programmers take blocks A (first, step 2) and B (first + 1, step 2); channel 0 runs chips
// between two searches that channel 1 does not, so each may hold A with a wide count. The operator
// types a number, and channel 1's new block C (step 1) takes numbers A can still reach: channel 0
// may not start, and the log names the first such number, however far into A's counts it lies.
TEST_F(SerialLedgerTest, AHeldBlockWithAWideCountStopsAtATakenNumber)
{
    struct TCase {
        const char *name;
        uint32_t first;       // A's first number
        uint32_t chips;       // channel 0's chips before each search
        uint32_t typed;       // C's first number
        uint32_t cChips;      // good chips under C
        const char *line;     // worked out by hand: A's first number within C's
    };
    const std::vector<TCase> cases = {
        {"conflict 9800 counts into A, range 5000 wide", 0x1000, 5000, 0x1000 + 2 * 9800, 100,
         "C1: S/N 0x00005C90 is written already: Download again!"},
        {"A runs past 0xFFFFFFFF onto C's low numbers", 0xFFFFFFF0, 7, 0x00000002, 3,
         "C1: S/N 0x00000002 is written already: Download again!"},
    };
    for (const TCase &c : cases) {
        ResetSharedState();
        HeadlessUi().MemoClear();
        DevicesFound = 2;
        Sn.SnFlags = 0x0F;
        Sn.SnGain = 1;
        Sn.SnValue = static_cast<int32_t>(c.first);
        DownloadChannels = 0x03;
        for (int ch : {0, 1}) {
            SnLedgerBlockSent(ch);
            SnLedgerBlockAcknowledged(ch);
        }
        DownloadChannels = 0;
        for (int search = 0; search < 2; ++search) {
            for (uint32_t k = 0; k < c.chips; ++k)
                SnLedgerGoodChip(0);
            SnLedgerProgrammersMayMove();
        }
        SnLedgerTyped(c.typed, true);
        SnLedgerFieldRead(c.typed);
        Sn.SnValue = static_cast<int32_t>(c.typed);
        DownloadChannels = 0x02;
        SnLedgerBlockSent(1);
        SnLedgerBlockAcknowledged(1);
        DownloadChannels = 0;
        for (uint32_t k = 0; k < c.cChips; ++k)
            SnLedgerGoodChip(1);
        EXPECT_FALSE(SnLedgerChipMayStart(0)) << c.name;
        const auto tails = Tails();
        EXPECT_NE(std::find(tails.begin(), tails.end(), c.line), tails.end()) << c.name << "\n" << (tails.empty() ? "" : tails.back());
        EXPECT_TRUE(SnLedgerChipMayStart(1)) << c.name;
    }
}

// The check before a chip start against the numbers counted out one by one: random blocks near
// 0 and near the wrap, steps 0 to 9, ranges of counts, spent and running blocks.
TEST_F(SerialLedgerTest, TheChipStartCheckFindsTheFirstTakenNumberOfEveryRange)
{
    std::mt19937 rng(7);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    auto run = [&](uint32_t id) {
        TSnRun r;
        r.Id = id;
        r.Owner = id;   // each sent to a programmer of its own
        r.First = (pick(2) ? 0xFFFFFF80u : 0u) + pick(0x100);
        r.Step = pick(10);
        r.Base = pick(3) == 0 ? pick(8) : 0;
        r.Lo = pick(40);
        r.Hi = r.Lo + pick(60);
        return r;
    };
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        ResetSharedState();
        HeadlessUi().MemoClear();
        const TSnRun mine = run(1);
        SnLedger.Held[0] = {mine};
        const int others = 1 + static_cast<int>(pick(3));
        for (int k = 0; k < others; ++k) {
            const TSnRun r = run(2 + static_cast<uint32_t>(k));
            const bool running = pick(3) == 0;
            (running || pick(2) ? SnLedger.Held[1] : SnLedger.Spent).push_back(r);
            if (running)
                SnLedger.InFlight[1] = true;
        }
        // Counted out: taken are the counts [Base, Hi) of every other block; about to be taken,
        // while channel 1 runs a chip, the counts [Lo, Hi] of the blocks it holds.
        std::set<uint32_t> taken;
        for (const TSnRun &r : SnLedger.Spent)
            for (uint32_t k = r.Base; k < r.Hi; ++k)
                taken.insert(r.First + r.Step * k);
        for (const TSnRun &r : SnLedger.Held[1]) {
            for (uint32_t k = r.Base; k < r.Hi; ++k)
                taken.insert(r.First + r.Step * k);
            if (SnLedger.InFlight[1])
                for (uint32_t k = r.Lo; k <= r.Hi; ++k)
                    taken.insert(r.First + r.Step * k);
        }
        std::string expected;
        for (uint32_t k = mine.Lo; k <= mine.Hi && expected.empty(); ++k)
            if (taken.count(mine.First + mine.Step * k)) {
                char line[80];
                std::snprintf(line, sizeof line, "C1: S/N 0x%08X is written already: Download again!",
                              mine.First + mine.Step * k);
                expected = line;
            }
        const bool started = SnLedgerChipMayStart(0);
        ASSERT_EQ(started, expected.empty()) << "round " << round << " " << expected;
        if (!started) {
            ++refused;
            const auto tails = Tails();
            ASSERT_FALSE(tails.empty());
            ASSERT_EQ(tails.back(), expected) << "round " << round;
        }
    }
    EXPECT_GT(refused, 300);
    EXPECT_LT(refused, 2700);
}

// A road drives the record as the window does and follows each programmer by itself: it takes
// the configuration block it acknowledges (read back from the wire) and numbers its good chips
// from it, whatever channel it sits on. No number may be written twice, unless the operator
// typed the field in between.
class SerialRoadTest : public SerialLedgerTest {
protected:
    struct TProgrammer {
        bool numbers = false;   // its block carries serial numbers
        uint32_t first = 0;
        uint32_t step = 0;
        uint32_t made = 0;
    };
    std::vector<TProgrammer> Programmers;
    std::vector<int> OnChannel;   // programmer on each window channel, -1 none
    std::map<uint32_t, std::vector<std::pair<int, std::string>>> Written;   // number -> (typing, who)
    std::vector<std::pair<int, char>> Running;   // chips started whose answer has not come: channel, G or F
    uint32_t Field = 0;    // what SNEdit shows
    bool SnOn = true;      // "Enable S/N function"
    bool OnLine = true;    // "Enable On-Line S/N"
    int Typings = 0;
    std::vector<uint32_t> TypedValues;   // the number of each typing, in order
    size_t Goods = 0;
    size_t HeldBack = 0;   // chip runs the record did not let start
    size_t NeedlessHolds = 0;   // of them, runs whose programmer would have written a fresh number

    // A typing after the `typing`-th handed the number back: the typed number lies at or below it.
    bool HandedBack(uint32_t number, int typing) const
    {
        for (size_t t = static_cast<size_t>(typing); t < TypedValues.size(); ++t)
            if (TypedValues[t] <= number)
                return true;
        return false;
    }

    // The programmer on the channel would write a number already written (and not handed back by a
    // typing since) or one a programmer started before it in this round writes too.
    bool WouldRepeat(int ch, const std::vector<int> &started) const
    {
        auto next = [this](int c, uint32_t &n) {
            const int p = OnChannel.at(c);
            if (p < 0 || !Programmers[p].numbers)
                return false;
            n = Programmers[p].first + Programmers[p].step * Programmers[p].made;
            return true;
        };
        uint32_t n = 0, m = 0;
        if (!next(ch, n))
            return false;
        const auto at = Written.find(n);
        if (at != Written.end() && !HandedBack(n, at->second.back().first))
            return true;
        for (int d : started)
            if (next(d, m) && m == n)
                return true;
        return false;
    }

    void StartRoad(uint32_t base, uint16_t gain)
    {
        ResetSharedState();
        Sent.clear();
        HeadlessUi().MemoClear();
        Written.clear();
        Programmers.assign(tebrin::ChannelCount, {});
        OnChannel.assign(tebrin::ChannelCount, -1);
        Field = base;
        Sn.SnGain = gain;
        SnOn = OnLine = true;
        Typings = 0;
        TypedValues.clear();
        Running.clear();
        Goods = HeldBack = NeedlessHolds = 0;
        HeadlessUi().OnAdvanceSnField = [this] {
            if (OnLine && SnOn)
                Field = tebrin::NextSnValue(Field);
        };
        HeadlessUi().OnShowSnValue = [this](uint32_t v) { Field = v; };
    }
    void TearDown() override
    {
        HeadlessUi().OnShowSnValue = nullptr;
        SerialLedgerTest::TearDown();
    }

    // The settings collection before a command.
    void Collect()
    {
        Sn.SnFlags = SnOn ? 0x0F : 0;
        Sn.SnValue = SnOn ? static_cast<int32_t>(Field) : 0;
    }

    static TProgrammer BlockOf(const tebrin::test::TSentPacket &sent)
    {
        std::vector<uint8_t> b = sent.bytes;
        const uint32_t n = b[6] | (b[7] << 8);
        MaskPayload(b.data() + 8, n, DownloadMaskKey(sent.Param()));
        const uint8_t *block = b.data() + 8;
        TProgrammer p;
        p.numbers = block[84] != 0;
        p.step = static_cast<uint32_t>(block[86] | (block[87] << 8));
        p.first = static_cast<uint32_t>(block[92] | (block[93] << 8) | (block[94] << 16)) |
                  (static_cast<uint32_t>(block[95]) << 24);
        return p;
    }

    // One step of a road:
    //   "D" or "D:oxo!"  Download to every connected idle channel; per channel the programmer
    //                    o takes the block, x answers an error, ? never gets it (time-out),
    //                    ! takes it but its answer is lost (time-out)
    //   "R:GF-G"         a round of Auto per channel: good, failed, not run
    //   "P:GF-G"         the same with Prog
    //   "A:GF-G"         Auto starts and the chips are made, but their answers have not come yet
    //   "W"              the answers of the chips still running come
    //   "Z"              the chips still running end by their time-out (their answers never come)
    //   "X:2"            channel 2's port is lost (a chip running there never answers)
    //   "BC:x", "BC:o"   a barcode run on channel 0 (a chip running there answers into it) that
    //                    ends with an error answer, or by the programmer's reports
    //   "FR"             "Fresh Device": every port closes, no channel is connected
    //   "S:0,2,3?"       a search: channel i gets programmer i of the list; '?' does not answer
    //   "M"              the off-line monitor: every channel with a programmer connected
    //   "OFF"/"ON"       the operator clears or ticks "Enable On-Line S/N"
    //   "SNOFF"/"SNON"   the operator clears or ticks "Enable S/N function"
    //   "G3"             the gain
    //   "T0x10"          the operator types a number into S/N Initial (hexadecimal or decimal)
    //   "L0x10"          a project sets S/N Initial
    //   "=0x1C"          S/N Initial now
    //   "H0", "B0"       chip runs held back so far for nothing (their number was fresh), in all
    void Run(const std::string &step, const std::string &where)
    {
        if (step[0] == 'D') {
            Collect();
            uint8_t idle = 0;
            for (int ch = 0; ch < tebrin::ChannelCount; ++ch)
                if (ChannelIdle(ch))
                    idle |= static_cast<uint8_t>(1u << ch);
            Sent.clear();
            StartDownloads(idle);
            const std::vector<tebrin::test::TSentPacket> blocks = Sent;
            Sent.clear();
            for (const auto &sent : blocks) {
                if (sent.Code() != 0x53)
                    continue;
                const int ch = sent.ch;
                const char how = step.size() > 2 ? step[2 + ch] : 'o';
                const int prog = OnChannel.at(ch);
                if (prog >= 0 && (how == 'o' || how == '!')) {
                    Programmers[prog] = BlockOf(sent);
                    Programmers[prog].made = 0;
                }
                if (prog >= 0 && how == 'o')
                    Status(ch, 0);
                else if (prog >= 0 && how == 'x')
                    Status(ch, 41);
                else
                    EndOperationAsFailed(ch);   // its time-out
                Channels[ch].Busy = 0;
            }
        } else if (step.rfind("A:", 0) == 0) {
            for (int ch : StartChips(step.substr(2))) {
                Channels[ch].AutoSeq = 1;
                Ctrl.PcfProtect = 0;
                StartVerify(ch);
                Running.push_back({ch, step[2 + ch]});
                Write(ch, step[2 + ch], where);
            }
        } else if (step == "W") {
            for (const auto &[ch, what] : Running) {
                Feed(ch, Frame(ReplyPacket({static_cast<uint8_t>(what == 'G' ? 0 : 52), 0, 0, 0, 0, 0})));
                Channels[ch].Busy = 0;
            }
            Running.clear();
        } else if (step == "Z") {
            for (const auto &[ch, what] : Running)
                EndOperationAsFailed(ch);
            Running.clear();
        } else if (step.rfind("X:", 0) == 0) {
            const int ch = std::stoi(step.substr(2));
            EndOperationAsFailed(ch);   // the hang-up ends the channel's operation as failed
            Channels[ch].Connected = 0;
            std::erase_if(Running, [ch](const std::pair<int, char> &r) { return r.first == ch; });
        } else if (step.rfind("BC:", 0) == 0) {
            // A barcode run on channel 0; a chip still running there answers into it.
            StartBarcodeWrite({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, 0x100);
            for (const auto &[ch, what] : Running)
                if (ch == 0)
                    Feed(ch, Frame(ReplyPacket({static_cast<uint8_t>(what == 'G' ? 0 : 52), 0, 0, 0, 0, 0})));
            std::erase_if(Running, [](const std::pair<int, char> &r) { return r.first == 0; });
            if (step[3] == 'x')
                Status(0, 41);
            else
                Channels[0].Busy = 0;   // the programmer's reports end it
        } else if (step == "FR") {
            for (auto &c : Channels) {
                c.Connected = 0;
                c.Busy = 0;
            }
            Running.clear();
        } else if (step[0] == 'H' || step[0] == 'B') {
            EXPECT_EQ(step[0] == 'H' ? NeedlessHolds : HeldBack, std::stoul(step.substr(1))) << where;
        } else if (step.rfind("R:", 0) == 0 || step.rfind("P:", 0) == 0) {
            const bool prog = step[0] == 'P';
            const std::string round = step.substr(2);
            for (int ch : StartChips(round)) {
                Chip(ch, round[ch], prog ? TEnd::Program : TEnd::AutoTot);
                Channels[ch].Busy = 0;
                Write(ch, round[ch], where);
            }
        } else if (step.rfind("S:", 0) == 0 || step == "M") {
            // A chip still running when the ports close answers no more.
            const auto running = Running;
            Running.clear();
            if (step == "M") {
                BitBtnMonitor();
                for (const auto &[ch, what] : running)
                    EndOperationAsFailed(ch);   // its time-out
            } else {
                SnLedgerProgrammersMayMove();
                DevicesFound = 0;
                OnChannel.assign(tebrin::ChannelCount, -1);
                for (auto &c : Channels)
                    c = TChannelState{};
                std::stringstream list(step.substr(2));
                std::string item;
                for (int ch = 0; std::getline(list, item, ','); ++ch) {
                    OnChannel[ch] = std::stoi(item);
                    if (item.back() != '?') {
                        Channels[ch].Connected = 1;
                        ++DevicesFound;
                    }
                }
            }
        } else if (step == "OFF" || step == "ON") {
            OnLine = step == "ON";
            if (OnLine && SnOn)
                Field = tebrin::NextSnValue(Field);   // the tick's reaction
        } else if (step == "SNOFF" || step == "SNON") {
            SnOn = step == "SNON";
            if (OnLine && SnOn)
                Field = tebrin::NextSnValue(Field);
        } else if (step[0] == 'G') {
            Sn.SnGain = static_cast<uint16_t>(std::stoul(step.substr(1)));
        } else if (step[0] == 'T') {
            Field = static_cast<uint32_t>(std::stoul(step.substr(1), nullptr, 0));
            SnLedgerTyped(Field, true);
            TypedValues.push_back(Field);
            ++Typings;
        } else if (step[0] == 'L') {
            Field = static_cast<uint32_t>(std::stoul(step.substr(1), nullptr, 0));
        } else if (step[0] == '=') {
            EXPECT_EQ(Field, std::stoul(step.substr(1), nullptr, 0)) << where;
        } else {
            FAIL() << "unknown step " << step;
        }
    }

    // The settings collection, then the check before each chip run of the round on an idle
    // channel: the channels it lets start.
    std::vector<int> StartChips(const std::string &round)
    {
        Collect();
        std::vector<int> started;
        for (int ch = 0; ch < static_cast<int>(round.size()); ++ch) {
            if (round[ch] == '-' || !ChannelIdle(ch))
                continue;
            if (!SnLedgerChipMayStart(ch)) {
                ++HeldBack;
                NeedlessHolds += !WouldRepeat(ch, started);
                continue;
            }
            started.push_back(ch);
        }
        return started;
    }

    // The programmer on the channel makes a chip: a good one takes its next number.
    void Write(int ch, char what, const std::string &where)
    {
        const int p = OnChannel.at(ch);
        if (what != 'G' || p < 0)
            return;
        ++Goods;
        TProgrammer &pr = Programmers[p];
        if (!pr.numbers)
            return;
        const uint32_t n = pr.first + pr.step * pr.made++;
        Written[n].push_back({Typings, "P" + std::to_string(p) + " on C" + std::to_string(ch + 1) + " at " + where});
    }

    void BitBtnMonitor()
    {
        SnLedgerProgrammersMayMove();
        for (int ch = 0; ch < tebrin::ChannelCount; ++ch)
            Channels[ch].Connected = OnChannel[ch] >= 0;
    }

    // Numbers written again with no typing in between that handed them back.
    std::vector<std::string> Repeats() const
    {
        std::vector<std::string> out;
        for (const auto &[number, who] : Written)
            for (size_t k = 1; k < who.size(); ++k) {
                if (HandedBack(number, who[k - 1].first))
                    continue;
                std::ostringstream text;
                text << "0x" << std::hex << number << " written by\n  " << who[k - 1].second << "\n  " << who[k].second;
                out.push_back(text.str());
            }
        return out;
    }

    size_t Writes() const
    {
        size_t n = 0;
        for (const auto &[number, who] : Written)
            n += who.size();
        return n;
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
        {"a search in another order, Auto before any Download", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGFF", "S:3,2,1,0", "R:GGGG", "R:GGGG", "D", "R:GGGG"}},
        {"the monitor connects four, none identified", 0x10, 1,
         {"S:0?,1?,2?,3?", "M", "D", "R:GGGG", "R:GGGG", "=0x18"}},
        {"the monitor connects four, three identified", 0x10, 1,
         {"S:0,1,2,3?", "M", "D", "R:GGGG", "R:GFGG", "D", "R:GGGG"}},
        {"on-line S/N ticked again, then Download", 0x20, 1,
         {"S:0,1,2,3", "D", "OFF", "R:GFGG", "ON", "=0x24", "D", "R:GGGG"}},
        {"on-line S/N off over a search", 0x20, 2,
         {"S:0,1,2,3", "D", "OFF", "R:GGFG", "S:1,2,3", "R:--G", "ON", "=0x30", "D", "R:GGG", "R:GGG"}},
        {"Download with on-line S/N off", 0x10, 1,
         {"S:0,1,2,3", "D", "OFF", "R:GGGG", "=0x10", "D", "=0x14", "R:GGGG"}},
        {"Download with on-line S/N off, chips by Prog", 0x10, 1, {"S:0,1,2,3", "D", "OFF", "P:GGGG", "D", "=0x14", "P:GGGG"}},
        {"a project ticks on-line S/N again", 0x10, 1,
         {"S:0,1,2,3", "D", "OFF", "R:GGGG", "L0x10", "ON", "=0x14", "D", "R:GGGG"}},
        {"a project's number, on-line S/N off", 0x10, 1,
         {"S:0,1,2,3", "D", "OFF", "R:GGGG", "L0x10", "D", "=0x14", "R:GGGG"}},
        {"the S/N function off, then on", 0x10, 1,
         {"S:0,1,2,3", "D", "SNOFF", "R:GGGG", "D", "SNON", "D", "=0x14", "R:GGGG"}},
        {"the S/N function off, then on, on-line S/N off", 0x10, 1,
         {"S:0,1,2,3", "D", "OFF", "SNOFF", "R:GGGG", "D", "SNON", "D", "=0x14", "R:GGGG"}},
        {"a programmer refuses its new block", 0x10, 1,
         {"S:0,1,2,3", "D", "G3", "D:oxoo", "R:GGGG", "R:GGGG", "R:GGGG", "R:GGGG", "D", "R:GGGG"}},
        {"a block never answered but taken", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "G2", "D:o!oo", "R:GGGG", "R:GGGG", "D:o?oo", "R:GGGG", "R:GGGG"}},
        {"a block taken with its answer lost, then another gain", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "G2", "D:o!oo", "R:GGGG", "R:GGGG", "G1", "D:o?oo", "R:GGGG", "R:GGGG"}},
        {"a refused block, then a search", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "G3", "D:xooo", "S:3,2,1,0", "R:GGGG", "R:GGGG", "R:GGGG", "D", "R:GGGG"}},
        {"a programmer away during a Download comes back", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "S:0,1,2", "G2", "D", "R:GGG", "S:0,1,2,3", "R:GGGG", "R:GGGG", "D",
          "R:GGGG"}},
        {"typed below used numbers: the operator's choice", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "T0x10", "D", "=0x10", "R:GGGG"}},
        // Typing frees only the numbers from the typed one up: a far one keeps those below taken.
        {"typed far ahead, then a project back", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "T0xA0000000", "D", "L0x10", "D", "=0x14", "R:GGGG"}},
        {"typed far ahead in decimal, then a project back", 1000000, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "T3000000000", "D", "L1000000", "D", "=1000004", "R:GGGG"}},
        {"typed half the range ahead, then a project back", 0x10, 1,
         {"S:0", "D", "R:G", "T0x80000010", "D", "L0x10", "D", "=0x11", "R:G"}},
        {"typed one past half the range ahead, then a project back", 0x10, 1,
         {"S:0", "D", "R:G", "T0x80000011", "D", "L0x10", "D", "=0x11", "R:G"}},
        {"typed far ahead with chips there, then a project back", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "T0xA0000000", "D", "R:GGGG", "L0x10", "D", "=0xA0000004", "R:GGGG"}},
        {"typed below a run that went past 0xFFFFFFFF", 0xFFFFFFFC, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "R:GGGG", "T0xFFFFFFFE", "D", "=0x6", "R:GGGG"}},
        // A project's S/N above every number taken is sent as it is.
        {"a far project", 0x10, 1, {"S:0,1,2,3", "D", "R:GGGG", "L0xA0000000", "D", "=0xA0000000", "R:GGGG"}},
        {"a far project in decimal", 1000000, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "L3000000000", "D", "=3000000000", "R:GGGG"}},
        {"a project past the numbers of a run that went past 0xFFFFFFFF", 0xFFFFFFFE, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "L0x10", "D", "=0x10", "R:GGGG"}},
        {"a project back onto a run that went past 0xFFFFFFFF", 0xFFFFFFFE, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "D", "R:GGGG", "L0xFFFFFFFE", "D", "=0x6", "R:GGGG"}},
        // The row a Download starts its programmers on holds no taken number, however the
        // numbers went past 0xFFFFFFFF.
        {"chips past 0xFFFFFFFF, then the advance and a project below them", 0xFFFFFFF8, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "D", "R:GGGG", "R:GGGG", "=0x4", "D", "=0x4", "R:GGGG", "L0xFFFFFFF8", "D", "=0x8",
          "R:GGGG", "B0"}},
        {"typed just below 0xFFFFFFFF, its row runs onto numbers taken from 0 on", 0x0, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "T0xFFFFFFFE", "D", "=0x6", "R:GGGG", "B0"}},
        // A chip still running when the ports close counts as made.
        {"Find Device while a chip runs, one programmer", 0x10, 1,
         {"S:0", "D", "R:G", "A:G", "S:0", "D", "R:G", "R:G"}},
        {"Find Device while chips run, four programmers", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "A:GGGG", "S:0,1,2,3", "D", "R:GGGG"}},
        {"Fresh Device, then Find Device while a chip runs", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "A:G-G-", "FR", "S:0,1,2,3", "D", "R:GGGG"}},
        {"the monitor while a chip runs", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "A:-G--", "M", "D", "R:GGGG"}},
        {"a port lost while a chip runs", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "A:G---", "X:0", "S:0,1,2,3", "D", "R:GGGG"}},
        {"a barcode run ending with an error while a chip runs", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "A:G---", "BC:x", "D", "R:GGGG"}},
        {"a barcode run while a chip runs, then Auto", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGGG", "A:G---", "BC:o", "R:G---", "D", "R:GGGG"}},
        {"a chip's answer after its time-out", 0x10, 1,
         {"S:0,1,2,3", "OFF", "D", "R:GGGG", "A:---G", "Z", "D", "R:GGGG"}},
        // A Download while chips run hands out first numbers past the ones they take.
        {"a Download while a chip runs", 0x10, 1,
         {"S:0,1,2,3", "OFF", "D", "R:GGGG", "A:G---", "D", "=0x18", "W", "R:-GGG"}},
        // A programmer's old block and an unanswered new one never hold it back against each other.
        {"a lost answer on a channel behind", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGFG", "R:GGGG", "D:oo!o", "R:GGGG", "R:GGGG", "R:GGGG", "B0"}},
        {"a dropped answer on a channel behind", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGFG", "R:GGGG", "D:oo?o", "R:GGGG", "R:GGGG", "R:GGGG", "B0"}},
        {"a lost answer on a channel behind, then a search", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGFG", "R:GGGG", "D:oo!o", "R:GGGG", "S:0,1,2,3", "R:GGGG", "R:GGGG", "H0"}},
        {"a dropped answer on a channel behind, then a search", 0x10, 1,
         {"S:0,1,2,3", "D", "R:GGFG", "R:GGGG", "D:oo?o", "R:GGGG", "S:0,1,2,3", "R:GGGG", "R:GGGG", "H0"}},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        StartRoad(road.base, road.gain);
        for (size_t i = 0; i < road.steps.size(); ++i)
            Run(road.steps[i], "step " + std::to_string(i + 1) + " (" + road.steps[i] + ")");
        for (const auto &r : Repeats())
            ADD_FAILURE() << r;
        EXPECT_GT(Writes(), 0u);
    }
}

// The refusing programmer goes on with its old block; the first of its
// numbers that a new block took is not written a second time, and the log says why.
TEST_F(SerialRoadTest, ARefusedBlockStopsBeforeANumberANewBlockTook)
{
    StartRoad(0x10, 1);
    for (const char *s : {"S:0,1,2,3", "D", "G3", "D:oxoo", "R:GGGG", "R:GGGG"})
        Run(s, s);
    for (TGaugeModel &g : Gauges)
        g = TGaugeModel{};
    Run("R:GGGG", "R:GGGG");
    // The chip in C2's socket was not programmed: its bar says so, not the last chip's success.
    EXPECT_EQ(Gauges[1].ForeColor(), clRed);
    EXPECT_EQ(Gauges[1].Progress(), Gauges[1].MaxValue());
    EXPECT_EQ(Gauges[0].ForeColor(), clBlue);
    // C2 keeps 0x11 + 4k; C4's new block starts at 0x19 and took it in the first round.
    EXPECT_EQ(Written.count(0x11), 1u);
    EXPECT_EQ(Written.count(0x15), 1u);
    EXPECT_EQ(Written.at(0x19).size(), 1u);
    EXPECT_EQ(HeldBack, 1u);
    const auto tails = Tails();
    EXPECT_NE(std::find(tails.begin(), tails.end(), "C2: S/N 0x00000019 is written already: Download again!"),
              tails.end());
    EXPECT_TRUE(Repeats().empty());
}

// A programmer that never gets its Downloads goes on numbering by the block it had, whichever of
// the blocks sent to it the record still follows. Past the bound of blocks a channel may hold, the
// oldest is let go: the channel then runs no chip until its programmer takes a block, and a search
// spreads that to every channel. The step the programmer numbers by (12) outruns the newer
// blocks' (4), so its numbers reach those the others write.
TEST_F(SerialRoadTest, AProgrammerWhoseBlockTheRecordLetGoRunsNoChip)
{
    StartRoad(0x10, 3);
    for (const char *s : {"S:0,1,2,3", "D", "R:GGGG", "G1"})
        Run(s, s);
    for (int i = 0; i < 70; ++i) {
        const std::string where = "cycle " + std::to_string(i);
        Run("D:ooo?", where);
        Run("R:GGGG", where);
    }
    for (const auto &r : Repeats())
        ADD_FAILURE() << r;
    const auto tails = Tails();
    EXPECT_NE(std::find(tails.begin(), tails.end(), "C4: Too many S/N blocks unacknowledged: Download again!"),
              tails.end());
    const size_t held = HeldBack;
    Run("S:0,1,2,3", "search");
    Run("R:GGGG", "after the search");
    EXPECT_EQ(HeldBack, held + 4);
    Run("D", "Download");
    Run("R:GGGG", "after the Download");
    Run("R:GGGG", "after the Download");
    EXPECT_EQ(HeldBack, held + 4);
    for (const auto &r : Repeats())
        ADD_FAILURE() << r;
}

// Typing hands back the typed number and those past it, not the numbers before it: a programmer
// left on its old block still may not write one of those, and a project that brings S/N Initial
// back onto one moves on at the Download.
TEST_F(SerialRoadTest, TypingHandsBackOnlyTheTypedNumberAndThosePastIt)
{
    StartRoad(0x10, 1);
    for (const char *s : {"S:0,1,2,3", "D", "G3", "D:oxoo", "R:GGGG", "R:GGGG", "T0x100", "R:GGGG"})
        Run(s, s);
    // As without the typing: C2's next, 0x19, was taken by C4's new block.
    EXPECT_EQ(Written.at(0x19).size(), 1u);
    EXPECT_EQ(HeldBack, 1u);

    StartRoad(0x10, 1);
    for (const char *s : {"S:0", "D", "R:G", "R:G", "OFF", "T0x100", "L0x10", "D", "=0x12"})
        Run(s, s);
    // Typed in pieces: only the last value counts, not the "0" on the way.
    StartRoad(0x10, 1);
    for (const char *s : {"S:0", "D", "R:G", "R:G", "OFF", "T0x0", "T0x10", "D", "=0x10", "R:G"})
        Run(s, s);
    EXPECT_EQ(Written.at(0x10).size(), 2u);   // typed: the operator's choice
}

// A Download that moves S/N Initial on says so in one line, naming the first number it would have
// met that a good chip took, and the field shows what it sent.
TEST_F(SerialRoadTest, AMovedFirstNumberIsLoggedAndShown)
{
    const struct {
        const char *name;
        std::vector<const char *> steps;
        uint32_t sent;
        const char *line;
    } cases[] = {
        {"on-line S/N off", {"S:0,1,2,3", "D", "OFF", "R:GGFG", "D"}, 0x14,
         "S/N 0x00000010 was written already: S/N Initial moves on to 0x00000014."},
        {"a project's S/N below the numbers taken", {"S:0,1,2,3", "D", "R:GGFG", "L0x8", "D"}, 0x14,
         "S/N 0x00000010 was written already: S/N Initial moves on to 0x00000014."},
        {"a project's S/N between two taken, step 2", {"S:0,1", "D", "R:GF", "R:GF", "L0x11", "D"}, 0x13,
         "S/N 0x00000012 was written already: S/N Initial moves on to 0x00000013."},
        {"a typed S/N whose row runs past 0xFFFFFFFF onto taken numbers",
         {"L0x0", "S:0,1,2,3", "D", "R:GGGG", "T0xFFFFFFFE", "D"}, 0x6,
         "S/N 0x00000000 was written already: S/N Initial moves on to 0x00000006."},
    };
    for (const auto &c : cases) {
        StartRoad(0x10, 1);
        for (const char *s : c.steps)
            Run(s, s);
        EXPECT_EQ(Field, c.sent) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(Sn.SnValue), c.sent) << c.name;
        const auto memo = HeadlessUi().MemoLines();
        EXPECT_EQ(std::count_if(memo.begin(), memo.end(),
                                [](const std::string &l) { return l.find("was written already") != std::string::npos; }),
                  1)
            << c.name;
        EXPECT_EQ(std::count_if(memo.begin(), memo.end(),
                                [&](const std::string &l) { return l.find(c.line) != std::string::npos; }),
                  1)
            << c.name;
    }
}

// A long line: four programmers, two of them failing now and then, a Download every 50 rounds
// and one more; one Download's answer never comes, a later one's is lost on a channel behind, and
// (in the second line) a search pools the blocks. No chip run is held back while its number is
// fresh.
TEST_F(SerialRoadTest, ALongLineWithALostAndADroppedAnswerHoldsNothingBackForNothing)
{
    for (const bool search : {false, true}) {
        StartRoad(0x10, 1);
        Run("S:0,1,2,3", "start");
        Run("D", "start");
        for (int round = 1; round <= 200; ++round) {
            const std::string where = "round " + std::to_string(round);
            if (round == 30)
                Run("D:o?oo", where);
            else if (round == 50)
                Run("D:oo!o", where);
            else if (round % 50 == 0)
                Run("D", where);
            if (search && round == 60)
                Run("S:0,1,2,3", where);
            Run(round % 7 == 3 ? "R:GGFG" : round % 11 == 5 ? "R:FGGG" : "R:GGGG", where);
        }
        for (const auto &r : Repeats())
            ADD_FAILURE() << r;
        std::printf("a 200-round line with a dropped and a lost answer%s: %zu good chips, %zu chip runs held back, %zu "
                    "of them for nothing\n",
                    search ? ", then a search" : "", Goods, HeldBack, NeedlessHolds);
        EXPECT_EQ(NeedlessHolds, 0u) << (search ? "with a search" : "without a search");
    }
}

// Random roads that keep to the README's rules mix searches, the monitor, the boxes, projects,
// gain changes and refused, lost and failed blocks (and, with `farAndRunning`, numbers typed and
// loaded far off, and chips still running at a Download, a search, the monitor, "Fresh Device", a
// lost port or a time-out): no number is written again unless a typing handed it back.
class RandomRoadTest : public SerialRoadTest {
protected:
    void RandomRoads(uint32_t seed, bool farAndRunning, const char *title)
    {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        auto far = [&](char kind) {
            static const char *const numbers[] = {"0x80000010", "0x80000011", "0xA0000000", "3000000000",
                                                  "0x7FFFFFFF", "0xFFFFFFFE", "0x0"};
            return std::string(1, kind) + numbers[pick(7)];
        };
        size_t goods = 0, writes = 0, heldBack = 0, steps = 0, needless = 0;
        std::map<char, size_t> kinds;
        for (int road = 0; road < 60; ++road) {
            StartRoad(static_cast<uint32_t>(pick(3) == 0 ? 0xFFFFFFF0u : 0x10u), static_cast<uint16_t>(1 + pick(3)));
            std::vector<std::string> done;
            Run("S:0,1,2,3", "start");
            Run("D", "start");
            for (int i = 0; i < 60; ++i) {
                std::string s;
                switch (pick(farAndRunning ? 19 : 14)) {
                case 0: case 1: {
                    s = "D:";
                    for (int ch = 0; ch < 4; ++ch)
                        s += "ooooooox?!"[pick(10)];
                    break;
                }
                case 2: case 3: case 4: case 5: case 6: {
                    s = pick(4) == 0 ? "P:" : "R:";
                    for (int ch = 0; ch < 4; ++ch)
                        s += "GGGGGF-"[pick(7)];
                    break;
                }
                case 7: {
                    std::vector<int> order = {0, 1, 2, 3};
                    std::shuffle(order.begin(), order.end(), rng);
                    const int n = 2 + pick(3);
                    s = "S:";
                    for (int k = 0; k < n; ++k)
                        s += (k ? "," : "") + std::to_string(order[k]) + (pick(8) == 0 ? "?" : "");
                    break;
                }
                case 8: s = "M"; break;
                case 9: s = pick(2) ? "OFF" : "ON"; break;
                case 10: s = pick(2) ? "SNOFF" : "SNON"; break;
                case 11: s = "G" + std::to_string(1 + pick(4)); break;
                case 12: s = "L0x10"; break;
                case 13: {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "T0x%x", static_cast<unsigned>(0x10 + pick(64)));
                    s = pick(4) == 0 ? buf : "D";
                    break;
                }
                case 14: s = far(pick(2) ? 'T' : 'L'); break;
                case 15: case 16: {
                    s = "A:";
                    for (int ch = 0; ch < 4; ++ch)
                        s += "GGGF-"[pick(5)];
                    break;
                }
                case 17: s = "W"; break;
                case 18: {
                    const int k = pick(4);
                    s = k == 0 ? "Z" : k == 1 ? "FR" : "X:" + std::to_string(pick(4));
                    break;
                }
                }
                done.push_back(s);
                ++kinds[s[0]];
                Run(s, "road " + std::to_string(road) + " step " + std::to_string(i) + " (" + s + ")");
            }
            const auto repeats = Repeats();
            for (const auto &r : repeats) {
                std::string all;
                for (const auto &d : done)
                    all += d + " ";
                ADD_FAILURE() << r << "\nroad: " << all;
            }
            if (!repeats.empty())
                break;
            goods += Goods;
            writes += Writes();
            heldBack += HeldBack;
            needless += NeedlessHolds;
            steps += done.size();
        }
        std::ostringstream mix;
        for (const auto &[k, n] : kinds)
            mix << " " << k << "=" << n;
        std::printf("%s: %zu steps (%s ), %zu good chips, %zu numbers written, %zu chip runs held back (%zu of them "
                    "by the record's uncertainty, their number was fresh)\n",
                    title, steps, mix.str().c_str(), goods, writes, heldBack, needless);
        EXPECT_GT(writes, 1000u);
    }
};

TEST_F(RandomRoadTest, RandomRoadsWriteNoNumberTwice)
{
    RandomRoads(29, false, "random roads");
}

TEST_F(RandomRoadTest, RandomRoadsWithFarNumbersAndRunningChipsWriteNoNumberTwice)
{
    RandomRoads(31, true, "random roads, far numbers and running chips");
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
        StartRoad(0x100, 3);
        Run(c.search, "search");
        if (c.monitor)
            Run("M", "monitor");
        Run("D", "download");
        for (int ch = 0; ch < tebrin::ChannelCount; ++ch) {
            if (!c.firsts[ch])
                continue;
            const TProgrammer &p = Programmers[OnChannel[ch]];
            ASSERT_TRUE(p.numbers) << ch;
            EXPECT_EQ(p.first, c.firsts[ch]) << ch;
            EXPECT_EQ(p.step, c.step) << ch;
        }
        EXPECT_EQ(DownloadChannels, 0) << "the group outlived its Download";
    }
}

} // namespace
