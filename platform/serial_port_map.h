// The serial-port map: (value name, port name) pairs in the shape of the system's map of serial
// devices. FTDI virtual COM ports are named "\Device\VCP<n>", every other port
// "\Device\Serial<n>"; the port name is what the serial component opens under /dev (ttyUSB0,
// pts/3). TEBRIN_SERIALCOMM ("valueName=port;valueName=port", in that order) replaces the
// enumeration.
#pragma once

#include <string>
#include <vector>

namespace tebrin::port {

struct TSerialCommEntry {
    std::string ValueName;
    std::string PortName;
};

// The map in force: from TEBRIN_SERIALCOMM when it is set, else from the port enumeration.
std::vector<TSerialCommEntry> ReadSerialCommMap();

// Parses "valueName=port;valueName=port". A port may be given as a full path under /dev
// (/dev/pts/3 is pts/3); entries without a name or port, and ports outside /dev, are left out.
std::vector<TSerialCommEntry> ParseSerialCommMap(const std::string &text);

} // namespace tebrin::port

// Port names of the virtual COM ports that exist and can be opened now, in map order: only value
// names beginning "\Device\VCP"; each port is opened and locked as the serial component does and
// released at once, so a port another program or component holds locked is left out, and so is
// one that another process has open plainly where /proc shows it to this account.
std::vector<std::string> FindVcpPortList();
