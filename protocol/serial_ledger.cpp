#include "protocol/serial_ledger.h"

#include "protocol/job_header.h"

#include <algorithm>

namespace {

void NewBase(uint32_t base)
{
    SnLedger.HasBase = true;
    SnLedger.Base = base;
    SnLedger.Shown = base;
    std::fill(std::begin(SnLedger.Good), std::end(SnLedger.Good), 0u);
}

} // namespace

void SnLedgerDownload()
{
    NewBase(static_cast<uint32_t>(Sn.SnValue));
    SnLedger.HasStep = true;
    SnLedger.Step = ConfigSerialStep();
}

void SnLedgerFieldRead(uint32_t value)
{
    if (!SnLedger.HasBase || value != SnLedger.Shown)
        NewBase(value);
}

void SnLedgerChannelsReassigned()
{
    if (!SnLedger.HasBase)
        return;   // nothing counted yet
    const uint32_t shown = SnLedger.Shown;
    const uint32_t next = SnLedgerNext();
    // Without a download the step is the settings' one of now, before the search changes it.
    SnLedger.Step = SnLedger.HasStep ? SnLedger.Step : ConfigSerialStep();
    SnLedger.HasStep = true;
    NewBase(next);
    // The field keeps what it shows: with on-line S/N off it stays still, and reading it back
    // unchanged must not undo the fold.
    SnLedger.Shown = shown;
}

void SnLedgerGoodChip(int ch)
{
    if (ch < 0 || ch >= tebrin::ChannelCount)
        return;
    if (!SnLedger.HasBase)
        NewBase(static_cast<uint32_t>(Sn.SnValue));
    ++SnLedger.Good[ch];
}

uint32_t SnLedgerNext()
{
    const uint32_t step = SnLedger.HasStep ? SnLedger.Step : ConfigSerialStep();
    const uint32_t rows = *std::max_element(std::begin(SnLedger.Good), std::end(SnLedger.Good));
    const uint32_t base = SnLedger.HasBase ? SnLedger.Base : static_cast<uint32_t>(Sn.SnValue);
    return base + step * rows;
}
