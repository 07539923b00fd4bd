// A scripted D2XX library for the upgrader's tests: a list of devices, a failing call on demand,
// a record of every call, the frames written and a receive queue to fill.
#pragma once

#include "platform/d2xx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

// Installs itself as the process-wide D2XX library for as long as it lives and puts back the
// library that was installed before it on destruction. Each override first appends one entry to
// Calls and only then decides its result, so a failing call is still recorded.
class TFakeD2xx : public tebrin::d2xx::TD2xxLibrary {
public:
    using FT_STATUS = tebrin::d2xx::FT_STATUS;
    using FT_HANDLE = tebrin::d2xx::FT_HANDLE;
    using DWORD = tebrin::d2xx::DWORD;
    using BOOL = tebrin::d2xx::BOOL;

    // One scripted device: its place in Devices is the index Open takes, and Open hands back 100
    // plus that index as its handle.
    struct TDevice {
        std::string Serial;
        bool OpenFails = false;
        bool InfoFails = false;
    };

    std::vector<TDevice> Devices;
    // Compared by exact match, and only by ListDevices, CreateFile, SetupComm, SetCommTimeouts,
    // GetCommState, SetCommState and PurgeComm; Open and GetDeviceInfo fail through the per-device
    // flags instead.
    std::string FailCall;                 // name of the call that fails
    std::vector<std::string> Calls;       // names, in order, with their arguments where they matter
    // One entry per WriteFile call on the port handle, holding exactly the bytes given.
    std::vector<std::vector<uint8_t>> Written;
    // ReadFile takes bytes from the front; PurgeComm with bit 8 in its flags empties it.
    std::deque<uint8_t> RxQueue;
    tebrin::d2xx::FTTIMEOUTS Timeouts;
    tebrin::d2xx::FTDCB StateRead;        // what GetCommState reports
    tebrin::d2xx::FTDCB StateSet;         // what SetCommState was given
    // ReadFile, WriteFile, PurgeComm and ClearCommError fail on any other handle; the other port
    // calls ignore the handle they get.
    static constexpr FT_HANDLE PortHandle = 0x5150;

    TFakeD2xx() { Previous = tebrin::d2xx::SetD2xxLibrary(this); }
    ~TFakeD2xx() override { tebrin::d2xx::SetD2xxLibrary(Previous); }

