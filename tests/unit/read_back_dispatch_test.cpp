#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "protocol/reply_data.h"
#include "protocol/reply_dispatch.h"
#include "state/ui_sink.h"
#include "support/gauge_order.h"
#include "support/wire_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tebrin::test::Frame;
using tebrin::test::ReplyPacket;
using Lines = std::vector<std::string>;

class ReadBackTest : public tebrin::test::WireFixture {
protected:
    void SetUp() override
    {
        WireFixture::SetUp();
        std::memset(FlashImage, 0xFF, tebrin::FlashImageSize);
        std::memset(EepImage, 0, tebrin::EepImageSize);
        Channels[0].Connected = 1;
    }
    // Channel 0 in a read state as the read commands leave it: busy, block 0 requested.
    void Begin(TOpState state, uint16_t blockCount)
    {
        Channels[0].OpState = state;
        Channels[0].Busy = 1;
        Channels[0].BlockIndex = 0;
        Channels[0].BlockCount = blockCount;
        Gauges[0].SetMaxValue(blockCount);
    }
    // A data reply of n bytes, each the low byte of (seed + offset).
    static void Data(uint8_t seed, size_t n = 4096)
    {
        std::vector<uint8_t> d(n);
        for (size_t i = 0; i < n; ++i)
            d[i] = static_cast<uint8_t>(seed + i);
        Feed(0, Frame(ReplyPacket(d, 0x9B)));
    }
};

TEST_F(ReadBackTest, FlashReadStoresSixteenBlocks)
{
    CurChip.FlashBase = 0x8008;   // blocks start at the row holding it: 0x8000
    Begin(osReadMain, 64);
    for (int b = 0; b < 16; ++b)
        Data(static_cast<uint8_t>(b));

    ASSERT_EQ(Sent.size(), 15u);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(Sent[i].Code(), 0x9B);
        EXPECT_EQ(Sent[i].Param(), 4 * (i + 1));
    }
    for (int b = 0; b < 16; ++b) {
        EXPECT_EQ(FlashImage[0x8000 + b * 4096], b);
        EXPECT_EQ(FlashImage[0x8000 + b * 4096 + 4095], static_cast<uint8_t>(b + 4095));
    }
    EXPECT_EQ(FlashImage[0x7FFF], 0xFF);
    EXPECT_EQ(FlashImage[0x18000], 0xFF);
    EXPECT_EQ(Tails(), (Lines{"C1: Data has bee read out!"}));
    EXPECT_EQ(FileLoaded, 1);
    EXPECT_EQ(HeadlessUi().FlashRefreshes, 1);
    EXPECT_EQ(Channels[0].OpState, osFinished);
    EXPECT_EQ(Gauges[0].ForeColor(), clBlue);
    EXPECT_EQ(Channels[0].TimeoutTicks, 500);
}

TEST_F(ReadBackTest, ADataReplyCountsOnlyWhileItIsHandled)
{
    Begin(osReadMain, 16);
    Data(0x11);
    ASSERT_EQ(FlashImage[0], 0x11);   // the handler saw its 4096 bytes
    EXPECT_EQ(ReplyDataLen(0), 0);
}

TEST_F(ReadBackTest, FailedFlashReadKeepsStoredBlocksAndRefreshes)
{
    Begin(osReadMain, 16);
    Data(0x11);
    Status(0, 0x10);
    EXPECT_EQ(Tails(), (Lines{"C1: Chip read protected!"}));
    EXPECT_EQ(FlashImage[0], 0x11);
    EXPECT_EQ(FileLoaded, 0);
    EXPECT_EQ(HeadlessUi().FlashRefreshes, 1);
    EXPECT_EQ(Gauges[0].ForeColor(), clRed);
}

