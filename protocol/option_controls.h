// The option controls of the main window and the settings they stand for. The one table drives
// both ways: the option gathering before every operation and project save sets the settings
// from the controls, and a project load sets the restored controls from the settings. A row says
// how: one bit of an option byte, a value scaled by a factor, or an item of a list of codes.
// Settings that depend on more than one control in ways a row cannot say (the S/N texts, the
// family set-up) are handled where they are gathered.
#pragma once

#include "state/defin_zeq.h"
#include "protocol/operation_commands.h"

#include <cstdint>
#include <span>

// The place of a row in the gathering and in the project apply: each walks the groups in its own
// order (a control's reaction to a change may read what was restored before it), and the rows
// of a group in table order.
enum class TOptionGroup : uint8_t {
    ProjectFlags,
    Timing,      // insertion, removal and power-on times, clock, auto detect
    OptFlags1,
    OptFlags2,
    OptFlags3,
    OptFlags4,
    OptFlags5,
    Count,       // number control
    SnSize,      // serial-number step and length
    SnBoxes,     // S/N flags of the EEPROM area and customer-defined boxes
    SnDigits,    // S/N flag of ASCII digits
    S08,         // sync time and flash divider of the BDM families
    Scan,        // scan-code programming mode
};

enum class TOptionKind : uint8_t {
    Bit,      // a ticked control sets Bit (and TickedAlso) of the setting, an unticked one clears Bit
    Scaled,   // setting = value / Divisor x Multiplier; the control shows setting x Divisor / Multiplier
    Code,     // setting = Codes[item], OtherCode for any other item; the control shows the item of
              // the setting's code, OtherItem when the code is none of them
};

struct TOptionControl {
    const char *Control;                       // the control's name in the main window
    TOptionGroup Group;
    TOptionKind Kind;
    int (*Input)(const TControlInputs &);      // the control's state among the gathered inputs
    int64_t (*Get)();                          // the setting (a Bit row's whole byte)
    void (*Set)(int64_t);
    bool Restored;                             // a project load sets the control from the setting
    bool (*Gathered)() = nullptr;              // gathered only when true (null: always)
    uint8_t Bit = 0;
    bool Inverse = false;                      // a ticked control clears the bit
    uint8_t TickedAlso = 0;                    // further bits a ticked control sets
    int Divisor = 1;
    int Multiplier = 1;
    std::span<const uint8_t> Codes = {};
    uint8_t OtherCode = 0;
    int OtherItem = 0;
};

// The rows, in the order in which a project load sets the controls of a group.
std::span<const TOptionControl> OptionControls();

// Sets every setting of the group's rows from the gathered controls.
void CollectOptions(const TControlInputs &in, TOptionGroup group);

// What the row's control shows for the setting as it stands: a Bit row 1 when ticked (the
// voltage group's item), a Scaled row its value, a Code row its item.
int ShownValue(const TOptionControl &row);
