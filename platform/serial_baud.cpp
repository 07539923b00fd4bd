// Baud rates through termios2: <asm/termbits.h> cannot share a file with <termios.h>.
#include "platform/serial_port_calls.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace tebrin::port {

namespace {

struct TRateCode {
    uint32_t Rate;
    unsigned Code;
};

constexpr TRateCode StandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

} // namespace

bool SetSerialBaud(int fd, uint32_t baud)
{
    if (baud == 0)
        return false;
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // A standard rate keeps its classic code so that every termios user reads it back;
    // any other rate goes as BOTHER with the rate itself.
    unsigned code = BOTHER;
    for (const auto &r : StandardRates)
        if (r.Rate == baud)
            code = r.Code;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= code;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

uint32_t GetSerialBaud(int fd)
{
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}

} // namespace tebrin::port
