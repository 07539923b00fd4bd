/*
 * Checks the two LPC55 driver tables, the functions that copy them into Channels[1].PacketBuf, and
 * the gate that keeps this build's placeholder tables from being sent. Each table's header gives
 * sub-block A's byte offset (4), sub-block B's offset and A's length. The buffer is pre-filled
 * with 0x11 so any write outside the expected span shows. The send test swaps SendFrameHook for a
 * recorder and clears it at the end.
 */
#include "state/defin_zeq.h"
#include "protocol/command_builders.h"
#include "protocol/lpc55_driver_tables.h"
#include "state/ui_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Reads a little-endian 16-bit word, the order in which the copy functions write table words.
uint16_t Word(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// One table with its expected byte offsets and lengths and its driver's three copy functions, each
// taking the buffer offset to write at and returning the byte count written.
struct TableCase {
    const char *name;
    const uint16_t *words;
    size_t count;
    uint16_t offB, lenA, lenB;
    uint16_t (*image)(uint16_t, int);
    uint16_t (*blockA)(uint16_t, int);
    uint16_t (*blockB)(uint16_t, int);
};

TEST(Lpc55DriverTables, LayoutAndCopies)
{
    const std::vector<TableCase> cases = {
        {"LPC551x", Lpc551xDriver.data(), Lpc551xDriver.size(), 692, 688, 640, DrvLPC551X::CopyDriverImage,
         DrvLPC551X::CopyDriverBlockA, DrvLPC551X::CopyDriverBlockB},
        {"LPC552x", Lpc552xDriver.data(), Lpc552xDriver.size(), 804, 800, 928, DrvLPC552X::CopyDriverImage,
         DrvLPC552X::CopyDriverBlockA, DrvLPC552X::CopyDriverBlockB},
    };
    ResetSharedState();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t *t = c.words;
        EXPECT_EQ(t[0], 4);
        EXPECT_EQ(t[1], c.offB);
        EXPECT_EQ(t[2], c.lenA);
        EXPECT_EQ(t[c.offB / 2], c.lenB);
        EXPECT_EQ(4 + c.lenA, c.offB);
        // LPC551x: 16 bytes follow sub-block B; LPC552x: B ends the table.
        EXPECT_EQ(c.count * 2 - (c.offB + c.lenB), c.count == 674 ? 16u : 0u);

        uint8_t *p = Channels[1].PacketBuf;
        std::memset(p, 0x11, 6000);
        // The image is the whole table, word for word, padded with 0xFF to 2048 bytes; bytes 99
        // and 2148 show nothing outside that window is touched.
        EXPECT_EQ(c.image(100, 1), c.count * 2);
        for (size_t w = 0; w < c.count; ++w)
            ASSERT_EQ(Word(p + 100 + 2 * w), t[w]);
        for (size_t i = c.count * 2; i < 2048; ++i)
            ASSERT_EQ(p[100 + i], 0xFF) << i;
        EXPECT_EQ(p[100 + 2048], 0x11);
        EXPECT_EQ(p[99], 0x11);

        std::memset(p, 0x11, 6000);
        // Sub-block A is copied as raw bytes from byte 4 of the table, without a length word.
        EXPECT_EQ(c.blockA(72, 1), c.lenA);
        EXPECT_EQ(std::memcmp(p + 72, reinterpret_cast<const uint8_t *>(t) + 4, c.lenA), 0);
        EXPECT_EQ(p[72 + c.lenA], 0x11);
        // Sub-block B is copied from byte offB together with its leading length word, so its first
        // word reads back as lenB.
        EXPECT_EQ(c.blockB(4168, 1), c.lenB);
        EXPECT_EQ(Word(p + 4168), c.lenB);
        for (uint16_t i = 0; i < c.lenB; i += 2)
            ASSERT_EQ(Word(p + 4168 + i), t[(c.offB + i) / 2]);
        EXPECT_EQ(p[4168 + c.lenB], 0x11);
    }
}

TEST(Lpc55DriverTables, ChipTypeChoosesTheTable)
{
    ResetSharedState();
    // Through the dispatchers, chip type 15 picks the LPC551x sizes (688; 674 words = 1348 bytes)
    // and 16 the LPC552x ones (928; 866 words = 1732 bytes).
    CurChip.ChipType = 15;
    EXPECT_EQ(CopyDriverBlockA(72, 0), 688);
    EXPECT_EQ(CopyDriverImage(1544, 0), 1348);
    CurChip.ChipType = 16;
    EXPECT_EQ(CopyDriverBlockB(4168, 0), 928);
    EXPECT_EQ(CopyDriverImage(1544, 0), 1732);
}

// This build carries the placeholder tables: no builder of a command that carries the driver
// sends one of them, whatever road reaches it, and each refusal says why. The commands without
// the driver go out as before.
TEST(Lpc55DriverTables, PlaceholdersAreNeverSent)
{
    ASSERT_FALSE(Lpc55DriverTablesSupplied);
    ResetSharedState();
    HeadlessUi().MemoClear();
    std::vector<uint8_t> codes;
    // Records the command code from byte 1 of each frame and reports success instead of sending.
    SendFrameHook = [&codes](int, const uint8_t *frame, uint16_t) {
        codes.push_back(frame[1]);
        return true;
    };
    CurChip.ChipFamily = 0x30;
    CurChip.ChipType = 5;
    const std::function<bool()> withDriver[] = {
        [] { return SendConfigBlock(0x53, 0x1234, 0); },
        [] { return SendOpCmd(0x93, 3, 1); },
        [] { return SendOpCmd(0x9B, 0, 0); },
        [] { return SendOpCmd(0x9C, 0, 0); },
        [] { return SendProgBlock(0x95, 0, 0, 2); },
    };
    CurChip.Lpc55DriverFlag = 0;
    EXPECT_FALSE(Lpc55DriverWithheld());
    for (const auto &send : withDriver)
        EXPECT_TRUE(send());
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x53, 0x93, 0x9B, 0x9C, 0x95}));
    EXPECT_TRUE(HeadlessUi().MemoLines().empty());

    codes.clear();
    CurChip.Lpc55DriverFlag = 1;
    EXPECT_TRUE(Lpc55DriverWithheld());
    for (const auto &send : withDriver)
        EXPECT_FALSE(send());
    EXPECT_TRUE(codes.empty());
    ASSERT_EQ(HeadlessUi().MemoLines().size(), 5u);
    for (const auto &line : HeadlessUi().MemoLines())
        EXPECT_NE(line.find(Lpc55DriverWithheldLine), std::string::npos) << line;

    // Code 0x93 goes out here although SendOpCmd refused it above, so the gate follows the
    // builder, not the command code.
    EXPECT_TRUE(SendReadAddrCmd(0x93, 121, 0));
    EXPECT_TRUE(SendEepWriteBlock(0));
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x93, 0x96}));
    SendFrameHook = nullptr;
}

} // namespace
