// The main window's serial-number side that the reply dispatch reaches: the S/N advance after a
// good chip.
#pragma once

class TProgrammerZeq;

// With on-line S/N and the S/N function ticked: SnValue moves past every number the programmers
// used since their S/N set-up, and SNEdit shows it.
void AdvanceWindowSerialNumber(TProgrammerZeq &window);

// Points the reply dispatch's S/N advance at the window; removing it (only while it is that
// window's) leaves the advance without effect.
void InstallSnAdvanceHook(TProgrammerZeq *window);
void RemoveSnAdvanceHook(TProgrammerZeq *window);
