// Upgrader link and protocol: whatever bytes wait in the device's receive queue are polled,
// decoded and judged as the answer to an identify, a block write or a verify request. The input
// is: byte 0 the request (0-2, modulo), bytes 1-2 the block address in progress (big-endian),
// then the queued bytes. The same bytes also go through the frame decoder directly, and the
// address through the write-block builder.
#include "fuzz/fuzz_support.h"

#include "platform/d2xx.h"
#include "updater/comm_fw_up_x.h"
#include "updater/defin_fw_ug.h"
#include "updater/ftdi2xx_fw_up.h"

#include <algorithm>
#include <cstring>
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
        *written = toWrite;
        return 1;
    }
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
    void ShowResult(uint8_t code) override { FUZZ_CHECK(code == 0 || code == 77); }
    void StartTimerTx() override {}
    void StopTimerTx() override {}
    void StopTimerRx() override {}
    int Position = 0;
};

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

    device.Queue.assign(queued, queued + n);
    CurAddr = addr;
    const uint8_t reply = GetReply(10);
    FUZZ_CHECK(FwPacketLen <= tebrin::fw::FwPacketBufSize);
    if (reply == 0) {
        switch (data[0] % 3) {
        case 0:
            ParseIdentifyReply(view, 19);
            FUZZ_CHECK(DevName.size() <= 54);
            break;
        case 1:
            NextWriteBlock(view);
            FUZZ_CHECK(CurAddr == static_cast<uint16_t>(addr + 0x400));
            break;
        default:
            CheckVerifyResult(view);
            break;
        }
    }
    device.Queue.clear();
    return 0;
}
