// The upgrader's link layer over a scripted device library: listing, opening with every failure
// code, closing, framing and sending, reading and taking out the frame.
#include "fake_d2xx.h"
#include "updater/defin_fw_ug.h"
#include "updater/ftdi2xx_fw_up.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

class TListFake : public TDeviceList {
public:
    std::vector<std::string> Entries;
    std::string Text;
    void Clear() override { Entries.clear(); }
    void Add(const std::string &e) override
    {
        // upper_bound inserts after any equal entries, so Entries stays in string order: adding
        // "TZ9", "TZ10", "A7" gives A7, TZ10, TZ9, since '1' sorts before '9'.
        Entries.insert(std::upper_bound(Entries.begin(), Entries.end(), e), e);
    }
    int Count() const override { return int(Entries.size()); }
    // at() throws on an index out of range instead of reading past the vector.
    std::string Item(int i) const override { return Entries.at(size_t(i)); }
    void SetText(const std::string &t) override { Text = t; }
};

class UpdaterLink : public ::testing::Test {
protected:
    // The upgrader keeps its link state in globals such as FtHandle, DevSerial and DevMatched, so
    // each test starts from reset state and closes any port it left open.
    void SetUp() override { ResetFwUgState(); }
    void TearDown() override { ClosePort(); }
    TFakeD2xx Lib;
};

TEST_F(UpdaterLink, ListsInTextOrderAndOpensTheFirst)
{
    // Index 2, "BAD", is the device whose open fails, as the "Close 2" check below shows; "NOINFO"
    // opens but gives no serial, so only three names are listed.
    Lib.Devices = {{"TZ9", false, false}, {"TZ10", false, false}, {"BAD", true, false},
                   {"NOINFO", false, true}, {"A7", false, false}};
    TListFake list;
    // A stale entry shows that the list is cleared before it is filled.
    list.Entries = {"stale"};
    EXPECT_EQ(RefreshDeviceList(list), 0);
    EXPECT_EQ(list.Entries, (std::vector<std::string>{"A7", "TZ10", "TZ9"}));
    // The entry shown and opened is the first in sorted order, not the first by device index.
    EXPECT_EQ(list.Text, "A7");
    EXPECT_EQ(DevSerial, "A7");
    EXPECT_EQ(FtHandle, TFakeD2xx::PortHandle);
    // Every device opened by index is closed again, also the one whose information failed;
    // the one that did not open is not closed.
    EXPECT_EQ(Lib.Count("Close "), 4);
    EXPECT_EQ(std::count(Lib.Calls.begin(), Lib.Calls.end(), "Close 2"), 0);
    // After listing, only the chosen serial is opened by name, exactly once.
    EXPECT_EQ(Lib.Count("CreateFile A7 C0000000 0 0 3 81 0"), 1);
}

TEST_F(UpdaterLink, NoDeviceShowsTheTextAndFailsTheOpen)
{
    // With no devices scripted and CreateFile failing, the open gives code 5, the same code as the
    // CreateFile case in OpenFailureCodes.
    Lib.FailCall = "CreateFile";
    TListFake list;
    EXPECT_EQ(RefreshDeviceList(list), 5);
    EXPECT_TRUE(list.Entries.empty());
    EXPECT_EQ(list.Text, "无可用的USB设备");
    EXPECT_EQ(DevSerial, "");
    EXPECT_EQ(FtHandle, 0u);
}

