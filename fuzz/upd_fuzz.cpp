// Upgrader link and protocol: whatever bytes wait in the device's receive queue are polled,
// decoded and judged as the answer to an identify, a block write or a verify request. The input
// is: byte 0 the request (0-2, modulo), bytes 1-2 the block address in progress (big-endian),
// then the queued bytes. The same bytes also go through the frame decoder directly, and the
// address through the write-block builder.
//
// The reply poll is judged against the harness's own reading of the link rules (how much is
// read, the frame, its escapes, the shortest reply, a status reply's status). Before the poll
// the packet buffer holds what an earlier exchange left there: a verify answer that would pass,
// or a device name that would match. A short answer must not borrow those bytes: a verify
// passes only when the answer itself holds both checksums twice (28 bytes) and they are the
// expected ones, and only then is the restart sent; a name is only what the answer holds.
#include "fuzz/fuzz_support.h"

#include "platform/d2xx.h"
#include "updater/comm_fw_up_x.h"
#include "updater/defin_fw_ug.h"
#include "updater/ftdi2xx_fw_up.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace tebrin::d2xx;

namespace {

// A device whose receive queue holds the fuzz bytes; writes always succeed.
class TQueueDevice : public TD2xxLibrary {
public:
    std::vector<uint8_t> Queue;
    FT_STATUS ListDevices(void *, void *, DWORD) override { return FT_OK; }
    FT_STATUS Open(int, FT_HANDLE *) override { return FT_DEVICE_NOT_FOUND; }
    FT_STATUS GetDeviceInfo(FT_HANDLE, DWORD *, DWORD *, char *, char *, void *) override { return FT_OK; }
    FT_STATUS Close(FT_HANDLE) override { return FT_OK; }
    FT_HANDLE W32CreateFile(const char *, DWORD, DWORD, void *, DWORD, DWORD, void *) override { return 1; }
    BOOL W32SetupComm(FT_HANDLE, DWORD, DWORD) override { return 1; }
    BOOL W32SetCommTimeouts(FT_HANDLE, FTTIMEOUTS *) override { return 1; }
    BOOL W32GetCommState(FT_HANDLE, FTDCB *) override { return 1; }
    BOOL W32SetCommState(FT_HANDLE, FTDCB *) override { return 1; }
    BOOL W32PurgeComm(FT_HANDLE, DWORD flags) override
    {
        if (flags & 0x8)   // clear the receive side
            Queue.clear();
        return 1;
    }
    BOOL W32ClearCommError(FT_HANDLE, DWORD *errors, FTCOMSTAT *stat) override
    {
        *errors = 0;
        *stat = FTCOMSTAT{};
        stat->cbInQue = static_cast<DWORD>(Queue.size());
        return 1;
    }
    BOOL W32ReadFile(FT_HANDLE, void *buffer, DWORD toRead, DWORD *read, void *) override
    {
        const DWORD n = std::min<DWORD>(toRead, static_cast<DWORD>(Queue.size()));
        std::memcpy(buffer, Queue.data(), n);
        Queue.erase(Queue.begin(), Queue.begin() + n);
        *read = n;
        return 1;
    }
    BOOL W32WriteFile(FT_HANDLE, const void *, DWORD toWrite, DWORD *written, void *) override
    {
        ++Writes;
        *written = toWrite;
        return 1;
    }
    unsigned Writes = 0;
    BOOL W32EscapeCommFunction(FT_HANDLE, DWORD) override { return 1; }
    BOOL W32CloseHandle(FT_HANDLE) override { return 1; }
};

// The window, reduced to what the judges may do to it.
class TQuietView : public TUpgradeView {
public:
    void AddInfoLine(const std::string &) override {}
    void SetDevLabel(const std::string &) override {}
    void SetCommandsEnabled(bool) override {}
    int ProgressMax() const override { return 18; }
    void SetProgressPosition(int p) override { Position = p; }
    void StepProgress() override { Position = std::min(Position + 1, 18); }
    void ShowResult(uint8_t code) override
    {
        FUZZ_CHECK(code == 0 || code == 77);
        Results.push_back(code);
    }
    void StartTimerTx() override {}
    void StopTimerTx() override {}
    void StopTimerRx() override {}
    bool ConfirmPlaceholderRestart() override { return true; }
    int Position = 0;
    std::vector<uint8_t> Results;
};

// ---------------------------------------------------------------------------------------------
// The link rules, written out again.

constexpr size_t RxLimit = 4001;   // bytes one poll reads at most

struct TPoll {
    uint8_t result;
    std::vector<uint8_t> packet;   // the decoded reply
};

// One poll for a reply of at least 10 bytes over the queued bytes.
TPoll Poll(const uint8_t *q, size_t n)
{
    if (n == 0 || n < 10)
        return {15, {}};
    n = std::min(n, RxLimit);
    size_t i = 0;
    while (i < n && q[i] != 0xC0)
        ++i;
    if (i + 1 >= n)
        return {37, {}};
    std::vector<uint8_t> out;
    uint8_t status = 0;
    bool escape = false;
    for (++i; i < n && q[i] != 0xC0; ++i) {
        if (escape) {
            escape = false;
            out.push_back(q[i] == 0xDC ? 0xC0 : q[i] == 0xDD ? 0xDB : q[i]);
            if (q[i] != 0xDC && q[i] != 0xDD)
                status = 39;
        } else if (q[i] == 0xDB) {
            escape = true;
        } else {
            out.push_back(q[i]);
        }
    }
    if (status != 0)
        return {status, out};
    if (out.size() < 10)
        return {37, out};
    return {static_cast<uint8_t>((out[6] | out[7] << 8) == 1 ? out[8] : 0), out};
}

uint16_t Le16(const std::vector<uint8_t> &p, size_t at)
{
    return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
}

// What an earlier exchange may have left in the packet buffer: a verify answer that passes, or
// an identify answer with a good name.
void LeaveEarlierAnswer(bool verify)
{
    std::memset(FwPacketBuf, 0, 96);
    if (verify) {
        for (int at : {8, 26}) {
            FwPacketBuf[at] = 0xEC;
            FwPacketBuf[at + 1] = 0xE5;
        }
        for (int at : {10, 24}) {
            FwPacketBuf[at] = 0x51;
            FwPacketBuf[at + 1] = 0x18;
        }
    } else {
        std::memcpy(FwPacketBuf + 27, "Tebrin200Zeq EARLIER", 20);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TQueueDevice device;
    static TQuietView view;
    static const bool installed = (SetD2xxLibrary(&device), ResetFwUgState(), true);
    (void)installed;
    if (size < 3)
        return 0;
    FtHandle = 1;
    FwStartAddr = 0x2000;
    FwEndAddr = 0x67FF;
    FwBlockCount = 18;
    ExpCheckSum1 = 0x1851;
    ExpCheckSum2 = 0xE5EC;
    const uint16_t addr = static_cast<uint16_t>(data[1] << 8 | data[2]);
    const uint8_t *queued = data + 3;
    const size_t n = size - 3;

    // Framing of a request for any block address: a whole packet, or none outside the image.
    const uint16_t len = BuildWriteBlockPacket(0xB7, addr, 18);
    FUZZ_CHECK(len == 0 || len == 2058);

    uint16_t decoded = 0;
    const uint8_t st = DecodeFrame(queued, decoded, static_cast<int>(n));
    FUZZ_CHECK(st == 0 || st == 37 || st == 39);
    FUZZ_CHECK(decoded == FwPacketLen && decoded <= tebrin::fw::FwPacketBufSize);

    const int request = data[0] % 3;
    LeaveEarlierAnswer(request == 2);
    device.Queue.assign(queued, queued + n);
    device.Writes = 0;
    view.Results.clear();
    DevName.clear();
    CurAddr = addr;
    const uint8_t reply = GetReply(10);
    FUZZ_CHECK(FwPacketLen <= tebrin::fw::FwPacketBufSize);
    const TPoll want = Poll(queued, n);
    FUZZ_CHECK(reply == want.result);
    if (reply == 0) {
        const std::vector<uint8_t> &p = want.packet;
        FUZZ_CHECK(FwPacketLen == p.size() && std::equal(p.begin(), p.end(), FwPacketBuf));
        switch (request) {
        case 0: {
            ParseIdentifyReply(view, 19);
            std::string name;
            if (p[0] == 0xA3 && p[1] == 0xA5 && p[2] == 0x53)
                for (size_t i = 27; i <= 80 && i < p.size() && p[i] >= 0x20 && p[i] < 0x80; ++i)
                    name += static_cast<char>(p[i]);
            FUZZ_CHECK(DevName == name);
            break;
        }
        case 1:
            NextWriteBlock(view);
            FUZZ_CHECK(CurAddr == static_cast<uint16_t>(addr + 0x400));
            break;
        default: {
            CheckVerifyResult(view);
            const bool pass = p.size() >= 28 && Le16(p, 26) == 0xE5EC && Le16(p, 24) == 0x1851 &&
                              Le16(p, 8) == 0xE5EC && Le16(p, 10) == 0x1851;
            FUZZ_CHECK(view.Results == std::vector<uint8_t>{static_cast<uint8_t>(pass ? 0 : 77)});
            // The restart goes out only after a verify that passed.
            FUZZ_CHECK(device.Writes == (pass ? 1u : 0u));
            break;
        }
        }
    }
    device.Queue.clear();
    return 0;
}
