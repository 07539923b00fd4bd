// Our own D2XX-style device layer for the firmware upgrader: the FTDI calls the upgrader makes,
// with their arguments and results, served by the kernel's ftdi_sio driver. A device is an FTDI
// serial port (USB vendor 0x0403) named by its USB serial number and opened as its tty with the
// same open and lock as the serial component. No vendor library, no detaching of the driver.
//
// TEBRIN_FTDI_DEVICES ("serial=port;serial=port", port as "ttyUSB0" or "/dev/pts/3") replaces
// the listing, so that tests can offer pseudo-terminals as devices.
#pragma once

#include "platform/serial_port_calls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tebrin::d2xx {

using FT_STATUS = uint32_t;
using FT_HANDLE = uintptr_t;
using DWORD = uint32_t;
using BOOL = int;

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INVALID_PARAMETER = 6,
    FT_OTHER_ERROR = 18,
};

constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000;
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 0x01;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr FT_HANDLE INVALID_HANDLE_VALUE = ~FT_HANDLE(0);

// Escape functions.
constexpr DWORD SETRTS = 3;
constexpr DWORD CLRRTS = 4;
constexpr DWORD SETDTR = 5;
constexpr DWORD CLRDTR = 6;

using FTDCB = tebrin::port::TPortDcb;
using FTTIMEOUTS = tebrin::port::TCommTimeouts;

struct FTCOMSTAT {
    DWORD fFlags = 0;
    DWORD cbInQue = 0;   // bytes waiting in the receive queue
    DWORD cbOutQue = 0;  // bytes not yet sent
};

// One attached device as the listing sees it.
struct TFtdiDevice {
    std::string Serial;
    std::string Port;          // tty name below /dev
    std::string Description;
    uint16_t ProductId = 0;
};

// The calls, as a replaceable object: tests put a fake in place of the kernel-driver one.
class TD2xxLibrary {
public:
    virtual ~TD2xxLibrary() = default;

    virtual FT_STATUS ListDevices(void *arg1, void *arg2, DWORD flags) = 0;
    virtual FT_STATUS Open(int index, FT_HANDLE *handle) = 0;
    virtual FT_STATUS GetDeviceInfo(FT_HANDLE handle, DWORD *type, DWORD *id, char *serial,
                                    char *description, void *dummy) = 0;
    virtual FT_STATUS Close(FT_HANDLE handle) = 0;
    virtual FT_HANDLE W32CreateFile(const char *name, DWORD access, DWORD share, void *security,
                                    DWORD create, DWORD attrsAndFlags, void *templ) = 0;
    virtual BOOL W32SetupComm(FT_HANDLE handle, DWORD readBuffer, DWORD writeBuffer) = 0;
    virtual BOOL W32SetCommTimeouts(FT_HANDLE handle, FTTIMEOUTS *timeouts) = 0;
    virtual BOOL W32GetCommState(FT_HANDLE handle, FTDCB *dcb) = 0;
    virtual BOOL W32SetCommState(FT_HANDLE handle, FTDCB *dcb) = 0;
    virtual BOOL W32PurgeComm(FT_HANDLE handle, DWORD flags) = 0;
    virtual BOOL W32ClearCommError(FT_HANDLE handle, DWORD *errors, FTCOMSTAT *stat) = 0;
    virtual BOOL W32ReadFile(FT_HANDLE handle, void *buffer, DWORD toRead, DWORD *read,
                             void *overlapped) = 0;
    virtual BOOL W32WriteFile(FT_HANDLE handle, const void *buffer, DWORD toWrite, DWORD *written,
                              void *overlapped) = 0;
    virtual BOOL W32EscapeCommFunction(FT_HANDLE handle, DWORD func) = 0;
    virtual BOOL W32CloseHandle(FT_HANDLE handle) = 0;
};

// Puts a library in place (nullptr: the kernel-driver one) and returns the one it replaces.
TD2xxLibrary *SetD2xxLibrary(TD2xxLibrary *library);

// The attached FTDI devices: TEBRIN_FTDI_DEVICES when set, else the system's FTDI ports.
std::vector<TFtdiDevice> AttachedFtdiDevices();

FT_STATUS FT_ListDevices(void *arg1, void *arg2, DWORD flags);
FT_STATUS FT_Open(int index, FT_HANDLE *handle);
FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, DWORD *type, DWORD *id, char *serial, char *description,
                           void *dummy);
FT_STATUS FT_Close(FT_HANDLE handle);
FT_HANDLE FT_W32_CreateFile(const char *name, DWORD access, DWORD share, void *security, DWORD create,
                            DWORD attrsAndFlags, void *templ);
BOOL FT_W32_SetupComm(FT_HANDLE handle, DWORD readBuffer, DWORD writeBuffer);
BOOL FT_W32_SetCommTimeouts(FT_HANDLE handle, FTTIMEOUTS *timeouts);
BOOL FT_W32_GetCommState(FT_HANDLE handle, FTDCB *dcb);
BOOL FT_W32_SetCommState(FT_HANDLE handle, FTDCB *dcb);
BOOL FT_W32_PurgeComm(FT_HANDLE handle, DWORD flags);
BOOL FT_W32_ClearCommError(FT_HANDLE handle, DWORD *errors, FTCOMSTAT *stat);
BOOL FT_W32_ReadFile(FT_HANDLE handle, void *buffer, DWORD toRead, DWORD *read, void *overlapped);
BOOL FT_W32_WriteFile(FT_HANDLE handle, const void *buffer, DWORD toWrite, DWORD *written,
                      void *overlapped);
BOOL FT_W32_EscapeCommFunction(FT_HANDLE handle, DWORD func);
BOOL FT_W32_CloseHandle(FT_HANDLE handle);

} // namespace tebrin::d2xx