TEST_F(UpdaterLink, OpenSetsTheLineUp)
{
    // These fields are set to values other than the ones OpenPort writes, so the test shows it
    // overrides baud rate and parity but keeps fields such as XonChar as read.
    Lib.StateRead.XonChar = 0x55;
    Lib.StateRead.BaudRate = 9600;
    Lib.StateRead.Parity = tebrin::port::EVENPARITY;
    ASSERT_EQ(OpenPort("TZ1"), 0);
    // The state is read and then written back changed, so GetCommState must come before
    // SetCommState; the purge comes last.
    const std::vector<std::string> expected = {"CreateFile TZ1 C0000000 0 0 3 81 0", "SetupComm 600 600",
                                               "SetCommTimeouts", "GetCommState", "SetCommState",
                                               "PurgeComm 15"};
    EXPECT_EQ(Lib.Calls, expected);
    EXPECT_EQ(Lib.Timeouts.ReadIntervalTimeout, 10u);
    EXPECT_EQ(Lib.Timeouts.ReadTotalTimeoutMultiplier, 10u);
    EXPECT_EQ(Lib.Timeouts.ReadTotalTimeoutConstant, 50u);
    EXPECT_EQ(Lib.StateSet.BaudRate, 1000000u);
    EXPECT_EQ(Lib.StateSet.ByteSize, 8);
    EXPECT_EQ(Lib.StateSet.Parity, tebrin::port::NOPARITY);
    EXPECT_EQ(Lib.StateSet.StopBits, tebrin::port::TWOSTOPBITS);
    EXPECT_EQ(Lib.StateSet.XonChar, 0x55);   // the rest as read
    EXPECT_EQ(FtHandle, TFakeD2xx::PortHandle);

    // Closing: purge both, clear RTS then DTR, close; a second close does nothing.
    Lib.Calls.clear();
    ClosePort();
    // FtHandle is already 0 after the first close, so the second close adds no calls.
    ClosePort();
    EXPECT_EQ(Lib.Calls, (std::vector<std::string>{"PurgeComm 15", "Escape 4", "Escape 6", "CloseHandle"}));
    EXPECT_EQ(FtHandle, 0u);
}

TEST_F(UpdaterLink, OpenFailureCodes)
{
    struct Case {
        const char *Fails;
        uint8_t Code;
        // CallsUpToFailure counts the recorded calls up to and including the failing one.
        size_t CallsUpToFailure;
    };
    for (const Case &c : {Case{"CreateFile", 5, 1}, Case{"SetupComm", 7, 2}, Case{"SetCommTimeouts", 7, 3},
                          Case{"GetCommState", 11, 4}, Case{"SetCommState", 7, 5}, Case{"PurgeComm", 9, 6}}) {
        SCOPED_TRACE(c.Fails);
        Lib.Calls.clear();
        Lib.FailCall = c.Fails;
        // DevMatched is preset to 1 to show that a failed open clears it.
        DevMatched = 1;
        EXPECT_EQ(OpenPort("TZ1"), c.Code);
        EXPECT_EQ(FtHandle, 0u);
        EXPECT_EQ(DevMatched, 0);
        // Nothing after the failing step but the close of a device that did open.
        ASSERT_GE(Lib.Calls.size(), c.CallsUpToFailure);
        // CreateFile's failure (code 5) is the only case with no handle; every later step fails
        // with a device already open.
        const bool opened = c.Code != 5;
        // A device that opened is closed with the four calls seen in OpenSetsTheLineUp; for
        // example, SetupComm failing gives 2 + 4 = 6 calls.
        EXPECT_EQ(Lib.Calls.size(), c.CallsUpToFailure + (opened ? 4 : 0));
        EXPECT_EQ(Lib.Count("CloseHandle"), opened ? 1 : 0);
    }
}

TEST_F(UpdaterLink, OpeningClosesThePreviousDevice)
{
    ASSERT_EQ(OpenPort("TZ1"), 0);
    Lib.Calls.clear();
    ASSERT_EQ(OpenPort("TZ2"), 0);
    // Entries 0 to 2 are PurgeComm 15 and the two Escape calls from closing TZ1, so the close
    // finishes before TZ2 is created.
    EXPECT_EQ(Lib.Calls.at(3), "CloseHandle");
    EXPECT_EQ(Lib.Calls.at(4), "CreateFile TZ2 C0000000 0 0 3 81 0");
}