TEST_F(ReadBackTest, ShortDataReplyStoresNothing)
{
    // 3000 bytes where the block takes 4096: the rest would be bytes of an earlier packet.
    Begin(osReadMain, 8);
    Data(0x22, 3000);
    EXPECT_EQ(Tails(), (Lines{"C1: Data packet error"}));
    EXPECT_EQ(FlashImage[0], 0xFF);
    EXPECT_EQ(HeadlessUi().FlashRefreshes, 1);
    EXPECT_EQ(Channels[0].OpState, osFinished);

    HeadlessUi().MemoClear();
    Begin(osReadEep, 4);
    Feed(0, Frame(ReplyPacket({0})));   // a status reply "0" is no data
    EXPECT_EQ(Tails(), (Lines{"C1: Data packet error"}));
    EXPECT_EQ(HeadlessUi().EepRefreshes, 0);
}

TEST_F(ReadBackTest, BlocksPastTheImageEndAreCut)
{
    // The last block starts 2 KB before the image end: only those 2 KB are stored.
    CurChip.FlashBase = tebrin::FlashImageSize - 2048;
    Begin(osReadMain, 4);
    FlashImage[0] = 0xA5;
    Data(0x40);
    EXPECT_EQ(FlashImage[tebrin::FlashImageSize - 2048], 0x40);
    EXPECT_EQ(FlashImage[tebrin::FlashImageSize - 1], static_cast<uint8_t>(0x40 + 2047));
    EXPECT_EQ(FlashImage[0], 0xA5);
    EXPECT_EQ(Tails(), (Lines{"C1: Data has bee read out!"}));

    HeadlessUi().MemoClear();
    Begin(osReadEep, 8);
    Channels[0].BlockIndex = static_cast<uint16_t>(tebrin::EepImageSize / 1024 - 2);
    Data(0x50);
    EXPECT_EQ(EepImage[tebrin::EepImageSize - 1], static_cast<uint8_t>(0x50 + 2047));
}

TEST_F(ReadBackTest, EepromBlocksLandAtTheirOffsets)
{
    Begin(osReadEep, 8);
    Data(1);
    Data(2);
    EXPECT_EQ(EepImage[0], 1);
    EXPECT_EQ(EepImage[4095], static_cast<uint8_t>(1 + 4095));
    EXPECT_EQ(EepImage[4096], 2);
    EXPECT_EQ(EepImage[8191], static_cast<uint8_t>(2 + 4095));
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].Code(), 0x9C);
    EXPECT_EQ(Sent[0].Param(), 4);
    EXPECT_EQ(Tails(), (Lines{"C1: Read Out EEP Data!"}));
    EXPECT_EQ(HeadlessUi().EepRefreshes, 1);

    // A 2 KB EEPROM is one request.
    Sent.clear();
    Begin(osReadEep, 2);
    Data(7);
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(EepImage[4095], static_cast<uint8_t>(7 + 4095));
    EXPECT_EQ(Channels[0].OpState, osFinished);
}

TEST_F(ReadBackTest, DumpOfAnAddressRange)
{
    Ctrl.ReadAddr = 0x1000;
    Ctrl.ReadLen = 32;
    Begin(osReadAddr, 0);
    Gauges[0].SetMaxValue(500);
    Gauges[0].SetProgress(50);
    Data(0xF0, 32);
    const Lines want = {
        "0x00001000 : F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF ",
        "0x00001010 : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ",
    };
    EXPECT_EQ(HeadlessUi().MemoLines(), want);
    EXPECT_EQ(Gauges[0].Progress(), 500);
    EXPECT_EQ(Gauges[0].ForeColor(), clBlue);
    EXPECT_EQ(Channels[0].OpState, osFinished);
}

