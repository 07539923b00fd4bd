#include "protocol/operation_commands.h"
#include "chips/chip_catalogue.h"

#include "base/format.h"
#include "chips/family_setup.h"
#include "protocol/command_builders.h"
#include "state/defin_zeq.h"
#include "protocol/job_header.h"
#include "state/log_text.h"
#include "protocol/operation_control.h"
#include "state/option_bits.h"
#include "protocol/option_controls.h"
#include "protocol/protocol_constants.h"
#include "state/random.h"
#include "protocol/reply_dispatch.h"
#include "protocol/serial_ledger.h"
#include "state/ui_sink.h"

#include <cstdint>
#include <string>

namespace {

// A serial number as the S/N fields show it: the decimal display writes it unsigned, so a
// decimal text may run up to 4294967295; anything wider than 32 bits is refused.
int32_t SnNumber(const std::string &text)
{
    const int64_t v = tebrin::StrToInt64(text);
    if (v < INT32_MIN || v > int64_t{UINT32_MAX})
        throw tebrin::EConvertError("'" + text + "' is not a valid integer value");
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

} // namespace

void CollectControlSettings(const TControlInputs &in)
{
    CollectOptions(in, TOptionGroup::Timing);

    // OptFlags1 is rebuilt whole; of OptFlags2 and OptFlags3 only the controls' bits change.
    Ctrl.OptFlags1 = 0;
    CollectOptions(in, TOptionGroup::OptFlags1);
    Ctrl.EepEnabled = in["ChkBoxEnEep"] ? 1 : 0;
    CollectOptions(in, TOptionGroup::OptFlags2);
    Ctrl.PcfProtect = IsPcfFamily(CurChip.ChipFamily) && in["ChkPCFxProt"] ? 1 : 0;
    CollectOptions(in, TOptionGroup::OptFlags3);
    Ctrl.OptFlags4 = 0;

    SetFamilyOptions(TFamilyOptionControls{in["ChkBoxFlshDrv"] != 0, in["ChkPCFxProt"] != 0, in["ChkBoxSNEE"] != 0});

    // The family set-up may have rewritten OptFlags5 and OptFlags2 whole.
    CollectOptions(in, TOptionGroup::OptFlags5);
    SetOptionBits(Ctrl.OptFlags2, Opt2::FlashLoader, in["ChkBoxFlshDrv"]);
    if (CurChip.ChipName.compare(0, 5, "FS32K") == 0)
        SetOptionBits(Ctrl.OptFlags2, Opt2::FlashLoader, false);

    CollectOptions(in, TOptionGroup::Count);
    CollectOptions(in, TOptionGroup::SnSize);

    if (in["CheckBoxSN"]) {
        CollectOptions(in, TOptionGroup::SnBoxes);
        Sn.SnValue = SnNumber(in.Text("SNEdit"));
        Sn.SnAddress = tebrin::StrToUInt(in.Text("AddrEdit"));
        Sn.SnHighWord = SnNumber(in.Text("EditSNHW"));
        CollectOptions(in, TOptionGroup::SnDigits);
        // Where the address lies decides, whatever the boxes said.
        SetOptionBits(Sn.SnFlags, SnFlag::InEepArea,
                      CurChip.EepStart <= Sn.SnAddress && Sn.SnAddress < CurChip.EepEnd);
        AddLogLine("Serial No function is used : ");
        AddLogLine(Format("SN Address is 0x%0.6x,Current SN is 0x%0.8x.", Sn.SnAddress,
                          static_cast<uint32_t>(Sn.SnValue)));
    } else {
        Sn.SnFlags = 0;
        Sn.SnValue = 0;
        Sn.SnAddress = 0xFFFFFFFF;
        Sn.SnHighWord = static_cast<int32_t>(0xFFFFFFFF);
        AddLogLine("Serial No function is not used!");
    }

    CollectOptions(in, TOptionGroup::S08);
    CollectOptions(in, TOptionGroup::OptFlags4);
    CollectOptions(in, TOptionGroup::Scan);

    Ui().MemoAppend(Format("> Control Setting(Hex): %0.2x,%0.2x,%0.2x,%0.2x,  ", CurChip.ChipFamily,
                           CurChip.ChipType, CurChip.NvOptOffset, CurChip.NvParamC) +
                    Format("%0.2x,%0.2x,%0.2x,%0.2x,  ", Ctrl.OptFlags1, Ctrl.OptFlags2, Ctrl.OptFlags3,
                           Ctrl.OptFlags4) +
                    Format("%0.2x,%0.2x,%0.2x,%0.2x,%0.2x.", Ctrl.FamilyMode, Ctrl.OptFlags5, Ctrl.FdivValue,
                           CurChip.NvParamA, Ctrl.SyncTime));
}

void CollectProjectFlags(const TControlInputs &in)
{
    Ctrl.ProjectFlags = 0;
    CollectOptions(in, TOptionGroup::ProjectFlags);
    SetOptionBits(Ctrl.ProjectFlags, PrjFlag::FprotOption, CurChip.FprotOption);
    SetOptionBits(Ctrl.ProjectFlags, PrjFlag::Lpc55Driver, CurChip.Lpc55DriverFlag);
    SetOptionBits(Ctrl.ProjectFlags, PrjFlag::Lpc80, CurChip.Lpc80Flag);
}

bool ChannelIdle(int ch)
{
    return Channels[ch].Connected && !Channels[ch].Busy;
}

void StartDownload(int ch)
{
    Channels[ch].OpState = osConfigBlock;
    AddLogLine(Format("Programmer %d : Start to download data......", ch + 1));
    StartOperation(500, true, ch);
    SnLedgerBlockSent(ch);
    SendConfigBlock(cmdConfigBlock, static_cast<uint16_t>(Random(65535)), ch);
}

void StartDownloads(uint8_t channels)
{
    // Cleared again also when a start throws, so that no later block counts a stale group.
    struct TGroup {
        explicit TGroup(uint8_t m) { DownloadChannels = m; }
        ~TGroup() { DownloadChannels = 0; }
        TGroup(const TGroup &) = delete;
        TGroup &operator=(const TGroup &) = delete;
    } group(channels);
    // No programmer may start at a number a good chip took, whatever brought the field there
    // (on-line S/N off, a project, the S/N function switched back on): the first number moves
    // on in whole rows, unless the operator typed it, or one below it, after those chips.
    if (Sn.SnFlags != 0 && channels != 0) {
        const uint32_t from = static_cast<uint32_t>(Sn.SnValue);
        SnLedgerFieldRead(from);
        const uint32_t first = SnLedgerFirstPast(from);
        if (first != from) {
            AddLogLine(SnLedgerMovedLine(from, first));
            Sn.SnValue = static_cast<int32_t>(first);
            Ui().ShowSnValue(first);
        }
    }
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch)
        if (channels >> ch & 1u)
            StartDownload(ch);
}

void StartAuto(int ch)
{
    if (!SnLedgerChipMayStart(ch))
        return;
    if (!IsPcfFamily(CurChip.ChipFamily)) {
        AddLogLine(Format("Chip %d : Start Auto-Programming, do chip blank checking......", ch + 1));
        if (CurChip.Lpc55DriverFlag)
            StartErase(ch);
        else
            StartBlankCheck(ch);
    } else {
        AddLogLine(Format("Chip %d : Start Auto-Programming, do Memory Programming......", ch + 1));
        StartProgram(ch);
    }
}
