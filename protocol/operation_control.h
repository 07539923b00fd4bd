// How an operation step is opened and closed on a programmer channel (busy flag, time-out, block
// position, gauge), the channel's failure lines (on the channel lines of channel_log.h), and the
// totals lines with the periodic save of the memo to a dated log file.
#pragma once

#include "protocol/channel_log.h"

#include <cstdint>
#include <string>

// Every step's starter calls it after setting OpState and GaugeRunning: BlockIndex 0, BlockCount
// FlashSizeKB, busy, ticks of 10 ms to the time-out; the gauge shows 1 of FlashSizeKB when the
// step reports by blocks, else ticks / 10 of ticks; blue.
void StartOperation(uint16_t ticks, bool byBlocks, int ch);

// Ends the operation: idle, full gauge (red when failed), OpState osFinished.
void FinishOperation(bool failed, int ch);

// Ends the channel's running operation as failed, when its time is up or its port is gone (no
// reply can come any more, so it ends at once rather than by a time-out seconds later); a
// barcode write's window stops waiting. An idle channel is left as it is.
void EndOperationAsFailed(int ch);

// A channel line that says its operation or its programmer failed (a refused step, a time-out, a
// lost port, an answer that is not a programmer's): into the memo as LogLine does, and to the
// UI sink's ChannelFailed as "C<ch+1>: <text>" (an unattended run writes it to standard error, so
// that a script sees each failure as it happens).
void LogFailureLine(const std::string &text, int ch);

// The totals line of all programmers followed by an empty line; every 500th call also saves the
// memo as ProgramDir + "RAzURAZ_<date>_<time>.log"; a save that fails is said in the memo (and
// on standard error in an unattended run) and the handling goes on.
void LogTotals();

// Calls of LogTotals between two saves of the memo.
constexpr int32_t TotalsPerLogSave = 500;