TEST_F(ReadBackTest, DumpLineCountAndShortReplies)
{
    struct Case { uint16_t readLen; size_t replyBytes; size_t lines; size_t lastLineBytes; };
    const std::vector<Case> cases = {
        {16, 64, 1, 16},       // one line
        {8, 64, 1, 16},        // at least one line, of 16 bytes
        {4096, 4096, 256, 16},
        {40, 64, 2, 16},       // the rest of a line is not shown
        {64, 20, 2, 4},        // only the bytes the reply holds
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.readLen);
        HeadlessUi().MemoClear();
        Ctrl.ReadAddr = 0;
        Ctrl.ReadLen = c.readLen;
        Begin(osReadAddr, 0);
        Data(0, c.replyBytes);
        const auto memo = HeadlessUi().MemoLines();
        ASSERT_EQ(memo.size(), c.lines);
        EXPECT_EQ(memo.back().size(), std::string("0x00000000 : ").size() + 3 * c.lastLineBytes);
    }
    EXPECT_EQ(HeadlessUi().MemoLines().back(), "0x00000010 : 10 11 12 13 ");
}

TEST_F(ReadBackTest, DumpOfAStatusReplyShowsNoChipBytes)
{
    // A bare success status carries no data: its status byte and the byte after it are not
    // chip memory and must not be shown as the bytes at ReadAddr.
    for (const std::vector<uint8_t> &payload : {std::vector<uint8_t>{0, 0}, std::vector<uint8_t>{6}}) {
        HeadlessUi().MemoClear();
        Ctrl.ReadAddr = 0x1000;
        Ctrl.ReadLen = 16;
        Begin(osReadAddr, 0);
        Feed(0, Frame(ReplyPacket(payload)));
        EXPECT_TRUE(HeadlessUi().MemoLines().empty()) << HeadlessUi().MemoLines().front();
        EXPECT_EQ(Channels[0].OpState, osFinished);
        EXPECT_EQ(Gauges[0].ForeColor(), clBlue);
    }
}

TEST_F(ReadBackTest, ChipIdAndInfoMemory)
{
    for (TOpState state : {osReadId, osReadInfo}) {
        HeadlessUi().MemoClear();
        Begin(state, 0);
        Status(0, 0);
        EXPECT_TRUE(Tails().empty());
        EXPECT_EQ(Channels[0].OpState, osFinished);
        EXPECT_EQ(Gauges[0].ForeColor(), clBlue);

        // An error: its message first, while the gauge is still blue, then the red finish.
        Begin(state, 0);
        uint32_t colourAtMessage = 0;
        HeadlessUi().MemoClear();
        Gauges[0].OnChange = [&] {
            if (colourAtMessage == 0 && Gauges[0].ForeColor() == clRed)
                colourAtMessage = HeadlessUi().MemoLines().size();
        };
        Status(0, 0x36);
        Gauges[0].OnChange = nullptr;
        EXPECT_EQ(Tails(), (Lines{"C1: Chip type error!"}));
        EXPECT_EQ(colourAtMessage, 1u);
        EXPECT_EQ(Gauges[0].ForeColor(), clRed);
    }
}

TEST_F(ReadBackTest, GaugeOfTheReadChainsAndTheDump)
{
    // The block reads show BlockIndex after each stored block; the dump finishes the operation,
    // so the gauge is full and blue before the first dump line appears.
    for (TOpState state : {osReadMain, osReadEep}) {
        SCOPED_TRACE(int(state));
        Begin(state, 16);
        std::vector<int> seen;
        for (int b = 0; b < 4; ++b) {
            Data(static_cast<uint8_t>(b));
            seen.push_back(Gauges[0].Progress());
        }
        EXPECT_EQ(seen, (std::vector<int>{4, 8, 12, 16}));
        EXPECT_EQ(Channels[0].OpState, osFinished);
    }

    Ctrl.ReadAddr = 0x1000;
    Ctrl.ReadLen = 32;
    Begin(osReadAddr, 0);
    Gauges[0].SetMaxValue(500);
    Gauges[0].SetProgress(50);
    HeadlessUi().MemoClear();
    tebrin::test::GaugeOrderLog log(Gauges[0]);
    Data(0xF0, 32);
    ASSERT_EQ(log.Lines().size(), 2u);
    for (const auto &[line, gauge] : log.Lines())
        EXPECT_EQ(gauge, "500/500 blue") << line;
}

} // namespace
