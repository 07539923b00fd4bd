// The chip configuration dialogs, not built yet; replaced as a whole by the file that implements
// them (which keeps the checksum report below).
#include "app/main_zeq_chip.h"

#include "data/object_load.h"
#include "protocol/ui_sink.h"

int ExecLpcCfgSetDialog(QWidget *) { return mrAbort; }
int ExecMkxCfgSetDialog(QWidget *) { return mrCancel; }

// After either dialog, whatever its answer: the whole-image figures, as after a file load.
void ReportConfigChecksums()
{
    tebrin::ComputeAndLogImageChecksum();
}
