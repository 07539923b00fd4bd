/*
 * Provides the D2XX calls over the kernel's ftdi_sio serial ttys: the FT_ functions at the end
 * forward to whichever TD2xxLibrary is installed, by default TKernelFtdiLibrary.
 * AttachedFtdiDevices finds the devices, either from Qt's serial port list filtered by FTDI's
 * vendor ID or from the TEBRIN_FTDI_DEVICES environment list. The library keeps a map of two kinds
 * of handle. FT_Open makes an info handle with no tty, good only for FT_GetDeviceInfo and
 * FT_Close; FT_W32_CreateFile opens the tty by serial number and makes a port handle for the other
 * W32 calls, which ends with FT_W32_CloseHandle. Timeouts stored per port handle bound the
 * poll-driven reads and writes.
 */
#include "platform/d2xx.h"

#include <QSerialPortInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tebrin::d2xx {

namespace {

// FTDI's USB vendor ID: only ports that report it are listed, and it forms the high half of the ID
// that GetDeviceInfo returns.
constexpr uint16_t FtdiVendorId = 0x0403;
// A write of the longest frame takes about 45 ms at 1,000,000 baud; the upgrader leaves the
// write time-outs unset, so a zero record still gets a bound rather than blocking forever.
constexpr int DefaultWriteTimeoutMs = 1000;

// Strips a leading "/dev/" so that names from both sources come out bare, such as "ttyUSB0"; a
// name without the prefix comes back unchanged.
std::string PortBelowDev(std::string port)
{
    if (port.rfind("/dev/", 0) == 0)
        port.erase(0, 5);
    return port;
}

// Milliseconds left before deadline, never below 0, so a passed deadline gives a poll wait of 0,
// which the callers treat as time up rather than as an unbounded wait.
int MsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// The D2XX calls over the kernel's ftdi_sio ttys.
class TKernelFtdiLibrary final : public TD2xxLibrary {
public:
    // Closes the tty of every port handle still open when the library is destroyed; info handles
    // hold no tty.
    ~TKernelFtdiLibrary() override
    {
        for (auto &[h, rec] : FHandles)
            if (rec.Fd > 0)
                port::CloseSerialPort(rec.Fd);
    }

    // Only the count query is supported: a call without FT_LIST_NUMBER_ONLY or without a place for
    // the count is refused. Each call lists the devices afresh and keeps the list, so the indexes
    // Open takes refer to this last listing.
    FT_STATUS ListDevices(void *arg1, void *, DWORD flags) override
    {
        if (!(flags & FT_LIST_NUMBER_ONLY) || arg1 == nullptr)
            return FT_INVALID_PARAMETER;
        FListed = AttachedFtdiDevices();
        *static_cast<DWORD *>(arg1) = static_cast<DWORD>(FListed.size());
        return FT_OK;
    }

    FT_STATUS Open(int index, FT_HANDLE *handle) override
    {
        if (handle == nullptr)
            return FT_INVALID_PARAMETER;
        // Open without an earlier count lists the devices now; after that the stored list stays
        // until ListDevices refreshes it, even if devices come or go.
        if (FListed.empty())
            FListed = AttachedFtdiDevices();
        if (index < 0 || static_cast<size_t>(index) >= FListed.size())
            return FT_DEVICE_NOT_FOUND;
        // Only the device's information is read through this handle, so its tty stays closed
        // (opening it would toggle the modem lines of a programmer in use elsewhere).
        TRecord rec;
        rec.Device = FListed[static_cast<size_t>(index)];
        *handle = Add(rec);
        return FT_OK;
    }

    FT_STATUS GetDeviceInfo(FT_HANDLE handle, DWORD *type, DWORD *id, char *serial, char *description,
                            void *) override
    {
        TRecord *rec = Find(handle);
        // Info calls accept only handles from Open; a handle from W32CreateFile, whose Fd is above
        // 0, is refused as invalid.
        if (rec == nullptr || rec->Fd > 0)
            return FT_INVALID_HANDLE;
        // A device without a serial number cannot be opened by it.
        if (rec->Device.Serial.empty())
            return FT_OTHER_ERROR;
        if (type)
            *type = 0;
        // The vendor goes in the high 16 bits: a product ID of 0x6001 gives 0x04036001.
        if (id)
            *id = (DWORD(FtdiVendorId) << 16) | rec->Device.ProductId;
        if (serial) {
            std::memset(serial, 0, 16);
            // Sixteen characters fill the buffer without a terminator; readers stop at 16.
            std::memcpy(serial, rec->Device.Serial.data(), std::min<size_t>(rec->Device.Serial.size(), 16));
        }
        // The description is cut at 63 characters, so the 64-byte buffer always ends with at least
        // one zero.
        if (description) {
            std::memset(description, 0, 64);
            std::memcpy(description, rec->Device.Description.data(),
                        std::min<size_t>(rec->Device.Description.size(), 63));
        }
        return FT_OK;
    }

