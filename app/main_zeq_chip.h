// The main window's side of the chip choice: the two chip configuration dialogs its
// configuration button opens.
#pragma once

class QWidget;

// LPC code-read protection and Kinetis flash security dialogs: modal run, TModalResult.
int ExecLpcCfgSetDialog(QWidget *owner);
int ExecMkxCfgSetDialog(QWidget *owner);
// Whole-image checksum report after a configuration dialog.
void ReportConfigChecksums();
