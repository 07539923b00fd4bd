#include "protocol/option_controls.h"

#include "state/option_bits.h"

namespace {

template <bool TControlInputs::*Box>
bool Ticked(const TControlInputs &in)
{
    return in.*Box;
}

// The voltage group's first item is "3.3V"; any other choice is "5.0V".
bool FiveVolt(const TControlInputs &in)
{
    return in.RadioGpVolt != 0;
}

using S = TControlSettings;
using I = TControlInputs;

constexpr TOptionControlBit Rows[] = {
    {"ChkBoxSNDP", &S::ProjectFlags, PrjFlag::SnDecimal, false, true, Ticked<&I::ChkBoxSNDP>},
    {"ChkBoxPCSN", &S::ProjectFlags, PrjFlag::OnlineSn, false, true, Ticked<&I::ChkBoxPCSN>},
    {"RadioGpVolt", &S::OptFlags1, Opt1::Volt5V, false, true, FiveVolt},
    {"ChkBoxMute", &S::OptFlags1, Opt1::MuteBuzzer, false, true, Ticked<&I::ChkBoxMute>},
    {"ChkBoxEnEep", &S::OptFlags1, Opt1::ProgEep, false, true, Ticked<&I::ChkBoxEnEep>},
    {"SNOrderChk", &S::OptFlags1, Opt1::SnBigEndian, false, false, Ticked<&I::SNOrderChk>},
    {"ChkBoxFlshDrv", &S::OptFlags2, Opt2::FlashLoader, false, true, Ticked<&I::ChkBoxFlshDrv>},
    {"ChkPCFxProt", &S::OptFlags2, Opt2::ProtectPcf, false, true, Ticked<&I::ChkPCFxProt>},
    {"ChkBoxShutPow", &S::OptFlags3, Opt3::KeepSupplyOn, true, true, Ticked<&I::ChkBoxShutPow>},
    {"ChkBoxStrChip", &S::OptFlags3, Opt3::RunChip, false, true, Ticked<&I::ChkBoxStrChip>},
    {"CheckBoxBLK", &S::OptFlags3, Opt3::AntiPiggyback, false, false, Ticked<&I::CheckBoxBLK>},
    {"ChkBoxErsRST", &S::OptFlags3, Opt3::ReEnterSwd, false, false, Ticked<&I::ChkBoxErsRST>},
    {"ChkBoxVfyO", &S::OptFlags4, Opt4::VerifyOnly, false, false, Ticked<&I::ChkBoxVfyO>},
    {"ChkBoxErsMD", &S::OptFlags5, Opt5::MdmErase, false, false, Ticked<&I::ChkBoxErsMD>},
};

} // namespace

std::span<const TOptionControlBit> OptionControlBits()
{
    return Rows;
}

void CollectOptionBits(const TControlInputs &in, uint8_t TControlSettings::*byte)
{
    for (const TOptionControlBit &row : Rows)
        if (row.Byte == byte)
            SetOptionBits(Ctrl.*byte, row.Bit, row.Ticked(in) != row.Inverse);
}
