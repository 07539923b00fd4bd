/*
 * Maps the main window's option controls onto the shared settings through OptionRows.
 * CollectOptions writes one group's rows from the control values, and ShownValue turns a stored
 * setting back into the control's value. The count switch lives in the low byte of CountControl,
 * and the other bytes are kept.
 */
#include "protocol/option_controls.h"

#include "chips/chip_catalogue.h"
#include "state/option_bits.h"

int64_t CountSwitch()
{
    return Ctrl.CountControl & 0xFF;
}

void SetCountSwitch(int64_t v)
{
    Ctrl.CountControl =
        static_cast<int32_t>((static_cast<uint32_t>(Ctrl.CountControl) & 0xFFFFFF00u) | (static_cast<uint32_t>(v) & 0xFFu));
}

int MaxCountOf(const TControlInputs &in)
{
    // Returns -1 when the count box is unticked.
    return in["CheckBoxCtrl"] ? in["SpinEditNum"] : -1;
}

bool BdmFamily() { return IsS08Range(CurChip.ChipFamily); }
bool KinetisFamily() { return IsKinetisRange(CurChip.ChipFamily); }

std::span<const TOptionControl> OptionControls()
{
    return OptionRows;
}

void CollectOptions(const TControlInputs &in, TOptionGroup group)
{
    // Row i reads in.Values[i], so OptionRows and Values must share one order.
    for (size_t i = 0; i < OptionCount; ++i) {
        const TOptionControl &row = OptionRows[i];
        // Skipped rows leave their setting as it was.
        if (row.Group != group || (row.Gathered && !row.Gathered()))
            continue;
        const int value = row.Input ? row.Input(in) : in.Values[i];
        switch (row.Kind) {
        case TOptionKind::Bit: {
            uint8_t flags = static_cast<uint8_t>(row.Get());
            // With Inverse set, a ticked box clears the bit.
            SetOptionBits(flags, row.Bit, (value != 0) != row.Inverse);
            // TickedAlso bits are only ever added; unticking the box does not clear them.
            if (value != 0)
                flags |= row.TickedAlso;
            row.Set(flags);
            break;
        }
        case TOptionKind::Scaled:
            // The division comes first: value 25, Divisor 10 and Multiplier 100 give 200, not 250.
            row.Set(int64_t{value} / row.Divisor * row.Multiplier);
            break;
        case TOptionKind::Code:
            // A negative or too-large index stores OtherCode.
            row.Set(value >= 0 && static_cast<size_t>(value) < row.Codes.size() ? row.Codes[value] : row.OtherCode);
            break;
        }
    }
}

int ShownValue(const TOptionControl &row)
{
    const int64_t setting = row.Get();
    switch (row.Kind) {
    case TOptionKind::Bit:
        return ((setting & row.Bit) != 0) != row.Inverse ? 1 : 0;
    case TOptionKind::Scaled:
        // Reverses the scaling, so 200 * 10 / 100 gives back 20.
        return static_cast<int>(setting * row.Divisor / row.Multiplier);
    case TOptionKind::Code:
        for (size_t i = 0; i < row.Codes.size(); ++i)
            if (row.Codes[i] == setting)
                return static_cast<int>(i);
        // A setting that matches none of the codes shows as OtherItem.
        return row.OtherItem;
    }
    return 0;
}
