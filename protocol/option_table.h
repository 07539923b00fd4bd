// The rows of the option panel on the "Chip Setup" page, top to bottom and left to right: the
// order the window builds them in, which is also their tab order. Adding an option is adding its
// row here. Included by protocol/option_controls.h, which says what each field means.
#pragma once

#include "state/option_bits.h"

namespace option_rows {

// Clock codes of the clock list's items, in item order; 127 stands for any other choice.
inline constexpr const char *ClockItems[] = {"SCLK = 2MHz",   "SCLK = 1MHz",   "SCLK = 750KHz",
                                             "SCLK = 500KHz", "SCLK = 200KHz", "SCLK = 100KHz"};
// Each code pairs with the ClockItems entry at the same index, so the two arrays must keep the
// same length and order. Gathering ComBoxSpdCLK turns item 3 into setting 7, and a project load
// turns setting 15 back into item 4. A stored code that is none of these, such as 2, makes the
// list show its OtherItem, which is -1. An item outside 0..5 gathers OtherClock. A clock added to
// only one array shifts every later pairing, so each item after it would gather the wrong code.
inline constexpr uint8_t ClockCodes[] = {0, 1, 3, 7, 15, 31};
// This is the code that any unlisted list item gathers. It is absent from ClockCodes, so a setting
// of 127 read back on a project load matches no item and the list shows OtherItem rather than a
// clock. Because it differs from every listed code, it can never be mistaken for one of them.
inline constexpr uint8_t OtherClock = 127;
// Codes of the switches kept as a byte: off, on.
inline constexpr uint8_t AutoDetectCodes[] = {0, 15};
// CheckBoxAut uses AutoDetectCodes and CheckBoxCtrl uses CountSwitchCodes. The check box state, 0
// or 1, is the item, so unticked gathers 0 and ticked gathers 15. Both rows set OtherItem to 1, so
// on a project load any other stored value, say 3, ticks the box, and gathering it again writes
// 15. For the count switch, CountSwitch and SetCountSwitch pass only the low byte, so the other
// three bytes of that setting keep their values.
inline constexpr uint8_t CountSwitchCodes[] = {0, 15};
// ChkBoxPSDN uses this pair the same way: ticked gathers 83 into ScanMode and unticked gathers 0.
// The box starts hidden, but hidden controls still count with the state they hold, so its unticked
// start-up state gathers 0 unless the window ticks it. A loaded ScanMode other than 0 or 83 ticks
// it through OtherItem 1.
inline constexpr uint8_t ScanModeCodes[] = {0, 83};
// The voltage group's first item is "3.3V"; any other choice is "5.0V".
inline constexpr const char *VoltItems[] = {"3.3V", "5.0V"};

using W = TControlWidget;
using P = TControlPlace;
using G = TOptionGroup;
using K = TOptionKind;
using S = TControlSettings;
using N = TSnSettings;

// Order matters here. A Beside or Below row lands in the cell of the row just before it, and
// InPanel rows go inside the nearest Panel row above them, so moving one row can move its
// neighbours. Scaled rows follow setting = value / Divisor x Multiplier: SpinEditPwr's 100 gathers
// 10, SpinEditIn's 300 gathers 10, and SpinEditSync's 200 gathers 2000. Ticking ChkBoxShutPow
// clears KeepSupplyOn. Ticking ChkBoCuSN sets both CustomerDefined and InEepArea, but unticking it
// clears only CustomerDefined. RadioGpVolt's item 1 sets Volt5V and item 0 clears it.
inline constexpr TOptionControl Rows[] = {
    // The part.
    {.Control = "MCUNameEdit", .Widget = W::Edit, .Place = P::Wide, .Caption = "Chip Type:   ",
     .Text = "Please select chip type...", .MaxLength = 16, .ReadOnly = true},
    {.Control = "DevButton", .Widget = W::ToolButton, .Place = P::Beside, .Text = "...", .Hint = "Select chip type"},
    {.Control = "lbFlashSize", .Widget = W::Label, .Place = P::Wide, .Caption = "Chip Information: ", .Text = "xxxxKB"},

    // Its family options.
    {.Control = "CheckBoxBLK", .Widget = W::Check, .Place = P::Left, .Caption = "Anti-PaggyBack Enabled",
     .Group = G::OptFlags3, .Kind = K::Bit, .Get = OptionGet<&S::OptFlags3>, .Set = OptionSet<&S::OptFlags3>,
     .Bit = Opt3::AntiPiggyback},
    {.Control = "ChkBoxEnEep", .Widget = W::Check, .Place = P::Right, .Caption = "Enable Prog. EEP  ",
     .Group = G::OptFlags1, .Kind = K::Bit, .Get = OptionGet<&S::OptFlags1>, .Set = OptionSet<&S::OptFlags1>,
     .Restored = true, .Bit = Opt1::ProgEep},
    {.Control = "RadioGpVolt", .Widget = W::Radio, .Place = P::Left, .Caption = "I/F Voltage", .Items = VoltItems,
     .Group = G::OptFlags1, .Kind = K::Bit, .Get = OptionGet<&S::OptFlags1>, .Set = OptionSet<&S::OptFlags1>,
     .Restored = true, .Bit = Opt1::Volt5V},
    {.Control = "ChkBoxFlshDrv", .Widget = W::Check, .Place = P::Right, .Caption = "Use Flash Loader", .Default = 1,
     .Shown = false, .Group = G::OptFlags2, .Kind = K::Bit, .Get = OptionGet<&S::OptFlags2>,
     .Set = OptionSet<&S::OptFlags2>, .Restored = true, .Bit = Opt2::FlashLoader},
    {.Control = "ChkBoxStrChip", .Widget = W::Check, .Place = P::Below, .Caption = "Run chip after programming",
     .Shown = false, .Group = G::OptFlags3, .Kind = K::Bit, .Get = OptionGet<&S::OptFlags3>,
     .Set = OptionSet<&S::OptFlags3>, .Restored = true, .Bit = Opt3::RunChip},
    {.Control = "ChkPCFxProt", .Widget = W::Check, .Place = P::Left, .Caption = "Protect Chip (For PCFxx)",
     .Default = 1, .Shown = false, .Group = G::OptFlags2, .Kind = K::Bit, .Get = OptionGet<&S::OptFlags2>,
     .Set = OptionSet<&S::OptFlags2>, .Restored = true, .Bit = Opt2::ProtectPcf},
    // A customer-defined number lies in the EEPROM area.
    {.Control = "ChkBoxSNEE", .Widget = W::Check, .Place = P::Right, .Caption = "SN In EEP Area", .Shown = false,
     .Group = G::SnBoxes, .Kind = K::Bit, .Get = OptionGet<&N::SnFlags>, .Set = OptionSet<&N::SnFlags>,
     .Restored = true, .Bit = SnFlag::InEepArea},

    // The serial-number set-up. The S/N function and its three numbers are gathered by hand.
    {.Control = "CheckBoxSN", .Widget = W::Check, .Place = P::Left, .Caption = "Enable S/N function",
     .Hint = "序列号只存储于Flash区域！"},
    {.Control = "ChkBoCuSN", .Widget = W::Check, .Place = P::Right, .Caption = "Customer Defined SN",
     .Enabled = false, .Group = G::SnBoxes, .Kind = K::Bit, .Get = OptionGet<&N::SnFlags>,
     .Set = OptionSet<&N::SnFlags>, .Restored = true, .Bit = SnFlag::CustomerDefined, .TickedAlso = SnFlag::InEepArea},
    {.Control = "SNEdit", .Widget = W::Edit, .Place = P::Left, .Caption = "S/N Initial: ", .Text = "0x00000000",
     .MaxLength = 10, .Enabled = false},
    {.Control = "EditSNHW", .Widget = W::Edit, .Place = P::Right, .Caption = "S/N High Word: ", .Text = "0x00000000",
     .MaxLength = 10, .Enabled = false},
    {.Control = "ChkBoxPCSN", .Widget = W::Check, .Place = P::Left, .Caption = "Enable On-Line S/N", .Enabled = false,
     .Group = G::ProjectFlags, .Kind = K::Bit, .Get = OptionGet<&S::ProjectFlags>,
     .Set = OptionSet<&S::ProjectFlags>, .Restored = true, .Bit = PrjFlag::OnlineSn},
    {.Control = "ChkBoxSNDP", .Widget = W::Check, .Place = P::Right, .Caption = "S/N Decimal Display",
     .Enabled = false, .Group = G::ProjectFlags, .Kind = K::Bit, .Get = OptionGet<&S::ProjectFlags>,
     .Set = OptionSet<&S::ProjectFlags>, .Restored = true, .Bit = PrjFlag::SnDecimal},
    {.Control = "SpinEditGain", .Widget = W::Spin, .Place = P::Left, .Caption = "Gain: ", .Min = 1, .Max = 99,
     .Default = 1, .Group = G::SnSize, .Kind = K::Scaled, .Get = OptionGet<&N::SnGain>,
     .Set = OptionSet<&N::SnGain>, .Restored = true},
    {.Control = "SpinEditSNL", .Widget = W::Spin, .Place = P::Right, .Caption = "Length: ", .Min = 0, .Max = 8,
     .Default = 4, .Group = G::SnSize, .Kind = K::Scaled, .Get = OptionGet<&N::SnLength>,
     .Set = OptionSet<&N::SnLength>, .Restored = true},
    {.Control = "AddrEdit", .Widget = W::Edit, .Place = P::Left, .Caption = "S/N Address: ", .Text = "0x0000FFF0",
     .MaxLength = 10, .Enabled = false},
    {.Control = "SNOrderChk", .Widget = W::Check, .Place = P::Right, .Caption = "S/N Big Endian Stored",
     .Enabled = false, .Group = G::OptFlags1, .Kind = K::Bit, .Get = OptionGet<&S::OptFlags1>,
     .Set = OptionSet<&S::OptFlags1>, .Bit = Opt1::SnBigEndian},
    {.Control = "ChkBoxStrSN", .Widget = W::Check, .Place = P::Left, .Caption = "Use ASCII Digital SN",
     .Enabled = false, .Group = G::SnDigits, .Kind = K::Bit, .Get = OptionGet<&N::SnFlags>,
     .Set = OptionSet<&N::SnFlags>, .Bit = SnFlag::AsciiDigits},
    {.Control = "ButtonFILL", .Widget = W::Button, .Place = P::Right, .Caption = "Fill Data"},
    {.Control = "SpdBtnConfig", .Widget = W::ToolButton, .Place = P::Beside, .Text = "Chip Configuration Setup",
     .Shown = false},

    // Power, count, timing and the options of the 8- and 16-bit families. Times in units of
    // 30 ms and 10 ms.
    {.Control = "SpinEditPwr", .Widget = W::Spin, .Place = P::Left, .Caption = "Power On Stable Time (ms):  ",
     .Min = 10, .Max = 1000, .Step = 10, .Default = 100, .Group = G::Timing, .Kind = K::Scaled,
     .Get = OptionGet<&S::PowerStable>, .Set = OptionSet<&S::PowerStable>, .Restored = true, .Divisor = 10},
    {.Control = "ChkBoxShutPow", .Widget = W::Check, .Place = P::Right, .Caption = "Shut VO after programming",
     .Default = 1, .Group = G::OptFlags3, .Kind = K::Bit, .Get = OptionGet<&S::OptFlags3>,
     .Set = OptionSet<&S::OptFlags3>, .Restored = true, .Bit = Opt3::KeepSupplyOn, .Inverse = true},
    {.Control = "CheckBoxCtrl", .Widget = W::Check, .Place = P::Left, .Caption = "Enable Number Control ",
     .Group = G::Count, .Kind = K::Code, .Get = CountSwitch, .Set = SetCountSwitch, .Restored = true,
     .Codes = CountSwitchCodes, .OtherItem = 1},
    {.Control = "SpinEditNum", .Widget = W::Spin, .Place = P::Right, .Caption = "Max. Numb: ", .Min = 0,
     .Max = 999999999, .Step = 100, .MaxLength = 8, .Enabled = false, .Group = G::Count, .Kind = K::Scaled,
     .Get = OptionGet<&S::MaxCount>, .Set = OptionSet<&S::MaxCount>, .Restored = true, .Input = MaxCountOf},
    {.Control = "ChkBoxMute", .Widget = W::Check, .Place = P::Left, .Caption = "Mute Buzzer", .Shown = false,
     .Group = G::OptFlags1, .Kind = K::Bit, .Get = OptionGet<&S::OptFlags1>, .Set = OptionSet<&S::OptFlags1>,
     .Restored = true, .Bit = Opt1::MuteBuzzer},
    {.Control = "ChkBoxVfyO", .Widget = W::Check, .Place = P::Right, .Caption = "脱机只校验", .Shown = false,
     .Group = G::OptFlags4, .Kind = K::Bit, .Get = OptionGet<&S::OptFlags4>, .Set = OptionSet<&S::OptFlags4>,
     .Bit = Opt4::VerifyOnly},
    {.Control = "PanelMCX", .Widget = W::Panel, .Place = P::Left, .Shown = false},
    {.Control = "SpinEditMKV", .Widget = W::Spin, .Place = P::InPanel, .Caption = "FDIV Set: ", .Min = 0, .Max = 63,
     .Default = 12, .Group = G::S08, .Kind = K::Scaled, .Get = OptionGet<&S::FdivValue>,
     .Set = OptionSet<&S::FdivValue>, .Restored = true, .Gathered = BdmFamily},
    // The sync time shows in units of 10 (its setting counts single units).
    {.Control = "SpinEditSync", .Widget = W::Spin, .Place = P::InPanel, .Caption = "SyncTim:  ",
     .CaptionName = "LabelSync", .Min = 50, .Max = 1000, .Step = 10, .Default = 200, .Shown = false,
     .Group = G::S08, .Kind = K::Scaled, .Get = OptionGet<&S::SyncTime>, .Set = OptionSet<&S::SyncTime>,
     .Gathered = BdmFamily, .Multiplier = 10},
    {.Control = "ComBoxSpdCLK", .Widget = W::List, .Place = P::Right, .Caption = "Speed (CLK):",
     .CaptionName = "LabelSpdCLK", .Items = ClockItems, .Shown = false, .Group = G::Timing, .Kind = K::Code,
     .Get = OptionGet<&S::ClockCode>, .Set = OptionSet<&S::ClockCode>, .Restored = true, .Codes = ClockCodes,
     .OtherCode = OtherClock, .OtherItem = -1},
    {.Control = "ChkBoxErsRST", .Widget = W::Check, .Place = P::Left, .Caption = "ReEnter SWD after Chip Erase",
     .Shown = false, .Group = G::OptFlags3, .Kind = K::Bit, .Get = OptionGet<&S::OptFlags3>,
     .Set = OptionSet<&S::OptFlags3>, .Bit = Opt3::ReEnterSwd},
    // The family set-up rewrites OptFlags5 whole; only the Kinetis range has the box.
    {.Control = "ChkBoxErsMD", .Widget = W::Check, .Place = P::Right, .Caption = "Use MDM to Erase Chip",
     .Shown = false, .Group = G::OptFlags5, .Kind = K::Bit, .Get = OptionGet<&S::OptFlags5>,
     .Set = OptionSet<&S::OptFlags5>, .Gathered = KinetisFamily, .Bit = Opt5::MdmErase},
    {.Control = "CheckBoxAut", .Widget = W::Check, .Place = P::Left, .Caption = "Auto-Chip Detect",
     .Group = G::Timing, .Kind = K::Code, .Get = OptionGet<&S::AutoDetect>, .Set = OptionSet<&S::AutoDetect>,
     .Restored = true, .Codes = AutoDetectCodes, .OtherItem = 1},
    {.Control = "ChkBoxPSDN", .Widget = W::Check, .Place = P::Right, .Caption = "扫码烧写模式", .Shown = false,
     .Group = G::Scan, .Kind = K::Code, .Get = OptionGet<&S::ScanMode>, .Set = OptionSet<&S::ScanMode>,
     .Restored = true, .Codes = ScanModeCodes, .OtherItem = 1},
    {.Control = "SpinEditIn", .Widget = W::Spin, .Place = P::Left, .Caption = "Chip In-Time(ms):  ", .Min = 300,
     .Max = 1500, .Step = 10, .Default = 500, .Group = G::Timing, .Kind = K::Scaled, .Get = OptionGet<&S::InTime>,
     .Set = OptionSet<&S::InTime>, .Restored = true, .Divisor = 30},
    {.Control = "SpinEditOut", .Widget = W::Spin, .Place = P::Right, .Caption = "Chip Off-Time(ms):  ", .Min = 300,
     .Max = 2000, .Step = 10, .Default = 500, .Group = G::Timing, .Kind = K::Scaled,
     .Get = OptionGet<&S::OffTime>, .Set = OptionSet<&S::OffTime>, .Restored = true, .Divisor = 30},
};

} // namespace option_rows

// Control names must all differ. OptionIndexOf returns the first row with a given name, so a later
// row with the same name is never reached through TOptionName or TControlInputs. Rows without
// Restored, such as CheckBoxBLK, SNOrderChk or SpinEditSync, are still gathered, but a project
// load leaves their controls as they stand. Rows of group None, such as CheckBoxSN and the S/N
// edits, set nothing through the table. Binding the array itself lets std::size give OptionCount
// at compile time.
inline constexpr const auto &OptionRows = option_rows::Rows;
