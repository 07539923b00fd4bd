// The chip configuration dialogs and their checksum report, not built yet; replaced as a whole
// by the file that implements them.
#include "app/main_zeq_chip.h"

#include "protocol/ui_sink.h"

int ExecLpcCfgSetDialog(QWidget *) { return mrAbort; }
int ExecMkxCfgSetDialog(QWidget *) { return mrCancel; }
void ReportConfigChecksums() {}