    // Close releases only info handles; a port handle is refused here and goes through
    // W32CloseHandle, which closes its tty.
    FT_STATUS Close(FT_HANDLE handle) override
    {
        TRecord *rec = Find(handle);
        if (rec == nullptr || rec->Fd > 0)
            return FT_INVALID_HANDLE;
        FHandles.erase(handle);
        return FT_OK;
    }

    FT_HANDLE W32CreateFile(const char *name, DWORD access, DWORD, void *, DWORD create,
                            DWORD attrsAndFlags, void *) override
    {
        // Only opening an existing device by serial number, for both reading and writing, is
        // supported; any other request gets INVALID_HANDLE_VALUE.
        if (name == nullptr || !(attrsAndFlags & FT_OPEN_BY_SERIAL_NUMBER) || create != OPEN_EXISTING ||
            (access & (GENERIC_READ | GENERIC_WRITE)) != (GENERIC_READ | GENERIC_WRITE))
            return INVALID_HANDLE_VALUE;
        const std::string wanted(name);
        if (wanted.empty())
            return INVALID_HANDLE_VALUE;
        // The devices are listed again rather than taken from FListed, and the first with an equal
        // serial is opened; if its tty fails to open or fails the port check, no later match is
        // tried.
        for (const TFtdiDevice &dev : AttachedFtdiDevices()) {
            if (dev.Serial != wanted)
                continue;
            const int fd = port::OpenSerialPort(dev.Port);
            if (fd < 0)
                return INVALID_HANDLE_VALUE;
            if (!port::IsCommHandle(fd)) {
                port::CloseSerialPort(fd);
                return INVALID_HANDLE_VALUE;
            }
            TRecord rec;
            rec.Device = dev;
            rec.Fd = fd;
            return Add(rec);
        }
        return INVALID_HANDLE_VALUE;
    }

    BOOL W32SetupComm(FT_HANDLE handle, DWORD readBuffer, DWORD writeBuffer) override
    {
        TRecord *rec = Port(handle);
        return rec && port::SetupSerialPort(rec->Fd, rec->Device.Port, readBuffer, writeBuffer);
    }

    BOOL W32SetCommTimeouts(FT_HANDLE handle, FTTIMEOUTS *timeouts) override
    {
        TRecord *rec = Port(handle);
        if (rec == nullptr || timeouts == nullptr)
            return false;
        // The timeouts are only stored here; W32ReadFile and W32WriteFile read them from the
        // record on every call.
        rec->Timeouts = *timeouts;
        return true;
    }

    BOOL W32GetCommState(FT_HANDLE handle, FTDCB *dcb) override
    {
        TRecord *rec = Port(handle);
        if (rec == nullptr || dcb == nullptr || !port::GetSerialState(rec->Fd, *dcb))
            return false;
        // The modem lines as they stand, so that writing the record back keeps them.
        int bits = 0;
        // If the modem lines cannot be read, the record keeps what GetSerialState filled in.
        if (::ioctl(rec->Fd, TIOCMGET, &bits) == 0) {
            dcb->fDtrControl = (bits & TIOCM_DTR) ? port::DTR_CONTROL_ENABLE : port::DTR_CONTROL_DISABLE;
            // RTS handshaking set in the record is kept; only a manually controlled RTS is
            // replaced by the line's present level.
            if (dcb->fRtsControl != port::RTS_CONTROL_HANDSHAKE)
                dcb->fRtsControl = (bits & TIOCM_RTS) ? port::RTS_CONTROL_ENABLE : port::RTS_CONTROL_DISABLE;
        }
        return true;
    }

    BOOL W32SetCommState(FT_HANDLE handle, FTDCB *dcb) override
    {
        TRecord *rec = Port(handle);
        return rec && dcb && port::SetSerialState(rec->Fd, *dcb);
    }

