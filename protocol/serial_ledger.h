// The serial-number record: for each channel, the blocks its programmer may hold (first number,
// step and the good chips it made on each), and the numbers good chips took under blocks no
// programmer holds any more. Only an acknowledged configuration block and the operator's typing
// change what a programmer holds or what counts as taken; settings, searches, projects and the
// S/N boxes only read the record.
//
// The rule, on every road: the first number a Download sends lies past every number at or above
// it that the record says a good chip took or a running chip may take (in whole rows of the last
// acknowledged step, so that a programmer that refuses the new block keeps numbers the others' new
// blocks do not reach), unless the operator typed, after those chips, a number at or below them.
// And no chip run starts on a channel whose programmer would write a number that was taken, or
// that a chip running on another channel is about to take: a programmer left on an old block (it
// refused the new one, or it was away) can never step onto a number a new block gave out, nor the
// other way round. Numbers compare in plain order; a run that went past 0xFFFFFFFF counts on from 0.
//
// The programmers answer the search all alike, so a search or the off-line monitor may move them
// between channels unseen: after it every channel may hold any block held before, and a block's
// count of good chips becomes a range (the programmer holding it made at least Lo and at most Hi
// chips on it). A chip whose answer never came counts as made. Counts stay over-estimates of what
// is taken, never under. The blocks one programmer may hold (those of its channel, and those sent
// to the same programmer before a search pooled them) are alternatives: only one is real, so they
// never hold that programmer back against each other.
#pragma once

#include "state/defin_zeq.h"

#include <cstdint>
#include <string>

// The ledger itself (SnLedger) is shared state, in defin_zeq.h.

// The configuration block for the channel was just built and sent (first number, step, S/N on or
// off from the settings and the Download's group).
void SnLedgerBlockSent(int ch);
// The programmer took it: from now on it writes that block's numbers.
void SnLedgerBlockAcknowledged(int ch);
// It answered with an error: it keeps what it held.
void SnLedgerBlockRefused(int ch);
// The channel's operation ended: a block sent and never answered may have been taken or not; a
// chip run started through the check is over.
void SnLedgerOperationEnded(int ch);
// A chip run started through the check ends without its answer (a time-out, a lost or closed
// port): the chip may have been made, and its number counts as taken.
void SnLedgerChipUnanswered(int ch);
// A search or the off-line monitor hands the channels out again; a chip still running counts as
// made.
void SnLedgerProgrammersMayMove();
// One good chip on the channel.
void SnLedgerGoodChip(int ch);
// The operator typed into the S/N field; `value` is the number it holds now (isNumber false: no
// number). Nothing changes until the field is read.
void SnLedgerTyped(uint32_t value, bool isNumber);
// The S/N field is read for a Download or the advance. When it still holds the number the operator
// typed, the numbers taken before the typing from that number up to 0xFFFFFFFF are the operator's
// to hand out again; those below it stay taken.
void SnLedgerFieldRead(uint32_t field);

// Whole rows of this step move a first number on: the last acknowledged block's, else the one
// the settings give.
uint16_t SnLedgerRowStep();
// The first number, from `from` on in whole rows, past every number taken at or above `from`, and
// past the next number of every chip still running (32-bit: a run that went past 0xFFFFFFFF
// counts on from 0), onto a row of the step that holds no taken number.
uint32_t SnLedgerFirstPast(uint32_t from);
// A good chip took the number (by the record's over-estimate).
bool SnLedgerTaken(uint32_t number);
// The log line of a first number moved from `from` to `to`: it names the first taken number at
// or past `from`, which need not be `from` itself.
std::string SnLedgerMovedLine(uint32_t from, uint32_t to);
// Before a chip run on the channel: false (with a log line) when its programmer would write a
// taken number or one a chip running on another channel is about to take, or may number by a
// block the record let go of. A channel with no port behind it may start: nothing is written there.
bool SnLedgerChipMayStart(int ch);
