/*
 * Wraps the FTDI driver's serial-style calls for the upgrader and keeps the one open handle in the
 * shared FtHandle. RefreshDeviceList lists the devices into the window's list and opens the first
 * one. OpenPort and ClosePort manage the handle, and each open also clears DevMatched. A request
 * goes out through SendFrame, which frames the packet into FwTxFrameBuf. ReadRx then collects the
 * reply bytes, and DecodeFrame unframes the first frame into FwPacketBuf and FwPacketLen for the
 * protocol code to judge. Nonzero byte results are codes the window turns into messages.
 */
#include "updater/ftdi2xx_fw_up.h"

#include "protocol/packet_check.h"
#include "updater/defin_fw_ug.h"

#include <algorithm>
#include <cstring>

using namespace tebrin::d2xx;

namespace {

constexpr DWORD PurgeBoth = 15;     // abort and clear both directions
constexpr DWORD PurgeReceive = 10;  // abort and clear the receive side
constexpr uint32_t ProgrammerBaud = 1000000;

} // namespace

void ListFtdiDevices(TDeviceList &list)
{
    DWORD count = 0;
    if (FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY) == FT_OK) {
        for (DWORD i = 0; i < count; ++i) {
            FT_HANDLE h = 0;
            // Each device is opened by index just long enough to read its serial; one that will
            // not open is skipped.
            if (FT_Open(static_cast<int>(i), &h) != FT_OK)
                continue;
            DWORD type = 0, id = 0;
            char serial[16] = {};
            char description[64] = {};
            if (FT_GetDeviceInfo(h, &type, &id, serial, description, nullptr) == FT_OK)
                list.Add(std::string(serial, strnlen(serial, sizeof serial)));
            FT_Close(h);
        }
    }
    // With no entries, the edit text shows a fixed notice that matches no item, so nothing is
    // selected.
    list.SetText(list.Count() > 0 ? list.Item(0) : std::string("无可用的USB设备"));
}

uint8_t RefreshDeviceList(TDeviceList &list)
{
    ClosePort();
    list.Clear();
    ListFtdiDevices(list);
    // The first entry in text order is the one opened; with none, an empty serial goes to
    // OpenPort, and OpenPort's code is returned.
    DevSerial = list.Count() > 0 ? list.Item(0) : std::string();
    return OpenPort(DevSerial);
}

void ClosePort()
{
    // Closing twice does nothing more, since a zero handle means nothing is open.
    if (FtHandle == 0)
        return;
    FT_W32_PurgeComm(FtHandle, PurgeBoth);
    FT_W32_EscapeCommFunction(FtHandle, CLRRTS);
    FT_W32_EscapeCommFunction(FtHandle, CLRDTR);
    FT_W32_CloseHandle(FtHandle);
    FtHandle = 0;
}

uint8_t OpenPort(const std::string &serial)
{
    if (FtHandle != 0)
        ClosePort();
    // The match belonged to the device just closed; firmware only ever goes to a device that
    // has answered the identify since it was opened.
    DevMatched = 0;

    // Codes returned: 5 when the device will not open, 7 when buffers, timeouts or line settings
    // are refused, 11 when the line state cannot be read, and 9 when the purge fails.
    const FT_HANDLE h = FT_W32_CreateFile(serial.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, FT_OPEN_BY_SERIAL_NUMBER | FILE_ATTRIBUTE_NORMAL,
                                          nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        FtHandle = 0;
        return 5;
    }
    uint8_t result = 0;
    if (!FT_W32_SetupComm(h, 600, 600))
        result = 7;
    if (result == 0) {
        FTTIMEOUTS t{};
        // A read gives up when 10 ms pass between bytes, or after 10 ms per byte asked plus 50 ms.
        t.ReadIntervalTimeout = 10;
        t.ReadTotalTimeoutMultiplier = 10;
        t.ReadTotalTimeoutConstant = 50;
        // Writes: the longest frame takes about 45 ms on the line.
        t.WriteTotalTimeoutMultiplier = 1;
        // A write may take 1 ms per byte plus 500 ms, which is 8508 ms for the 8008-byte frame
        // buffer.
        t.WriteTotalTimeoutConstant = 500;
        if (!FT_W32_SetCommTimeouts(h, &t))
            result = 7;
    }
    FTDCB dcb;
    if (result == 0 && !FT_W32_GetCommState(h, &dcb))
        result = 11;
    if (result == 0) {
        dcb.BaudRate = ProgrammerBaud;
        dcb.ByteSize = 8;
        dcb.Parity = tebrin::port::NOPARITY;
        dcb.StopBits = tebrin::port::TWOSTOPBITS;
        if (!FT_W32_SetCommState(h, &dcb))
            result = 7;
    }
    if (result == 0 && !FT_W32_PurgeComm(h, PurgeBoth))
        result = 9;
    // The handle is stored even on failure, so ClosePort can release it and zero FtHandle.
    FtHandle = h;
    if (result != 0)
        ClosePort();
    return result;
}