    BOOL W32PurgeComm(FT_HANDLE handle, DWORD flags) override
    {
        TRecord *rec = Port(handle);
        if (rec == nullptr)
            return false;
        // Abort and clear are treated alike. A call asking for neither succeeds without touching
        // the tty, and asking for both flushes both queues in one call.
        const bool rx = (flags & (port::PURGE_RXABORT | port::PURGE_RXCLEAR)) != 0;
        const bool tx = (flags & (port::PURGE_TXABORT | port::PURGE_TXCLEAR)) != 0;
        if (!rx && !tx)
            return true;
        return ::tcflush(rec->Fd, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) == 0;
    }

    BOOL W32ClearCommError(FT_HANDLE handle, DWORD *errors, FTCOMSTAT *stat) override
    {
        TRecord *rec = Port(handle);
        if (rec == nullptr)
            return false;
        // No line errors are ever reported: errors always comes back 0.
        if (errors)
            *errors = 0;
        if (stat) {
            int in = 0;
            if (::ioctl(rec->Fd, FIONREAD, &in) != 0)
                return false;
            // cbInQue is the kernel's count of bytes waiting to be read, clamped to 0.
            stat->cbInQue = static_cast<DWORD>(std::max(0, in));
            stat->cbOutQue = port::SerialOutQueue(rec->Fd);
        }
        return true;
    }

    BOOL W32ReadFile(FT_HANDLE handle, void *buffer, DWORD toRead, DWORD *read, void *) override
    {
        TRecord *rec = Port(handle);
        if (read)
            *read = 0;
        if (rec == nullptr || buffer == nullptr)
            return false;
        auto *dst = static_cast<uint8_t *>(buffer);
        const FTTIMEOUTS &t = rec->Timeouts;
        const auto start = std::chrono::steady_clock::now();
        // Multiplier and constant both 0 mean no total limit. Otherwise the deadline is multiplier
        // × toRead + constant: multiplier 2, constant 100 and toRead 64 give 228 ms.
        const bool totalBound = t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0;
        const auto deadline = start + std::chrono::milliseconds(
            uint64_t(t.ReadTotalTimeoutMultiplier) * toRead + t.ReadTotalTimeoutConstant);
        DWORD got = 0;
        while (got < toRead) {
            const ssize_t n = ::read(rec->Fd, dst + got, toRead - got);
            if (n > 0) {
                got += static_cast<DWORD>(n);
                continue;
            }
            // EAGAIN, EINTR or a read of 0 bytes falls through to the wait below; any other error
            // returns false, with the bytes got so far in *read.
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                if (read)
                    *read = got;
                return false;
            }
            // Nothing queued: wait, bounded by the total and, once a byte came, the interval.
            int wait = -1;
            if (totalBound)
                wait = MsLeft(deadline);
            // The interval applies only once a byte has come, and then the smaller of it and the
            // time left is used. With neither bound, wait stays -1 and poll waits until data
            // comes.
            if (got > 0 && t.ReadIntervalTimeout != 0)
                wait = wait < 0 ? int(t.ReadIntervalTimeout) : std::min<int>(wait, t.ReadIntervalTimeout);
            // Time up ends the read with TRUE and fewer bytes than asked; the caller sees the
            // shortfall only in *read.
            if (wait == 0)
                break;
            pollfd p{rec->Fd, POLLIN, 0};
            const int r = ::poll(&p, 1, wait);
            if (r == 0)
                break;
            if (r < 0 && errno != EINTR)
                break;
            // An error or invalid descriptor reported by poll also ends the read as a short
            // success, not as a failure.
            if (r > 0 && (p.revents & (POLLERR | POLLNVAL)))
                break;
        }
        if (read)
            *read = got;
        return true;
    }

