// The port list of the main window: the virtual COM ports found now, added to a combo box whose
// items stay sorted as text.
#pragma once

class QComboBox;
class QString;

// Adds the ports that can be opened now (the caller empties the box first); the box then shows
// the last item, or "No Device Availiable!" when it holds none.
void FindVcpPorts(QComboBox *box);

// Inserts text where it keeps the items sorted as text (COM10 before COM9).
void AddPortSorted(QComboBox *box, const QString &text);

// Shows text as the box's current text, editable or not.
void SetComboText(QComboBox *box, const QString &text);
