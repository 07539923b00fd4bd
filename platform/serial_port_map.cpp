#include "platform/serial_port_map.h"

#include "platform/port_holders.h"
#include "platform/serial_port_calls.h"

#include <QSerialPortInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace tebrin::port {

namespace {

constexpr unsigned FtdiVendorId = 0x0403;
const std::string DevPrefix = "/dev/";

// Every kind of white space: a list written over several lines of a script carries line ends.
constexpr const char *Blank = " \t\r\n\v\f";

std::string Trim(const std::string &s)
{
    const auto b = s.find_first_not_of(Blank);
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(Blank);
    return s.substr(b, e - b + 1);
}

// The port as the component names it, or empty when it does not name a device under /dev.
std::string PortUnderDev(std::string port)
{
    if (port.rfind(DevPrefix, 0) == 0)
        port.erase(0, DevPrefix.size());
    if (port.empty() || port[0] == '/')
        return {};
    // No way out of /dev.
    size_t at = 0;
    while (at <= port.size()) {
        const size_t end = port.find('/', at);
        const std::string part = port.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (part == ".." || part == "." || part.empty())
            return {};
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return port;
}

} // namespace

std::vector<TSerialCommEntry> ParseSerialCommMap(const std::string &text)
{
    std::vector<TSerialCommEntry> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(at, end - at);
        const size_t eq = item.find('=');
        // An item without '=' names no port, but may still be one the line expects.
        if (eq == std::string::npos) {
            const std::string name = Trim(item);
            if (!name.empty())
                out.push_back({name, name, "no port is named"});
        } else {
            const std::string name = Trim(item.substr(0, eq));
            const std::string given = Trim(item.substr(eq + 1));
            const std::string port = PortUnderDev(given);
            if (!name.empty() && !port.empty())
                out.push_back({name, port, {}});
            else if (!name.empty())
                out.push_back({name, given.empty() ? name + "=" : given,
                               given.empty() ? "no port is named" : "not a port under /dev"});
        }
        at = end + 1;
    }
    return out;
}

std::vector<TSerialCommEntry> ReadSerialCommMap()
{
    if (const char *env = std::getenv("TEBRIN_SERIALCOMM"))
        return ParseSerialCommMap(env);
    std::vector<TSerialCommEntry> out;
    int vcp = 0;
    int serial = 0;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const bool ftdi = info.hasVendorIdentifier() && info.vendorIdentifier() == FtdiVendorId;
        const std::string name = ftdi ? "\\Device\\VCP" + std::to_string(vcp++)
                                      : "\\Device\\Serial" + std::to_string(serial++);
        const std::string port = PortUnderDev(info.systemLocation().toStdString());
        if (!port.empty())
            out.push_back({name, port, {}});
    }
    return out;
}

} // namespace tebrin::port

TVcpPortScan ScanVcpPorts(const std::string &procRoot)
{
    using namespace tebrin::port;
    static const std::string VcpPrefix = "\\Device\\VCP";
    struct Candidate {
        std::string Name;
        dev_t Device;
        bool Locked;   // the test open found another's lock
    };
    std::vector<Candidate> found;
    TVcpPortScan scan;
    for (const auto &e : ReadSerialCommMap()) {
        if (e.ValueName.compare(0, VcpPrefix.size(), VcpPrefix) != 0)
            continue;
        // A listed port the program will not open is still a port the line expects.
        if (!e.Refused.empty()) {
            scan.Failed.push_back({e.PortName, e.Refused});
            continue;
        }
        struct stat st {};
        const int fd = OpenSerialPort(e.PortName);
        if (fd <= 0) {
            // A lock (flock) or an exclusive terminal (TIOCEXCL, which refuses every account but
            // root) of another; anything else means the port is gone or not ours to open, and
            // says nothing about a holder.
            const int err = errno;
            const bool locked = err == EWOULDBLOCK || err == EBUSY;
            if (locked && ::stat(("/dev/" + e.PortName).c_str(), &st) == 0 && S_ISCHR(st.st_mode))
                found.push_back({e.PortName, st.st_rdev, true});
            else
                scan.Failed.push_back({e.PortName, std::strerror(err)});
            continue;
        }
        // Only a terminal is a port the component can use.
        int err = 0;
        if (!IsCommHandle(fd))
            err = ENOTTY;
        else if (::fstat(fd, &st) != 0)
            err = errno;
        CloseSerialPort(fd);
        if (err == 0)
            found.push_back({e.PortName, st.st_rdev, false});
        else
            scan.Failed.push_back({e.PortName, std::strerror(err)});
    }
    // The test open sees locks only; a program that opened the port plainly shows in /proc, and
    // so, where visible, does the holder of a lock.
    std::set<dev_t> devices;
    for (const Candidate &c : found)
        devices.insert(c.Device);
    const auto holders = ProcessesHolding(devices, procRoot, ::getpid());
    for (const Candidate &c : found) {
        const auto h = holders.find(c.Device);
        if (h == holders.end() && !c.Locked)
            scan.Ports.push_back(c.Name);
        else
            scan.Held.push_back({c.Name, h == holders.end() ? std::vector<TPortHolder>{} : h->second});
    }
    return scan;
}

std::vector<std::string> FindVcpPortList()
{
    return ScanVcpPorts().Ports;
}
