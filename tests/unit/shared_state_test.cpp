// One reset brings back every lasting state a test depends on: the shared variables and each
// module's own.
#include "chips/part_geometry.h"
#include "data/project_file.h"
#include "protocol/packet_check.h"
#include "protocol/reply_data.h"
#include "state/defin_zeq.h"
#include "state/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> Draws(int n)
{
    std::vector<uint32_t> d;
    for (int i = 0; i < n; ++i)
        d.push_back(Random(1000000));
    return d;
}

TEST(SharedStateReset, ReachesTheModulesOwnStateToo)
{
    ResetSharedState();
    const std::vector<uint32_t> fromStart = Draws(3);

    CurChip.FlashSizeKB = 64;
    ChipSel.SelFamily = 0x80;
    ChipSel.SelFlashKB = 64;
    BeginReply(2, 100);
    PrjSum = 0x1234;
    PrjMask[7] = 9;
    PrjFlashBytes = 65536;
    PrjVersion = 2;

    ResetSharedState();
    EXPECT_EQ(CurChip.FlashSizeKB, 0);
    EXPECT_EQ(Draws(3), fromStart);   // the random source starts over
    EXPECT_EQ(ChipSel.SelFamily, 0);
    EXPECT_EQ(ChipSel.SelFlashKB, 0);
    // A reply that declares 50 data bytes counts none: no reply is in hand.
    Channels[2].PacketBuf[tebrin::PktLen] = 50;
    EXPECT_EQ(ReplyDataLen(2), 0);
    EXPECT_EQ(PrjSum, 0u);
    EXPECT_EQ(PrjMask[7], 0);
    EXPECT_EQ(PrjFlashBytes, 0u);
    EXPECT_EQ(PrjVersion, 0);
}

} // namespace
