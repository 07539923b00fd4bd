// On-line serial numbers over downloads and good chips: the next first number lies past every
// number any programmer used, whatever pattern of good and failed chips the channels made.
#include "data/serial_number.h"
#include "protocol/defin_zeq.h"
#include "protocol/operation_commands.h"
#include "protocol/reply_dispatch.h"
#include "support/wire_fixture.h"

#include <gtest/gtest.h>

#include <set>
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

} // namespace
