// The main window's serial-number side: the S/N advance after a good chip and the watch on the
// operator's typing in the S/N field.
#pragma once

class TProgrammerZeq;

// With on-line S/N and the S/N function ticked: SnValue moves past every number the programmers
// used since their S/N set-up, and SNEdit shows it.
void AdvanceWindowSerialNumber(TProgrammerZeq &window);

// Tells the S/N ledger what the operator types into the window's S/N field.
void WatchTypedSerialNumber(TProgrammerZeq *window);
