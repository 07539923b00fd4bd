#include "protocol/serial_ledger.h"

#include <algorithm>

TSnLedger SnLedger;

namespace {

uint8_t ProgrammersOf(uint8_t devicesFound)
{
    // With no programmer identified every channel gets the same first number and SnGain as step.
    return devicesFound > 0 ? devicesFound : 1;
}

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
    SnLedger.Gain = Sn.SnGain;
    SnLedger.Programmers = ProgrammersOf(DevicesFound);
}

void SnLedgerFieldRead(uint32_t value)
{
    if (!SnLedger.HasBase || value != SnLedger.Shown)
        NewBase(value);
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
    const uint32_t gain = SnLedger.HasStep ? SnLedger.Gain : Sn.SnGain;
    const uint32_t programmers = SnLedger.HasStep ? SnLedger.Programmers : ProgrammersOf(DevicesFound);
    const uint32_t rows = *std::max_element(std::begin(SnLedger.Good), std::end(SnLedger.Good));
    const uint32_t base = SnLedger.HasBase ? SnLedger.Base : static_cast<uint32_t>(Sn.SnValue);
    return base + gain * programmers * rows;
}
