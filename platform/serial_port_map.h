// The serial-port map: (value name, port name) pairs in the shape of the system's map of serial
// devices. FTDI virtual COM ports are named "\Device\VCP<n>", every other port
// "\Device\Serial<n>"; the port name is what the serial component opens under /dev (ttyUSB0,
// pts/3). TEBRIN_SERIALCOMM ("valueName=port;valueName=port", in that order) replaces the
// enumeration.
#pragma once

#include "platform/port_holders.h"

#include <string>
#include <vector>

namespace tebrin::port {

struct TSerialCommEntry {
    std::string ValueName;
    std::string PortName;
    // Why the entry's port is not opened at all (it names nothing under /dev); empty for a port
    // to try. Such an entry is still listed, so that a search can say why it left it out.
    std::string Refused;
};

// The map in force: from TEBRIN_SERIALCOMM when it is set, else from the port enumeration.
std::vector<TSerialCommEntry> ReadSerialCommMap();

// Parses "valueName=port;valueName=port"; white space around names and ports, line ends
// included, does not count. A port may be given as a full path under /dev (/dev/pts/3 is pts/3);
// items without a name are left out. A named entry whose port is empty or lies outside /dev is
// kept with its reason in Refused and the port as written; so is an item without '=', under its
// own text.
std::vector<TSerialCommEntry> ParseSerialCommMap(const std::string &text);

} // namespace tebrin::port

// A virtual COM port that another process holds: the test open found it locked, or /proc shows
// it open elsewhere. Holders lists the processes /proc lets this account see (none when hidden).
struct THeldVcpPort {
    std::string PortName;
    std::vector<tebrin::port::TPortHolder> Holders;
};

// A virtual COM port the test open could not use, and the system's text for why ("No such file
// or directory" for a port that has vanished, "Permission denied", "Inappropriate ioctl for
// device" for a device that is not a terminal).
struct TFailedVcpPort {
    std::string PortName;
    std::string Reason;
};

struct TVcpPortScan {
    std::vector<std::string> Ports;      // can be opened now, in map order
    std::vector<THeldVcpPort> Held;      // left out because another process holds them, in map order
    std::vector<TFailedVcpPort> Failed;  // left out because they cannot be opened or used, in map order
};

// The virtual COM ports that exist: only value names beginning "\Device\VCP"; each port is
// opened and locked as the serial component does and released at once. A port another program
// or component holds locked (flock, or an exclusive terminal that refuses this account), or that
// another process has open plainly where procRoot shows it to this account, is held; any other
// port that does not open as a terminal has failed, with its reason. Every listed port is in
// exactly one of the three lists.
TVcpPortScan ScanVcpPorts(const std::string &procRoot = "/proc");

// Port names of the virtual COM ports that can be opened now, in map order.
std::vector<std::string> FindVcpPortList();
