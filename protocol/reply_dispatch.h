// Reply dispatch of the programmer channels: every whole frame the receive path cuts out of a
// channel's byte stream comes here and moves that channel's operation chain one step on
// (download, blank check, erase, program, EEPROM write, verify, protect, reads). Main thread only.
#pragma once

#include "state/defin_zeq.h"

#include <cstdint>

// Device name an identify answer must begin with.
inline constexpr char DeviceNameTemplate[] = "Tebrin200Zeq";

// A frame of a channel whose programmer is not identified yet: identify answer or report.
void HandleSearchReply(uint16_t &frameLen, int ch);
// A frame of an identified channel: report, or the reply of the running step.
void HandleReply(uint16_t &frameLen, int ch);

// Starters of the chain steps.
void StartMainDownload(int ch);
void StartEepDownload(int ch);
void StartBlankCheck(int ch);
void StartErase(int ch);
void StartProgram(int ch);
void StartEepWrite(int ch);
void StartVerify(int ch);
void StartEepVerify(int ch);
void StartProtect(int ch);

// EEPROM size in whole KB, from CurChip.EepSize.
uint16_t EepBlockCount();

// Called once per good chip, wherever its chain ends; the chip is counted for its channel, then
// the window's S/N field may move on (the UI sink's AdvanceSnField).
void AdvanceSerialNumber(int ch);
