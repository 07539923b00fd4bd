// The core of the operator's commands: the operation options as the main window's controls hold
// them and their copy into the shared settings (before every operation and project save), the
// download start and the Auto start of one channel. Kept apart from the window so that they can
// be driven without one. Main thread only.
#pragma once

#include "protocol/option_controls.h"

#include <cstdint>

// Copies the control states into Ctrl and Sn, runs the family option set-up and logs the
// result. A text field without a valid number throws tebrin::EConvertError; the settings of
// the steps before it are already written then.
void CollectControlSettings(const TControlInputs &in);

// ProjectFlags as a project save stores them: the two S/N display boxes and the part's flags.
void CollectProjectFlags(const TControlInputs &in);

// An identified programmer that is not running an operation.
bool ChannelIdle(int ch);

// Download of the whole job on one channel: configuration block first, with a wire key drawn
// from the program's generator; the reply chain carries it on.
void StartDownload(int ch);

// One Download to every channel of the mask (bit c: channel c), in channel order: their
// configuration blocks share one S/N set-up counted over exactly these channels.
void StartDownloads(uint8_t channels);

// First step of Auto on one channel (AutoSeq already set): PCF parts program first, LPC55xxx
// parts erase first, every other part checks blank first.
void StartAuto(int ch);
