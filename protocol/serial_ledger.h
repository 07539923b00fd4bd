// The serial numbers the programmers hand out between two S/N set-ups. A download gives the
// programmer of the c-th identified channel the first number Base + c x Gain and the step
// Gain x Programmers, and each of its good chips takes that channel's next number; so the
// channels move apart as soon as one of them makes fewer good chips than another. The next
// set-up must start past every number any channel used: the good chips are counted per channel,
// and the next number is Base + Gain x Programmers x (most good chips of one channel). Numbers of
// channels that made fewer chips are skipped; none is handed out twice.
// A count belongs to the programmer that made the chips only while the channels stay as they
// were handed out. A search (or the off-line monitor) hands them out again, so it folds the counts
// into the base first: no count outlives its channel assignment. The programmers are not told
// apart by anything they answer, so counting per programmer is not an option.
#pragma once

#include "state/defin_zeq.h"

#include <cstdint>

// The ledger itself (SnLedger) is shared state, in defin_zeq.h.

// A download gives the programmers the configuration block's first numbers and step: a new
// set-up, no chips counted.
void SnLedgerDownload();
// The settings collection read the S/N field: a number other than the one the field was last
// given is the operator's (or a project's) and starts a new base with no chips counted; the
// programmers keep the step of their last download.
void SnLedgerFieldRead(uint32_t value);
// The channels are about to be handed out again: Base := the next number, no chips counted, the
// step kept. The j-th chip any programmer makes from now takes a number below Base + Step x j.
void SnLedgerChannelsReassigned();
// One good chip on the channel.
void SnLedgerGoodChip(int ch);
// Past every number used since the set-up (32-bit, wrapping). Without a download the step is
// that of the current settings.
uint32_t SnLedgerNext();
