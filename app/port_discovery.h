// The port list of the main window: the virtual COM ports found now, added to a combo box whose
// items stay sorted as text.
#pragma once

#include <string>
#include <vector>

class QComboBox;
class QString;
struct THeldVcpPort;

// Adds the ports that can be opened now (the caller empties the box first); the box then shows
// the last item, or "No Device Availiable!" when it holds none. Returns one line for each port
// left out because another process holds it, for the caller to log.
std::vector<std::string> FindVcpPorts(QComboBox *box);

// "Port pts/3 is held by minicom (pid 4242) and is left out!", or "... held by another program
// ..." when the holder cannot be seen.
std::string HeldPortLine(const THeldVcpPort &port);

// Inserts text where it keeps the items sorted as text (COM10 before COM9).
void AddPortSorted(QComboBox *box, const QString &text);

// Shows text as the box's current text, editable or not.
void SetComboText(QComboBox *box, const QString &text);