    BOOL W32WriteFile(FT_HANDLE handle, const void *buffer, DWORD toWrite, DWORD *written, void *) override
    {
        TRecord *rec = Port(handle);
        if (written)
            *written = 0;
        if (rec == nullptr || buffer == nullptr)
            return false;
        const auto *src = static_cast<const uint8_t *>(buffer);
        const FTTIMEOUTS &t = rec->Timeouts;
        // Same formula as for reading, but a record whose write fields are both 0 gets
        // DefaultWriteTimeoutMs instead of no limit.
        uint64_t ms = uint64_t(t.WriteTotalTimeoutMultiplier) * toWrite + t.WriteTotalTimeoutConstant;
        if (ms == 0)
            ms = DefaultWriteTimeoutMs;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        DWORD done = 0;
        bool ok = true;
        while (done < toWrite) {
            const ssize_t n = ::write(rec->Fd, src + done, toWrite - done);
            if (n > 0) {
                done += static_cast<DWORD>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                ok = false;
                break;
            }
            const int wait = MsLeft(deadline);
            pollfd p{rec->Fd, POLLOUT, 0};
            // A timeout, poll failure or hangup stops the write but keeps ok true, so the call
            // succeeds with *written below toWrite; only a failing write() returns false.
            if (wait == 0 || ::poll(&p, 1, wait) <= 0 || (p.revents & (POLLERR | POLLNVAL | POLLHUP)))
                break;
        }
        if (written)
            *written = done;
        return ok;
    }

    BOOL W32EscapeCommFunction(FT_HANDLE handle, DWORD func) override
    {
        TRecord *rec = Port(handle);
        if (rec == nullptr)
            return false;
        int bits = 0;
        unsigned long req = 0;
        // Only the four RTS and DTR functions are mapped: SET raises the line with TIOCMBIS and
        // CLR drops it with TIOCMBIC; any other function fails.
        switch (func) {
        case SETRTS: bits = TIOCM_RTS; req = TIOCMBIS; break;
        case CLRRTS: bits = TIOCM_RTS; req = TIOCMBIC; break;
        case SETDTR: bits = TIOCM_DTR; req = TIOCMBIS; break;
        case CLRDTR: bits = TIOCM_DTR; req = TIOCMBIC; break;
        default: return false;
        }
        return ::ioctl(rec->Fd, req, &bits) == 0;
    }

    BOOL W32CloseHandle(FT_HANDLE handle) override
    {
        // Only port handles are closed here; an info handle from Open is refused and goes to
        // Close.
        TRecord *rec = Port(handle);
        if (rec == nullptr)
            return false;
        port::CloseSerialPort(rec->Fd);
        FHandles.erase(handle);
        return true;
    }

private:
    struct TRecord {
        TFtdiDevice Device;
        int Fd = -1;             // > 0 for a handle of FT_W32_CreateFile
        // Set by W32SetCommTimeouts and read by W32ReadFile and W32WriteFile on each call.
        FTTIMEOUTS Timeouts;
    };

    // Each Add takes the next value of FNext, starting from 1, so values erased by Close or
    // W32CloseHandle are not handed out again by later calls.
    FT_HANDLE Add(const TRecord &rec)
    {
        const FT_HANDLE h = FNext++;
        FHandles[h] = rec;
        return h;
    }

    TRecord *Find(FT_HANDLE handle)
    {
        auto it = FHandles.find(handle);
        return it == FHandles.end() ? nullptr : &it->second;
    }

    // Port handles only: records from W32CreateFile, whose Fd is above 0.
    TRecord *Port(FT_HANDLE handle)
    {
        TRecord *rec = Find(handle);
        return rec && rec->Fd > 0 ? rec : nullptr;
    }

    // The last device listing; Open indexes into it.
    std::vector<TFtdiDevice> FListed;
    std::map<FT_HANDLE, TRecord> FHandles;
    FT_HANDLE FNext = 1;
};

// Built on first use and kept until program exit, when its destructor closes any port handles left
// open.
TKernelFtdiLibrary &KernelLibrary()
{
    static TKernelFtdiLibrary library;
    return library;
}

// The library set through SetD2xxLibrary; null means the kernel one.
TD2xxLibrary *&Current()
{
    static TD2xxLibrary *library = nullptr;
    return library;
}

TD2xxLibrary &Lib()
{
    TD2xxLibrary *lib = Current();
    return lib ? *lib : KernelLibrary();
}

} // namespace

// Installs library for all later FT_ calls and returns the one in force before, or the kernel
// library when none had been set. Passing the returned pointer back restores the previous choice,
// and nullptr selects the kernel library.
TD2xxLibrary *SetD2xxLibrary(TD2xxLibrary *library)
{
    TD2xxLibrary *old = Current();
    Current() = library;
    return old ? old : &KernelLibrary();
}

