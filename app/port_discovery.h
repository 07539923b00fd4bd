// The port list of the main window: the virtual COM ports found now, added to a combo box whose
// items stay sorted as text.
#pragma once

#include <string>
#include <vector>

class QComboBox;
class QString;
struct THeldVcpPort;
struct TFailedVcpPort;

// A listed port that the port list leaves out, and the log line that says why.
struct TLeftOutPort {
    std::string PortName;
    std::string Line;
};

struct TPortListing {
    // Every listed port left out, sorted as the list is.
    std::vector<TLeftOutPort> LeftOut;
    // Those of them that are among the first `channels` of every listed port sorted as text: with
    // them all there, each would have had a channel, so a programmer there got none.
    std::vector<std::string> ChannelPortsLeftOut;
};

// Adds the ports that can be opened now (the caller empties the box first); the box then shows
// the last item, or "No Device Availiable!" when it holds none. Returns each listed port left out
// (held by another process, missing, refused, not a terminal) with its line, for the caller to
// log; `channels` is how many ports of the list take a channel.
TPortListing FindVcpPorts(QComboBox *box, int channels);

// "Port pts/3 is held by minicom (pid 4242) and is left out!", or "... held by another program
// ..." when the holder cannot be seen.
std::string HeldPortLine(const THeldVcpPort &port);

// "Port ttyUSB1 cannot be opened (Permission denied) and is left out!"
std::string FailedPortLine(const TFailedVcpPort &port);

// Inserts text where it keeps the items sorted as text (COM10 before COM9).
void AddPortSorted(QComboBox *box, const QString &text);

// Shows text as the box's current text, editable or not.
void SetComboText(QComboBox *box, const QString &text);
