#include "protocol/option_controls.h"

#include "chips/chip_catalogue.h"
#include "state/option_bits.h"

#include <type_traits>

namespace {

template <bool TControlInputs::*Box>
int Ticked(const TControlInputs &in)
{
    return in.*Box ? 1 : 0;
}

template <int TControlInputs::*Value>
int ValueOf(const TControlInputs &in)
{
    return in.*Value;
}

// The voltage group's first item is "3.3V"; any other choice is "5.0V".
int FiveVolt(const TControlInputs &in)
{
    return in.RadioGpVolt != 0 ? 1 : 0;
}

// The number control off stores no maximum.
int MaxCountOf(const TControlInputs &in)
{
    return in.CheckBoxCtrl ? in.SpinEditNum : -1;
}

template <class T>
TControlSettings &OwnerOf(T TControlSettings::*)
{
    return Ctrl;
}

template <class T>
TSnSettings &OwnerOf(T TSnSettings::*)
{
    return Sn;
}

template <auto Field>
int64_t Get()
{
    return OwnerOf(Field).*Field;
}

template <auto Field>
void Set(int64_t v)
{
    auto &field = OwnerOf(Field).*Field;
    field = static_cast<std::remove_reference_t<decltype(field)>>(v);
}

// Only the low byte of the count control is the switch; the other three keep their values.
int64_t CountSwitch()
{
    return Ctrl.CountControl & 0xFF;
}

void SetCountSwitch(int64_t v)
{
    Ctrl.CountControl =
        static_cast<int32_t>((static_cast<uint32_t>(Ctrl.CountControl) & 0xFFFFFF00u) | (static_cast<uint32_t>(v) & 0xFFu));
}

bool BdmFamily() { return IsS08Range(CurChip.ChipFamily); }
bool KinetisFamily() { return IsKinetisRange(CurChip.ChipFamily); }

// Clock codes of the clock list's items, in item order; 127 stands for any other choice.
constexpr uint8_t ClockCodes[] = {0, 1, 3, 7, 15, 31};
constexpr uint8_t OtherClock = 127;
// Codes of the switches kept as a byte: off, on.
constexpr uint8_t AutoDetectCodes[] = {0, 15};
constexpr uint8_t CountSwitchCodes[] = {0, 15};
constexpr uint8_t ScanModeCodes[] = {0, 83};

using S = TControlSettings;
using N = TSnSettings;
using I = TControlInputs;
using G = TOptionGroup;
using K = TOptionKind;

constexpr TOptionControl Rows[] = {
    {.Control = "ChkBoxSNDP", .Group = G::ProjectFlags, .Kind = K::Bit, .Input = Ticked<&I::ChkBoxSNDP>,
     .Get = Get<&S::ProjectFlags>, .Set = Set<&S::ProjectFlags>, .Restored = true, .Bit = PrjFlag::SnDecimal},
    {.Control = "ChkBoxPCSN", .Group = G::ProjectFlags, .Kind = K::Bit, .Input = Ticked<&I::ChkBoxPCSN>,
     .Get = Get<&S::ProjectFlags>, .Set = Set<&S::ProjectFlags>, .Restored = true, .Bit = PrjFlag::OnlineSn},

    // Times in units of 30 ms and 10 ms.
    {.Control = "SpinEditIn", .Group = G::Timing, .Kind = K::Scaled, .Input = ValueOf<&I::SpinEditIn>,
     .Get = Get<&S::InTime>, .Set = Set<&S::InTime>, .Restored = true, .Divisor = 30},
    {.Control = "SpinEditOut", .Group = G::Timing, .Kind = K::Scaled, .Input = ValueOf<&I::SpinEditOut>,
     .Get = Get<&S::OffTime>, .Set = Set<&S::OffTime>, .Restored = true, .Divisor = 30},
    {.Control = "SpinEditPwr", .Group = G::Timing, .Kind = K::Scaled, .Input = ValueOf<&I::SpinEditPwr>,
     .Get = Get<&S::PowerStable>, .Set = Set<&S::PowerStable>, .Restored = true, .Divisor = 10},
    {.Control = "ComBoxSpdCLK", .Group = G::Timing, .Kind = K::Code, .Input = ValueOf<&I::ComBoxSpdCLK>,
     .Get = Get<&S::ClockCode>, .Set = Set<&S::ClockCode>, .Restored = true, .Codes = ClockCodes,
     .OtherCode = OtherClock, .OtherItem = -1},
    {.Control = "CheckBoxAut", .Group = G::Timing, .Kind = K::Code, .Input = Ticked<&I::CheckBoxAut>,
     .Get = Get<&S::AutoDetect>, .Set = Set<&S::AutoDetect>, .Restored = true, .Codes = AutoDetectCodes,
     .OtherItem = 1},

    {.Control = "RadioGpVolt", .Group = G::OptFlags1, .Kind = K::Bit, .Input = FiveVolt, .Get = Get<&S::OptFlags1>,
     .Set = Set<&S::OptFlags1>, .Restored = true, .Bit = Opt1::Volt5V},
    {.Control = "ChkBoxMute", .Group = G::OptFlags1, .Kind = K::Bit, .Input = Ticked<&I::ChkBoxMute>,
     .Get = Get<&S::OptFlags1>, .Set = Set<&S::OptFlags1>, .Restored = true, .Bit = Opt1::MuteBuzzer},
    {.Control = "ChkBoxEnEep", .Group = G::OptFlags1, .Kind = K::Bit, .Input = Ticked<&I::ChkBoxEnEep>,
     .Get = Get<&S::OptFlags1>, .Set = Set<&S::OptFlags1>, .Restored = true, .Bit = Opt1::ProgEep},
    {.Control = "SNOrderChk", .Group = G::OptFlags1, .Kind = K::Bit, .Input = Ticked<&I::SNOrderChk>,
     .Get = Get<&S::OptFlags1>, .Set = Set<&S::OptFlags1>, .Restored = false, .Bit = Opt1::SnBigEndian},
    {.Control = "ChkBoxFlshDrv", .Group = G::OptFlags2, .Kind = K::Bit, .Input = Ticked<&I::ChkBoxFlshDrv>,
     .Get = Get<&S::OptFlags2>, .Set = Set<&S::OptFlags2>, .Restored = true, .Bit = Opt2::FlashLoader},
    {.Control = "ChkPCFxProt", .Group = G::OptFlags2, .Kind = K::Bit, .Input = Ticked<&I::ChkPCFxProt>,
     .Get = Get<&S::OptFlags2>, .Set = Set<&S::OptFlags2>, .Restored = true, .Bit = Opt2::ProtectPcf},
    {.Control = "ChkBoxShutPow", .Group = G::OptFlags3, .Kind = K::Bit, .Input = Ticked<&I::ChkBoxShutPow>,
     .Get = Get<&S::OptFlags3>, .Set = Set<&S::OptFlags3>, .Restored = true, .Bit = Opt3::KeepSupplyOn,
     .Inverse = true},
    {.Control = "ChkBoxStrChip", .Group = G::OptFlags3, .Kind = K::Bit, .Input = Ticked<&I::ChkBoxStrChip>,
     .Get = Get<&S::OptFlags3>, .Set = Set<&S::OptFlags3>, .Restored = true, .Bit = Opt3::RunChip},
    {.Control = "CheckBoxBLK", .Group = G::OptFlags3, .Kind = K::Bit, .Input = Ticked<&I::CheckBoxBLK>,
     .Get = Get<&S::OptFlags3>, .Set = Set<&S::OptFlags3>, .Restored = false, .Bit = Opt3::AntiPiggyback},
    {.Control = "ChkBoxErsRST", .Group = G::OptFlags3, .Kind = K::Bit, .Input = Ticked<&I::ChkBoxErsRST>,
     .Get = Get<&S::OptFlags3>, .Set = Set<&S::OptFlags3>, .Restored = false, .Bit = Opt3::ReEnterSwd},
    {.Control = "ChkBoxVfyO", .Group = G::OptFlags4, .Kind = K::Bit, .Input = Ticked<&I::ChkBoxVfyO>,
     .Get = Get<&S::OptFlags4>, .Set = Set<&S::OptFlags4>, .Restored = false, .Bit = Opt4::VerifyOnly},
    // The family set-up rewrites OptFlags5 whole; only the Kinetis range has the box.
    {.Control = "ChkBoxErsMD", .Group = G::OptFlags5, .Kind = K::Bit, .Input = Ticked<&I::ChkBoxErsMD>,
     .Get = Get<&S::OptFlags5>, .Set = Set<&S::OptFlags5>, .Restored = false, .Gathered = KinetisFamily,
     .Bit = Opt5::MdmErase},

    {.Control = "SpinEditNum", .Group = G::Count, .Kind = K::Scaled, .Input = MaxCountOf, .Get = Get<&S::MaxCount>,
     .Set = Set<&S::MaxCount>, .Restored = true},
    {.Control = "CheckBoxCtrl", .Group = G::Count, .Kind = K::Code, .Input = Ticked<&I::CheckBoxCtrl>,
     .Get = CountSwitch, .Set = SetCountSwitch, .Restored = true, .Codes = CountSwitchCodes, .OtherItem = 1},

    {.Control = "SpinEditGain", .Group = G::SnSize, .Kind = K::Scaled, .Input = ValueOf<&I::SpinEditGain>,
     .Get = Get<&N::SnGain>, .Set = Set<&N::SnGain>, .Restored = true},
    {.Control = "SpinEditSNL", .Group = G::SnSize, .Kind = K::Scaled, .Input = ValueOf<&I::SpinEditSNL>,
     .Get = Get<&N::SnLength>, .Set = Set<&N::SnLength>, .Restored = true},

    // A customer-defined number lies in the EEPROM area.
    {.Control = "ChkBoxSNEE", .Group = G::SnBoxes, .Kind = K::Bit, .Input = Ticked<&I::ChkBoxSNEE>,
     .Get = Get<&N::SnFlags>, .Set = Set<&N::SnFlags>, .Restored = true, .Bit = SnFlag::InEepArea},
    {.Control = "ChkBoCuSN", .Group = G::SnBoxes, .Kind = K::Bit, .Input = Ticked<&I::ChkBoCuSN>,
     .Get = Get<&N::SnFlags>, .Set = Set<&N::SnFlags>, .Restored = true, .Bit = SnFlag::CustomerDefined,
     .TickedAlso = SnFlag::InEepArea},
    {.Control = "ChkBoxStrSN", .Group = G::SnDigits, .Kind = K::Bit, .Input = Ticked<&I::ChkBoxStrSN>,
     .Get = Get<&N::SnFlags>, .Set = Set<&N::SnFlags>, .Restored = false, .Bit = SnFlag::AsciiDigits},

    // The sync time shows in units of 10 (its setting counts single units).
    {.Control = "SpinEditSync", .Group = G::S08, .Kind = K::Scaled, .Input = ValueOf<&I::SpinEditSync>,
     .Get = Get<&S::SyncTime>, .Set = Set<&S::SyncTime>, .Restored = false, .Gathered = BdmFamily, .Multiplier = 10},
    {.Control = "SpinEditMKV", .Group = G::S08, .Kind = K::Scaled, .Input = ValueOf<&I::SpinEditMKV>,
     .Get = Get<&S::FdivValue>, .Set = Set<&S::FdivValue>, .Restored = true, .Gathered = BdmFamily},

    {.Control = "ChkBoxPSDN", .Group = G::Scan, .Kind = K::Code, .Input = Ticked<&I::ChkBoxPSDN>,
     .Get = Get<&S::ScanMode>, .Set = Set<&S::ScanMode>, .Restored = true, .Codes = ScanModeCodes, .OtherItem = 1},
};

} // namespace

std::span<const TOptionControl> OptionControls()
{
    return Rows;
}

void CollectOptions(const TControlInputs &in, TOptionGroup group)
{
    for (const TOptionControl &row : Rows) {
        if (row.Group != group || (row.Gathered && !row.Gathered()))
            continue;
        const int value = row.Input(in);
        switch (row.Kind) {
        case TOptionKind::Bit: {
            uint8_t flags = static_cast<uint8_t>(row.Get());
            SetOptionBits(flags, row.Bit, (value != 0) != row.Inverse);
            if (value != 0)
                flags |= row.TickedAlso;
            row.Set(flags);
            break;
        }
        case TOptionKind::Scaled:
            row.Set(int64_t{value} / row.Divisor * row.Multiplier);
            break;
        case TOptionKind::Code:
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
        return static_cast<int>(setting * row.Divisor / row.Multiplier);
    case TOptionKind::Code:
        for (size_t i = 0; i < row.Codes.size(); ++i)
            if (row.Codes[i] == setting)
                return static_cast<int>(i);
        return row.OtherItem;
    }
    return 0;
}