bool SendFrame(const uint8_t *packet, uint16_t n)
{
    // An empty packet, or one larger than FwPacketBuf, is refused before framing.
    if (n == 0 || n > tebrin::fw::FwPacketBufSize)
        return false;
    const uint16_t len = SlipEncode(packet, FwTxFrameBuf, n, 4, sizeof FwTxFrameBuf);
    if (len == 0)
        return false;
    DWORD errors = 0;
    FTCOMSTAT stat;
    // Pending line errors are cleared and both directions purged first, so an earlier reply cannot
    // be taken as the answer to this frame.
    FT_W32_ClearCommError(FtHandle, &errors, &stat);
    FT_W32_PurgeComm(FtHandle, PurgeBoth);
    DWORD written = 0;
    FT_W32_WriteFile(FtHandle, FwTxFrameBuf, len, &written, nullptr);
    // True only when the driver reports the whole frame written.
    return written == len;
}

void ReadRx(uint16_t &count, uint8_t *buffer)
{
    DWORD errors = 0;
    FTCOMSTAT stat;
    DWORD waiting = 0;
    if (FT_W32_ClearCommError(FtHandle, &errors, &stat))
        waiting = stat.cbInQue;
    // Nothing is read until at least count bytes wait; a shorter reply stays queued for a later
    // poll.
    if (waiting == 0 || waiting < count) {
        count = 0;
        return;
    }
    // The buffer takes at most FwRxBufSize bytes; the purge below drops whatever is left.
    const DWORD wanted = std::min<DWORD>(waiting, tebrin::fw::FwRxBufSize);
    DWORD got = 0;
    if (FT_W32_ReadFile(FtHandle, buffer, wanted, &got, nullptr) && got > 0) {
        // Example: with 4500 bytes waiting, 4001 are read and this purge drops the other 499.
        FT_W32_PurgeComm(FtHandle, PurgeReceive);
        count = static_cast<uint16_t>(std::min<DWORD>(got, tebrin::fw::FwRxBufSize));
    } else {
        count = 0;
    }
}

uint8_t DecodeFrame(const uint8_t *buffer, uint16_t &length, int n)
{
    length = 0;
    FwPacketLen = 0;
    n = std::clamp(n, 0, tebrin::fw::FwRxBufSize);
    int i = 0;
    // Bytes before the first SlipEnd are skipped.
    while (i < n && buffer[i] != tebrin::SlipEnd)
        ++i;
    // Code 37 when no SlipEnd is found or it is the last byte, which leaves nothing to decode; n
    // of 0 also lands here.
    if (i >= n - 1)
        return 37;
    uint8_t status = 0;
    bool escape = false;
    uint16_t out = 0;
    // Decoding stops at the next SlipEnd or at n, so a frame with no closing delimiter is taken as
    // far as the bytes go.
    for (++i; i < n && buffer[i] != tebrin::SlipEnd; ++i) {
        const uint8_t b = buffer[i];
        if (escape) {
            escape = false;
            if (b == tebrin::SlipEscEnd)
                FwPacketBuf[out++] = tebrin::SlipEnd;
            else if (b == tebrin::SlipEscEsc)
                FwPacketBuf[out++] = tebrin::SlipEsc;
            else {
                // An escape followed by any other byte keeps that byte and marks the frame with
                // code 39, but decoding goes on to the end.
                FwPacketBuf[out++] = b;
                status = 39;
            }
        } else if (b == tebrin::SlipEsc) {
            escape = true;
        } else {
            FwPacketBuf[out++] = b;
        }
    }
    // Example: SlipEnd, 0x01, SlipEsc, SlipEscEnd, SlipEnd decodes to the two bytes 0x01 and
    // SlipEnd, giving length 2 and status 0.
    length = out;
    FwPacketLen = out;
    return status;
}
