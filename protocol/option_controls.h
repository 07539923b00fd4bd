// The option controls of the main window and the settings they stand for. The one table
// (protocol/option_table.h) drives all three ways: the window builds its option panel from it,
// the option gathering before every operation and project save sets the settings from the
// controls, and a project load sets the restored controls from the settings. A row says what
// the control is and where it stands, and how it maps to its setting: one bit of an option
// byte, a value scaled by a factor, or an item of a list of codes.
// Settings that depend on more than one control in ways a row cannot say (the S/N texts, the
// family set-up) are handled where they are gathered.
#pragma once

#include "state/defin_zeq.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

struct TControlInputs;

// The place of a row in the gathering and in the project apply: each walks the groups in its own
// order (a control's reaction to a change may read what was restored before it), and the rows
// of a group in table order.
enum class TOptionGroup : uint8_t {
    None,        // no setting of the table's own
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

// What the window builds for a row.
enum class TControlWidget : uint8_t {
    Check,        // check box: Caption; Default 1 ticks it
    Spin,         // spin edit after a label Caption: Min..Max by Step, Default; MaxLength typed digits
    Edit,         // edit after a label Caption: Text; MaxLength typed characters
    List,         // drop-down list after a label Caption: Items, item Default chosen
    Radio,        // radio group titled Caption: Items side by side, item Default chosen
    Label,        // label after a label Caption: Text
    Button,       // push button: Caption
    ToolButton,   // speed button: Text
    Panel,        // a frame whose InPanel rows stand in a line, left to right
};

// Where a row stands in the panel's grid of four columns. A line holds a left and a right half;
// a control with a caption label puts the label in the half's first column and itself in the
// second, any other control fills the half.
enum class TControlPlace : uint8_t {
    Left,      // a new line, left half
    Right,     // the line's right half
    Wide,      // a new line: the caption label, then the control over the other three columns
    Beside,    // in the cell of the row before, to its right; that one takes the spare width
    Below,     // in the cell of the row before, under it
    InPanel,   // inside the last Panel row, after the rows before it
};

// One control of the "Chip Setup" options: how the window builds it, and which setting it
// stands for (a row of group None stands for none, or for one only the gathering code reads).
struct TOptionControl {
    const char *Control;                       // the control's name in the main window
    TControlWidget Widget;
    TControlPlace Place;
    const char *Caption = nullptr;
    const char *CaptionName = nullptr;         // the caption label's own name, when it has one
    const char *Text = nullptr;
    const char *Hint = nullptr;
    int Min = 0;
    int Max = 0;
    int Step = 1;
    int Default = 0;                           // start-up state: ticked, value or item
    int MaxLength = 0;                         // 0: no limit
    std::span<const char *const> Items = {};
    bool Shown = true;                         // a hidden control hides its caption too
    bool Enabled = true;
    bool ReadOnly = false;                     // shows what the program sets; never gathered

    TOptionGroup Group = TOptionGroup::None;
    TOptionKind Kind = TOptionKind::Bit;
    int64_t (*Get)() = nullptr;                // the setting (a Bit row's whole byte)
    void (*Set)(int64_t) = nullptr;
    bool Restored = false;                     // a project load sets the control from the setting
    bool (*Gathered)() = nullptr;              // gathered only when true (null: always)
    int (*Input)(const TControlInputs &) = nullptr; // what is gathered (null: the control's state)
    uint8_t Bit = 0;
    bool Inverse = false;                      // a ticked control clears the bit
    uint8_t TickedAlso = 0;                    // further bits a ticked control sets
    int Divisor = 1;
    int Multiplier = 1;
    std::span<const uint8_t> Codes = {};
    uint8_t OtherCode = 0;
    int OtherItem = 0;

    // The control holds a state the gathering reads.
    constexpr bool HoldsInput() const
    {
        return !ReadOnly && (Widget == TControlWidget::Check || Widget == TControlWidget::Spin ||
                             Widget == TControlWidget::Edit || Widget == TControlWidget::List ||
                             Widget == TControlWidget::Radio);
    }
};

// Helpers of the rows: the setting a row fills, and what some rows gather.
template <class T>
constexpr TControlSettings &OptionOwnerOf(T TControlSettings::*)
{
    return Ctrl;
}
template <class T>
constexpr TSnSettings &OptionOwnerOf(T TSnSettings::*)
{
    return Sn;
}
template <auto Field>
int64_t OptionGet()
{
    return OptionOwnerOf(Field).*Field;
}
template <auto Field>
void OptionSet(int64_t v)
{
    auto &field = OptionOwnerOf(Field).*Field;
    field = static_cast<std::remove_reference_t<decltype(field)>>(v);
}
// Only the low byte of the count control is the switch; the other three keep their values.
int64_t CountSwitch();
void SetCountSwitch(int64_t v);
// The number control off stores no maximum.
int MaxCountOf(const TControlInputs &in);
bool BdmFamily();
bool KinetisFamily();

#include "protocol/option_table.h"

constexpr size_t OptionCount = std::size(OptionRows);

// The index of the row with this control name, or OptionCount when no row has it.
constexpr size_t OptionIndexOf(std::string_view name)
{
    for (size_t i = 0; i < OptionCount; ++i)
        if (std::string_view(OptionRows[i].Control) == name)
            return i;
    return OptionCount;
}

// A row named at compile time: a name no row has does not build.
struct TOptionName {
    size_t Index;
    consteval TOptionName(const char *name) : Index(Find(name)) {}

private:
    static consteval size_t Find(const char *name)
    {
        const size_t i = OptionIndexOf(name);
        if (i == OptionCount)
            throw "no row of the option table has this name";
        return i;
    }
};

// The states of the option controls as the gathering reads them: a number per row (ticked 1, a
// value, an item) and an edit's text; hidden controls count with the state they have. Every
// control starts at its start-up state.
struct TControlInputs {
    TControlInputs()
    {
        for (size_t i = 0; i < OptionCount; ++i) {
            Values[i] = OptionRows[i].Default;
            if (OptionRows[i].Widget == TControlWidget::Edit && OptionRows[i].Text)
                Texts[i] = OptionRows[i].Text;
        }
    }
    int &operator[](TOptionName n) { return Values[n.Index]; }
    int operator[](TOptionName n) const { return Values[n.Index]; }
    std::string &Text(TOptionName n) { return Texts[n.Index]; }
    const std::string &Text(TOptionName n) const { return Texts[n.Index]; }

    std::array<int, OptionCount> Values;
    std::array<std::string, OptionCount> Texts;
};

// The rows in the panel's order: the window builds the controls in it, and a project load sets
// the controls of a group in it.
std::span<const TOptionControl> OptionControls();

// Sets every setting of the group's rows from the gathered controls.
void CollectOptions(const TControlInputs &in, TOptionGroup group);

// What the row's control shows for the setting as it stands: a Bit row 1 when ticked (the
// voltage group's item), a Scaled row its value, a Code row its item.
int ShownValue(const TOptionControl &row);
