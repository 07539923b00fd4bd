#include "platform/serial_port_calls.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tebrin::port {

int OpenSerialPort(const std::string &name)
{
    const std::string path = "/dev/" + name;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // 0 is the component's "closed" value, so the handle must not be descriptor 0.
    if (fd == 0) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        const int err = errno;
        ::close(fd);
        if (moved < 0) {
            errno = err;
            return -1;
        }
        fd = moved;
    }
    // Only a terminal is locked; anything else is refused by the caller's comm-handle check and
    // must not take a lock others may need (flock on /dev/null is shared by every process).
    if (::isatty(fd) != 1)
        return fd;
    // No sharing: flock keeps a second program (or a second component) off the port even for
    // root, which TIOCEXCL does not stop.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another's lock says the port is busy; "Resource temporarily unavailable" would not.
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    ::ioctl(fd, TIOCEXCL);
    return fd;
}

void CloseSerialPort(int fd)
{
    if (fd <= 0)
        return;
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

bool IsCommHandle(int fd) { return ::isatty(fd) == 1; }

namespace {

// USB serial adapters (ttyUSB, ttyACM) sit under a USB device in sysfs. A name may be a link
// (serial/by-id/..., or one a udev rule made to pin a channel): its target names the tty.
bool IsUsbSerial(const std::string &name)
{
    char device[PATH_MAX];
    const std::string target = ::realpath(("/dev/" + name).c_str(), device) ? std::string(device) : name;
    const auto slash = target.find_last_of('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string link = "/sys/class/tty/" + base + "/device";
    char resolved[PATH_MAX];
    if (::realpath(link.c_str(), resolved) == nullptr)
        return false;
    return std::strstr(resolved, "/usb") != nullptr;
}

} // namespace

bool SetupSerialPort(int fd, const std::string &name, uint32_t, uint32_t)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    // A port never configured since boot is in line-editing mode with echo: until the full state
    // is applied, bytes arriving would be echoed back to the device and edited (an erase byte
    // deleting the one before it). Take the line discipline out of the way at once.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    // Every command waits for its reply, so the adapter's default 16 ms latency timer would cost
    // a good part of the throughput; ask for low latency (FTDI: 1 ms). Refusal is harmless.
    if (IsUsbSerial(name)) {
        serial_struct ss{};
        if (::ioctl(fd, TIOCGSERIAL, &ss) == 0) {
            ss.flags |= ASYNC_LOW_LATENCY;
            ::ioctl(fd, TIOCSSERIAL, &ss);
        }
    }
    return true;
}

void PurgeSerialPort(int fd, unsigned flags)
{
    const bool rx = (flags & (PURGE_RXABORT | PURGE_RXCLEAR)) != 0;
    const bool tx = (flags & (PURGE_TXABORT | PURGE_TXCLEAR)) != 0;
    if (rx && tx)
        ::tcflush(fd, TCIOFLUSH);
    else if (rx)
        ::tcflush(fd, TCIFLUSH);
    else if (tx)
        ::tcflush(fd, TCOFLUSH);
}

bool GetSerialState(int fd, TPortDcb &dcb)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    const uint32_t baud = GetSerialBaud(fd);
    if (baud != 0)
        dcb.BaudRate = baud;
    switch (t.c_cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
    }
    if (!(t.c_cflag & PARENB))
        dcb.Parity = NOPARITY;
    else if (t.c_cflag & CMSPAR)
        dcb.Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb.Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    dcb.StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fParity = (t.c_iflag & INPCK) != 0;
    dcb.fOutxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    dcb.fOutX = (t.c_iflag & IXON) != 0;
    dcb.fInX = (t.c_iflag & IXOFF) != 0;
    dcb.XonChar = t.c_cc[VSTART];
    dcb.XoffChar = t.c_cc[VSTOP];
    return true;
}

bool SetSerialState(int fd, const TPortDcb &dcb)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;

    // Raw binary mode: no line editing, no translation, no signals, no output processing.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                   INPCK | IGNPAR);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    switch (dcb.ByteSize) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    switch (dcb.Parity) {
    case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: t.c_cflag |= PARENB; break;
    case MARKPARITY: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // Linux has no 1.5 stop bits setting; UARTs send 1.5 for 5-bit frames when asked for 2.
    if (dcb.StopBits != ONESTOPBIT)
        t.c_cflag |= CSTOPB;
    if (dcb.fParity)
        t.c_iflag |= INPCK;
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        t.c_cflag |= CRTSCTS;
    if (dcb.fOutX)
        t.c_iflag |= IXON;
    if (dcb.fInX)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = dcb.XonChar;
    t.c_cc[VSTOP] = dcb.XoffChar;
    // A line held off must stay off when the port closes.
    if (dcb.fDtrControl == DTR_CONTROL_DISABLE || dcb.fRtsControl == RTS_CONTROL_DISABLE)
        t.c_cflag &= ~HUPCL;

    bool ok = ::tcsetattr(fd, TCSANOW, &t) == 0;
    ok = SetSerialBaud(fd, dcb.BaudRate) && ok;

    // Linux raises DTR and RTS on open; set them as the record says at once.
    int raise = 0, drop = 0;
    (dcb.fDtrControl == DTR_CONTROL_DISABLE ? drop : raise) |= TIOCM_DTR;
    if (dcb.fRtsControl == RTS_CONTROL_DISABLE)
        drop |= TIOCM_RTS;
    else if (dcb.fRtsControl == RTS_CONTROL_ENABLE)
        raise |= TIOCM_RTS;
    if (drop)
        ::ioctl(fd, TIOCMBIC, &drop);
    if (raise)
        ::ioctl(fd, TIOCMBIS, &raise);
    return ok;
}

uint32_t SerialOutQueue(int fd)
{
    int n = 0;
    if (::ioctl(fd, TIOCOUTQ, &n) != 0 || n < 0)
        return 0;
    return static_cast<uint32_t>(n);
}

int GetLineCounts(int fd, TLineCounts &counts)
{
    serial_icounter_struct ic{};
    if (::ioctl(fd, TIOCGICOUNT, &ic) != 0)
        return errno;
    counts.Break = static_cast<uint32_t>(ic.brk);
    counts.Frame = static_cast<uint32_t>(ic.frame);
    counts.Overrun = static_cast<uint32_t>(ic.overrun);
    counts.Parity = static_cast<uint32_t>(ic.parity);
    counts.BufOverrun = static_cast<uint32_t>(ic.buf_overrun);
    counts.Dcd = static_cast<uint32_t>(ic.dcd);
    counts.Ring = static_cast<uint32_t>(ic.rng);
    return 0;
}

bool TEventObject::Create()
{
    Close();
    FFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return FFd >= 0;
}

void TEventObject::Close()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

void TEventObject::Set()
{
    if (FFd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(FFd, &one, sizeof one);
}

void TEventObject::Reset()
{
    if (FFd < 0)
        return;
    uint64_t v = 0;
    [[maybe_unused]] ssize_t n = ::read(FFd, &v, sizeof v);
}

bool TEventObject::IsSet() const
{
    if (FFd < 0)
        return false;
    pollfd p{FFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

} // namespace tebrin::port
