// The main window's side of the chip choice: its link to the family set-up, and the two chip
// configuration dialogs its configuration button opens.
#pragma once

class QWidget;
class TProgrammerZeq;

// Lets the family set-up read the window's option boxes and write its FDIV and sync-time spin
// edits. Removing it (only while it is that window's) returns the set-up to its headless view.
void InstallChipSetView(TProgrammerZeq *window);
void RemoveChipSetView(TProgrammerZeq *window);

// LPC code-read protection and Kinetis flash security dialogs: modal run, TModalResult.
int ExecLpcCfgSetDialog(QWidget *owner);
int ExecMkxCfgSetDialog(QWidget *owner);
// Whole-image checksum report after a configuration dialog.
void ReportConfigChecksums();