TEST_F(UpdaterLink, SendClearsErrorsAndPurgesBeforeOneWrite)
{
    ASSERT_EQ(OpenPort("TZ1"), 0);
    Lib.Calls.clear();
    // Bytes already waiting stand for stale input; the purge before the write must drop them.
    Lib.Queue({0xC0, 1, 2, 0xC0});
    const Bytes packet = {0x3D, 0, 0, 0x16, 0, 0, 0, 0, 0x6B, 0x08};
    EXPECT_TRUE(SendFrame(packet.data(), uint16_t(packet.size())));
    EXPECT_EQ(Lib.Calls, (std::vector<std::string>{"ClearCommError", "PurgeComm 15", "WriteFile 16"}));
    EXPECT_TRUE(Lib.RxQueue.empty());
    // No packet byte needs escaping: delimiter, 10 bytes, delimiter and four 0xFF make the 16
    // bytes of "WriteFile 16".
    EXPECT_EQ(Lib.Written.at(0),
              (Bytes{0xC0, 0x3D, 0, 0, 0x16, 0, 0, 0, 0, 0x6B, 0x08, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF}));

    const Bytes escaped = {0xDB, 0xC0, 0x41};
    EXPECT_TRUE(SendFrame(escaped.data(), 3));
    // 0xDB becomes DB DD and 0xC0 becomes DB DC, so 3 bytes grow to 5; with both delimiters and
    // the 0xFF tail the frame is 11 bytes.
    EXPECT_EQ(Lib.Written.at(1), (Bytes{0xC0, 0xDB, 0xDD, 0xDB, 0xDC, 0x41, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(UpdaterLink, LongestFrameFitsTheFrameBuffer)
{
    ASSERT_EQ(OpenPort("TZ1"), 0);
    // A write-block packet whose every byte needs escaping.
    const Bytes packet(2058, 0xC0);
    EXPECT_TRUE(SendFrame(packet.data(), uint16_t(packet.size())));
    // 2058 doubled is 4116; two delimiters give 4118 and the four 0xFF give 4122, with the closing
    // 0xC0 at 4117 and the last 0xFF at 4121.
    ASSERT_EQ(Lib.Written.at(0).size(), 4122u);
    EXPECT_EQ(Lib.Written.at(0)[4117], 0xC0);
    EXPECT_EQ(Lib.Written.at(0)[4121], 0xFF);
    // A packet longer than the packet buffer is not sent, even where its frame would fit.
    const Bytes tooLong(tebrin::fw::FwPacketBufSize + 1, 0x41);
    EXPECT_FALSE(SendFrame(tooLong.data(), uint16_t(tooLong.size())));
    // The refused packet writes nothing, so only the first frame was written.
    EXPECT_EQ(Lib.Written.size(), 1u);
}

TEST_F(UpdaterLink, ReadTakesOnlyWhatIsQueuedAndAtMostTheBuffer)
{
    ASSERT_EQ(OpenPort("TZ1"), 0);
    // count goes in as the fewest bytes wanted and comes back as the number of bytes read.
    uint16_t count = 10;
    ReadRx(count, FwRxBuf);
    EXPECT_EQ(count, 0);                          // nothing queued

    Lib.Queue(Bytes(9, 0x11));
    count = 10;
    Lib.Calls.clear();
    ReadRx(count, FwRxBuf);
    EXPECT_EQ(count, 0);                          // fewer than asked for: nothing read
    EXPECT_EQ(Lib.Count("ReadFile"), 0);

    // 9 + 5000 = 5009 bytes are now waiting; 4001 are read and the purge drops the other 1008.
    Lib.Queue(Bytes(5000, 0x22));
    count = 10;
    Lib.Calls.clear();
    ReadRx(count, FwRxBuf);
    EXPECT_EQ(count, 4001);
    EXPECT_EQ(Lib.Calls, (std::vector<std::string>{"ClearCommError", "ReadFile 4001", "PurgeComm 10"}));
    EXPECT_TRUE(Lib.RxQueue.empty());

    // No device open: the library reports nothing waiting.
    ClosePort();
    // After the close, FtHandle is 0 and the status query finds nothing waiting.
    Lib.Queue(Bytes(20, 0x33));
    count = 10;
    ReadRx(count, FwRxBuf);
    EXPECT_EQ(count, 0);
}

TEST(UpdaterDecodeFrame, Cases)
{
    struct Case {
        const char *Name;
        Bytes Raw;
        uint8_t Status;
        Bytes Decoded;
    };
    // Status 37 means no frame start with data after it and 39 a bad escape; a bad escape drops
    // the 0xDB and keeps the byte after it, and decoding stops at the first closing delimiter.
    const Case cases[] = {
        {"junk around a frame", {0x55, 0xC0, 0x3D, 0xDB, 0xDC, 0x01, 0xC0, 0x66}, 0, {0x3D, 0xC0, 0x01}},
        {"escaped escape", {0xC0, 0xDB, 0xDD, 0xC0}, 0, {0xDB}},
        {"no delimiter", {0x01, 0x02, 0x03}, 37, {}},
        {"only delimiter last", {0x01, 0x02, 0xC0}, 37, {}},
        {"bad escape", {0xC0, 0x10, 0xDB, 0x41, 0x20, 0xC0}, 39, {0x10, 0x41, 0x20}},
        {"unclosed frame", {0xC0, 0x01, 0x02}, 0, {0x01, 0x02}},
        {"second frame ignored", {0xC0, 0x01, 0xC0, 0xC0, 0x02, 0xC0}, 0, {0x01}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // len starts at 999 to show it is overwritten in every case, with 0 on status 37.
        uint16_t len = 999;
        EXPECT_EQ(DecodeFrame(c.Raw.data(), len, int(c.Raw.size())), c.Status);
        ASSERT_EQ(len, c.Decoded.size());
        // The global FwPacketLen must hold the same length that is returned through len.
        EXPECT_EQ(FwPacketLen, len);
        EXPECT_EQ(Bytes(FwPacketBuf, FwPacketBuf + len), c.Decoded);
    }
}

// A count beyond the receive buffer reads only the buffer: the packet buffer it decodes into
// is no larger.
TEST(UpdaterDecodeFrame, CountPastTheReceiveBufferIsCut)
{
    // Only FwRxBufSize bytes are decoded: the delimiter and FwRxBufSize - 1 data bytes, left as an
    // unclosed frame, which gives status 0.
    Bytes raw(tebrin::fw::FwRxBufSize + 64, 0x41);
    raw[0] = 0xC0;
    uint16_t len = 0;
    EXPECT_EQ(DecodeFrame(raw.data(), len, int(raw.size())), 0);
    EXPECT_EQ(len, tebrin::fw::FwRxBufSize - 1);
    // A negative count decodes nothing and gives status 37.
    EXPECT_EQ(DecodeFrame(raw.data(), len, -5), 37);
    EXPECT_EQ(len, 0);
}

// The device layer over the system's ports, listing the test's devices: a serial number fills
// the 16 bytes of its field whole and never runs past them, and the upgrader lists it whole.
TEST(UpdaterDevices, SerialNumbersFillTheirFieldAndNoMore)
{
    using namespace tebrin::d2xx;
    ::setenv("TEBRIN_FTDI_DEVICES", "ABCDEFGHIJKLMNOP=pts/7;QRSTUVWXYZ0123456789=pts/8", 1);
    // Passing null takes the scripted library out of use for this test; the previous one is put
    // back at the end.
    TD2xxLibrary *const previous = SetD2xxLibrary(nullptr);
    DWORD count = 0;
    ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    ASSERT_EQ(count, 2u);
    // The second serial has 20 characters, and only its first 16 fit the field.
    const char *const want[] = {"ABCDEFGHIJKLMNOP", "QRSTUVWXYZ012345"};
    for (int i = 0; i < 2; ++i) {
        FT_HANDLE h = 0;
        ASSERT_EQ(FT_Open(i, &h), FT_OK);
        // The 8 spare bytes are filled with '#' to catch any write past the 16-byte serial or
        // 64-byte description field.
        char serial[16 + 8];
        char description[64 + 8];
        std::memset(serial, '#', sizeof serial);
        std::memset(description, '#', sizeof description);
        ASSERT_EQ(FT_GetDeviceInfo(h, nullptr, nullptr, serial, description, nullptr), FT_OK);
        EXPECT_EQ(std::string(serial, 16), want[i]);
        EXPECT_EQ(std::string(serial + 16, 8), "########");
        EXPECT_EQ(std::string(description + 64, 8), "########");
        EXPECT_EQ(FT_Close(h), FT_OK);
    }
    TListFake list;
    ListFtdiDevices(list);
    // The upgrader lists a serial that fills all 16 bytes, with no terminator inside the field, at
    // its full length.
    EXPECT_EQ(list.Entries, (std::vector<std::string>{want[0], want[1]}));
    SetD2xxLibrary(previous);
    ::unsetenv("TEBRIN_FTDI_DEVICES");
}

TEST(UpdaterDevices, TestListingReplacesTheSystemOne)
{
    ::setenv("TEBRIN_FTDI_DEVICES", "TZB=/dev/pts/7;bad;TZA=ttyUSB3;", 1);
    const auto devices = tebrin::d2xx::AttachedFtdiDevices();
    ::unsetenv("TEBRIN_FTDI_DEVICES");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].Serial, "TZB");
    EXPECT_EQ(devices[0].Port, "pts/7");
    EXPECT_EQ(devices[1].Serial, "TZA");
    EXPECT_EQ(devices[1].Port, "ttyUSB3");
}

} // namespace
