// Serial port calls over Linux ttys, in the shape the serial component expects: open without
// sharing, a device-control record and time-out record, purge, line counters and an event object
// for waking the port threads.
#pragma once

#include <cstdint>
#include <string>

namespace tebrin::port {

// Device-control record: what the component applies as a whole to an open port.
enum : uint8_t { DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2 };
enum : uint8_t {
    RTS_CONTROL_DISABLE = 0,
    RTS_CONTROL_ENABLE = 1,
    RTS_CONTROL_HANDSHAKE = 2,
    RTS_CONTROL_TOGGLE = 3,
};
enum : uint8_t { NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4 };
enum : uint8_t { ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2 };

struct TPortDcb {
    uint32_t BaudRate = 9600;
    bool fBinary = true;
    bool fParity = false;
    bool fOutxCtsFlow = false;
    bool fOutxDsrFlow = false;
    uint8_t fDtrControl = DTR_CONTROL_DISABLE;
    bool fDsrSensitivity = false;
    bool fTXContinueOnXoff = false;
    bool fOutX = false;
    bool fInX = false;
    bool fErrorChar = false;
    bool fNull = false;
    uint8_t fRtsControl = RTS_CONTROL_DISABLE;
    uint16_t XonLim = 0;
    uint16_t XoffLim = 0;
    uint8_t ByteSize = 8;
    uint8_t Parity = NOPARITY;
    uint8_t StopBits = ONESTOPBIT;
    uint8_t XonChar = 17;
    uint8_t XoffChar = 19;
    uint8_t ErrorChar = 0;
};

struct TCommTimeouts {
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
};

// Purge flags.
enum : unsigned { PURGE_TXABORT = 1, PURGE_RXABORT = 2, PURGE_TXCLEAR = 4, PURGE_RXCLEAR = 8 };

// Line-error bits, as the component reports them.
enum : uint32_t { CE_RXOVER = 0x1, CE_OVERRUN = 0x2, CE_RXPARITY = 0x4, CE_FRAME = 0x8, CE_BREAK = 0x10 };

// Opens /dev/<name> for reading and writing, non-blocking, not as controlling terminal, and
// exclusively (TIOCEXCL plus a non-blocking exclusive flock) when it is a terminal. Returns the
// descriptor (never 0) or -1 with errno set (EBUSY when another holds the lock).
int OpenSerialPort(const std::string &name);
void CloseSerialPort(int fd);

// True when the descriptor is a terminal device (a serial port or a pseudo-terminal).
bool IsCommHandle(int fd);

// Checks that the driver answers terminal calls, takes the line out of line-editing and echo,
// and asks USB adapters for low latency. Linux has no queue sizes to set; the requested ones are
// accepted.
bool SetupSerialPort(int fd, const std::string &name, uint32_t inQueue, uint32_t outQueue);

void PurgeSerialPort(int fd, unsigned flags);

// Reads the port's state into the record (fields Linux has no setting for keep their values).
bool GetSerialState(int fd, TPortDcb &dcb);
// Applies the whole record: raw mode, rate, frame, flow control, DTR/RTS.
bool SetSerialState(int fd, const TPortDcb &dcb);

// Any rate: the standard constant where one exists, else termios2 with BOTHER.
bool SetSerialBaud(int fd, uint32_t baud);
// Output rate as the kernel holds it (0 when it cannot be read).
uint32_t GetSerialBaud(int fd);

// Bytes the driver still holds for sending (0 when it cannot tell).
uint32_t SerialOutQueue(int fd);

// Line counters of the driver; returns 0 or the errno of TIOCGICOUNT (EINVAL/ENOTTY where the
// driver keeps none, as on pseudo-terminals).
struct TLineCounts {
    uint32_t Break = 0, Frame = 0, Overrun = 0, Parity = 0, BufOverrun = 0, Dcd = 0, Ring = 0;
};
int GetLineCounts(int fd, TLineCounts &counts);

// Manual-reset event on an eventfd: stays signalled once set; pollable through Fd().
class TEventObject {
public:
    TEventObject() = default;
    ~TEventObject() { Close(); }
    TEventObject(const TEventObject &) = delete;
    TEventObject &operator=(const TEventObject &) = delete;

    bool Create();
    void Close();
    void Set();
    // Clears a pending signal (used by auto-reset wake-ups).
    void Reset();
    bool IsSet() const;
    int Fd() const { return FFd; }

private:
    int FFd = -1;
};

} // namespace tebrin::port