std::vector<TFtdiDevice> AttachedFtdiDevices()
{
    std::vector<TFtdiDevice> devices;
    // When TEBRIN_FTDI_DEVICES is set, its list replaces enumeration entirely, even if it holds no
    // valid entry. Entries are "serial=port" separated by ';': "A1=/dev/ttyUSB0" gives serial "A1"
    // and port "ttyUSB0". An entry with no '=', nothing before it or nothing after it is skipped.
    if (qEnvironmentVariableIsSet("TEBRIN_FTDI_DEVICES")) {
        const QStringList entries = qEnvironmentVariable("TEBRIN_FTDI_DEVICES").split(';', Qt::SkipEmptyParts);
        for (const QString &entry : entries) {
            const qsizetype eq = entry.indexOf('=');
            if (eq <= 0 || eq + 1 >= entry.size())
                continue;
            TFtdiDevice dev;
            dev.Serial = entry.left(eq).trimmed().toStdString();
            dev.Port = PortBelowDev(entry.mid(eq + 1).trimmed().toStdString());
            // Every listed entry reports the same description and product ID 0x6001.
            dev.Description = "FT232R USB UART";
            dev.ProductId = 0x6001;
            devices.push_back(dev);
        }
        return devices;
    }
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        if (!info.hasVendorIdentifier() || info.vendorIdentifier() != FtdiVendorId)
            continue;
        TFtdiDevice dev;
        dev.Serial = info.serialNumber().toStdString();
        dev.Port = PortBelowDev(info.portName().toStdString());
        dev.Description = info.description().toStdString();
        // A port without a product ID gets 0, which then shows as the low half of GetDeviceInfo's
        // ID.
        dev.ProductId = info.hasProductIdentifier() ? info.productIdentifier() : 0;
        devices.push_back(dev);
    }
    return devices;
}

// Each FT_ call forwards to the library current at that moment, so a switch through SetD2xxLibrary
// takes effect from the next call on.
FT_STATUS FT_ListDevices(void *arg1, void *arg2, DWORD flags) { return Lib().ListDevices(arg1, arg2, flags); }
FT_STATUS FT_Open(int index, FT_HANDLE *handle) { return Lib().Open(index, handle); }
FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, DWORD *type, DWORD *id, char *serial, char *description,
                           void *dummy)
{
    return Lib().GetDeviceInfo(handle, type, id, serial, description, dummy);
}
FT_STATUS FT_Close(FT_HANDLE handle) { return Lib().Close(handle); }
FT_HANDLE FT_W32_CreateFile(const char *name, DWORD access, DWORD share, void *security, DWORD create,
                            DWORD attrsAndFlags, void *templ)
{
    return Lib().W32CreateFile(name, access, share, security, create, attrsAndFlags, templ);
}
BOOL FT_W32_SetupComm(FT_HANDLE handle, DWORD readBuffer, DWORD writeBuffer)
{
    return Lib().W32SetupComm(handle, readBuffer, writeBuffer);
}
BOOL FT_W32_SetCommTimeouts(FT_HANDLE handle, FTTIMEOUTS *timeouts) { return Lib().W32SetCommTimeouts(handle, timeouts); }
BOOL FT_W32_GetCommState(FT_HANDLE handle, FTDCB *dcb) { return Lib().W32GetCommState(handle, dcb); }
BOOL FT_W32_SetCommState(FT_HANDLE handle, FTDCB *dcb) { return Lib().W32SetCommState(handle, dcb); }
BOOL FT_W32_PurgeComm(FT_HANDLE handle, DWORD flags) { return Lib().W32PurgeComm(handle, flags); }
BOOL FT_W32_ClearCommError(FT_HANDLE handle, DWORD *errors, FTCOMSTAT *stat)
{
    return Lib().W32ClearCommError(handle, errors, stat);
}
BOOL FT_W32_ReadFile(FT_HANDLE handle, void *buffer, DWORD toRead, DWORD *read, void *overlapped)
{
    return Lib().W32ReadFile(handle, buffer, toRead, read, overlapped);
}
BOOL FT_W32_WriteFile(FT_HANDLE handle, const void *buffer, DWORD toWrite, DWORD *written, void *overlapped)
{
    return Lib().W32WriteFile(handle, buffer, toWrite, written, overlapped);
}
BOOL FT_W32_EscapeCommFunction(FT_HANDLE handle, DWORD func) { return Lib().W32EscapeCommFunction(handle, func); }
BOOL FT_W32_CloseHandle(FT_HANDLE handle) { return Lib().W32CloseHandle(handle); }

} // namespace tebrin::d2xx
