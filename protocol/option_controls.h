// The option controls of the main window whose state is one bit of an option byte. The one
// table drives both ways: the option gathering before every operation and project save sets
// the bits from the controls, and a project load sets the restored controls from the bits.
// Bits whose control counts only for some families, or that depend on more than one control,
// are handled where they are gathered.
#pragma once

#include "state/defin_zeq.h"
#include "protocol/operation_commands.h"

#include <cstdint>
#include <span>

struct TOptionControlBit {
    const char *Control;                    // the control's name in the main window
    uint8_t TControlSettings::*Byte;        // the option byte
    uint8_t Bit;                            // its mask in that byte
    bool Inverse;                           // a ticked control clears the bit
    bool Restored;                          // a project load sets the control from the bit
    bool (*Ticked)(const TControlInputs &); // the control's state among the gathered inputs
};

// The rows in the order in which a project load sets the controls.
std::span<const TOptionControlBit> OptionControlBits();

// Sets or clears every bit of one option byte that the table ties to a control.
void CollectOptionBits(const TControlInputs &in, uint8_t TControlSettings::*byte);