    // Appends, so several queued answers are read back in the order they were queued.
    void Queue(const std::vector<uint8_t> &bytes) { RxQueue.insert(RxQueue.end(), bytes.begin(), bytes.end()); }
    // Counts the entries that start with prefix, since rfind(prefix, 0) can only match at position
    // 0: "Open" counts both "Open 0" and "Open 1".
    int Count(const std::string &prefix) const
    {
        int n = 0;
        for (const auto &c : Calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }

    FT_STATUS ListDevices(void *arg1, void *, DWORD flags) override
    {
        Calls.push_back("ListDevices");
        // Only the count form of the listing is scripted: any other flags give status 4, the same
        // as a failing ListDevices.
        if (FailCall == "ListDevices" || flags != tebrin::d2xx::FT_LIST_NUMBER_ONLY)
            return 4;
        *static_cast<DWORD *>(arg1) = DWORD(Devices.size());
        return 0;
    }
    FT_STATUS Open(int index, FT_HANDLE *handle) override
    {
        Calls.push_back("Open " + std::to_string(index));
        // at() throws std::out_of_range for an index past Devices instead of returning a status.
        if (Devices.at(size_t(index)).OpenFails)
            return 2;
        *handle = FT_HANDLE(100 + index);
        return 0;
    }
    FT_STATUS GetDeviceInfo(FT_HANDLE h, DWORD *, DWORD *, char *serial, char *, void *) override
    {
        Calls.push_back("GetDeviceInfo");
        // The device is found again by taking 100 off the handle, so only handles from Open map to
        // a device; at() throws for any other.
        const TDevice &d = Devices.at(size_t(h - 100));
        if (d.InfoFails)
            return 18;
        // The field is zeroed first, so a serial shorter than 16 bytes is followed by zeros, and a
        // longer one is cut at 16 bytes.
        std::memset(serial, 0, 16);
        std::memcpy(serial, d.Serial.data(), std::min<size_t>(d.Serial.size(), 16));
        return 0;
    }
    FT_STATUS Close(FT_HANDLE h) override
    {
        Calls.push_back("Close " + std::to_string(h - 100));
        return 0;
    }
    FT_HANDLE W32CreateFile(const char *name, DWORD access, DWORD share, void *security, DWORD create,
                            DWORD flags, void *templ) override
    {
        char args[160];
        // Fixed formats let tests compare the whole entry: access as eight hex digits, flags as
        // two, and the two pointers as 1 or 0 by whether they are null.
        std::snprintf(args, sizeof args, "CreateFile %s %08X %u %d %u %02X %d", name, access, share,
                      security != nullptr, create, flags, templ != nullptr);
        Calls.push_back(args);
        return FailCall == "CreateFile" ? tebrin::d2xx::INVALID_HANDLE_VALUE : PortHandle;
    }
    BOOL W32SetupComm(FT_HANDLE, DWORD in, DWORD out) override
    {
        Calls.push_back("SetupComm " + std::to_string(in) + " " + std::to_string(out));
        return FailCall != "SetupComm";
    }
    BOOL W32SetCommTimeouts(FT_HANDLE, tebrin::d2xx::FTTIMEOUTS *t) override
    {
        Calls.push_back("SetCommTimeouts");
        // The timeouts are stored even when SetCommTimeouts is the failing call.
        Timeouts = *t;
        return FailCall != "SetCommTimeouts";
    }
    BOOL W32GetCommState(FT_HANDLE, tebrin::d2xx::FTDCB *dcb) override
    {
        // StateRead is copied out before the failure check, so a failing GetCommState still fills
        // the caller's structure.
        Calls.push_back("GetCommState");
        *dcb = StateRead;
        return FailCall != "GetCommState";
    }
    BOOL W32SetCommState(FT_HANDLE, tebrin::d2xx::FTDCB *dcb) override
    {
        Calls.push_back("SetCommState");
        StateSet = *dcb;
        return FailCall != "SetCommState";
    }
    BOOL W32PurgeComm(FT_HANDLE h, DWORD flags) override
    {
        Calls.push_back("PurgeComm " + std::to_string(flags));
        if (h != PortHandle)
            return false;
        if (flags & 8)
            RxQueue.clear();
        return FailCall != "PurgeComm";
    }
    BOOL W32ClearCommError(FT_HANDLE h, DWORD *errors, tebrin::d2xx::FTCOMSTAT *stat) override
    {
        Calls.push_back("ClearCommError");
        if (h != PortHandle)
            return false;
        *errors = 0;
        // Never reports errors; the input count is the number of bytes still queued.
        stat->cbInQue = DWORD(RxQueue.size());
        return true;
    }
    BOOL W32ReadFile(FT_HANDLE h, void *buffer, DWORD toRead, DWORD *read, void *) override
    {
        Calls.push_back("ReadFile " + std::to_string(toRead));
        if (h != PortHandle)
            return false;
        DWORD n = 0;
        auto *dst = static_cast<uint8_t *>(buffer);
        // Copies at most toRead bytes and returns true with zero read on an empty queue, so a read
        // never waits.
        while (n < toRead && !RxQueue.empty()) {
            dst[n++] = RxQueue.front();
            RxQueue.pop_front();
        }
        *read = n;
        return true;
    }
    BOOL W32WriteFile(FT_HANDLE h, const void *buffer, DWORD toWrite, DWORD *written, void *) override
    {
        Calls.push_back("WriteFile " + std::to_string(toWrite));
        if (h != PortHandle)
            return false;
        const auto *src = static_cast<const uint8_t *>(buffer);
        // On the port handle every write is taken whole.
        Written.emplace_back(src, src + toWrite);
        *written = toWrite;
        return true;
    }
    BOOL W32EscapeCommFunction(FT_HANDLE, DWORD func) override
    {
        Calls.push_back("Escape " + std::to_string(func));
        return true;
    }
    BOOL W32CloseHandle(FT_HANDLE) override
    {
        Calls.push_back("CloseHandle");
        return true;
    }

private:
    tebrin::d2xx::TD2xxLibrary *Previous = nullptr;
};
