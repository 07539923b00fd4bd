#include "protocol/operation_commands.h"

#include "base/format.h"
#include "chips/family_setup.h"
#include "protocol/command_builders.h"
#include "protocol/defin_zeq.h"
#include "protocol/job_header.h"
#include "protocol/log_text.h"
#include "protocol/operation_control.h"
#include "protocol/random.h"
#include "protocol/reply_dispatch.h"
#include "protocol/serial_ledger.h"
#include "protocol/ui_sink.h"

#include <cstdint>
#include <string>

namespace {

void SetBit(uint8_t &flags, int bit, bool on)
{
    if (on)
        flags = static_cast<uint8_t>(flags | (1u << bit));
    else
        flags = static_cast<uint8_t>(flags & ~(1u << bit));
}

uint8_t ClockCodeOf(int index)
{
    static const uint8_t codes[] = {0, 1, 3, 7, 15, 31};
    return index >= 0 && index < 6 ? codes[index] : 127;
}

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
    Ctrl.PowerStable = static_cast<uint8_t>(in.SpinEditPwr / 10);
    Ctrl.InTime = static_cast<uint8_t>(in.SpinEditIn / 30);
    Ctrl.OffTime = static_cast<uint8_t>(in.SpinEditOut / 30);
    Ctrl.ClockCode = ClockCodeOf(in.ComBoxSpdCLK);
    Ctrl.AutoDetect = in.CheckBoxAut ? 15 : 0;

    Ctrl.OptFlags1 = in.RadioGpVolt != 0 ? 4 : 0;
    if (in.ChkBoxMute)
        Ctrl.OptFlags1 |= 0x80;
    if (in.ChkBoxEnEep)
        Ctrl.OptFlags1 |= 0x08;
    Ctrl.EepEnabled = in.ChkBoxEnEep ? 1 : 0;

    SetBit(Ctrl.OptFlags2, 0, in.ChkPCFxProt);
    SetBit(Ctrl.OptFlags2, 2, in.ChkBoxFlshDrv);
    Ctrl.PcfProtect = CurChip.ChipFamily == 0 && in.ChkPCFxProt ? 1 : 0;
    SetBit(Ctrl.OptFlags1, 6, in.SNOrderChk);

    Ctrl.OptFlags3 &= 0xF4;
    if (!in.ChkBoxShutPow)
        Ctrl.OptFlags3 |= 0x01; // the supply stays on after programming
    if (in.ChkBoxStrChip)
        Ctrl.OptFlags3 |= 0x02;
    SetBit(Ctrl.OptFlags3, 5, in.CheckBoxBLK);
    SetBit(Ctrl.OptFlags3, 3, in.ChkBoxErsRST);
    Ctrl.OptFlags4 = 0;

    SetFamilyOptions(TFamilyOptionControls{in.ChkBoxFlshDrv, in.ChkPCFxProt, in.ChkBoxSNEE});

    if (CurChip.ChipFamily >= 0x80 && CurChip.ChipFamily <= 0xDF)
        SetBit(Ctrl.OptFlags5, 6, in.ChkBoxErsMD);
    SetBit(Ctrl.OptFlags2, 2, in.ChkBoxFlshDrv);
    if (CurChip.ChipName.compare(0, 5, "FS32K") == 0)
        SetBit(Ctrl.OptFlags2, 2, false);

    Ctrl.MaxCount = in.CheckBoxCtrl ? in.SpinEditNum : -1;
    // Only the low byte is the switch; the other three are left as they are.
    Ctrl.CountControl = static_cast<int32_t>((static_cast<uint32_t>(Ctrl.CountControl) & 0xFFFFFF00u) |
                                             (in.CheckBoxCtrl ? 15u : 0u));

    Sn.SnLength = static_cast<uint8_t>(in.SpinEditSNL);
    Sn.SnGain = static_cast<uint16_t>(in.SpinEditGain);

    if (in.CheckBoxSN) {
        SetBit(Sn.SnFlags, 5, in.ChkBoxSNEE);
        if (in.ChkBoCuSN)
            Sn.SnFlags |= 0x60;
        else
            SetBit(Sn.SnFlags, 6, false);
        Sn.SnValue = SnNumber(in.SNEdit);
        SnLedgerFieldRead(static_cast<uint32_t>(Sn.SnValue));
        Sn.SnAddress = tebrin::StrToUInt(in.AddrEdit);
        Sn.SnHighWord = SnNumber(in.EditSNHW);
        if (in.ChkBoxStrSN)
            Sn.SnFlags |= 0x90;
        else
            Sn.SnFlags &= 0x6F;
        // Where the address lies decides, whatever the boxes said.
        SetBit(Sn.SnFlags, 5, CurChip.EepStart <= Sn.SnAddress && Sn.SnAddress < CurChip.EepEnd);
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

    if (CurChip.ChipFamily >= 0xE0)
        Ctrl.SyncTime = static_cast<uint16_t>(in.SpinEditSync * 10);
    SetBit(Ctrl.OptFlags4, 7, in.ChkBoxVfyO);
    if (CurChip.ChipFamily >= 0xE0)
        Ctrl.FdivValue = static_cast<uint8_t>(in.SpinEditMKV);
    Ctrl.ScanMode = in.ChkBoxPSDN ? 83 : 0;

    Ui().MemoAppend(Format("> Control Setting(Hex): %0.2x,%0.2x,%0.2x,%0.2x,  ", CurChip.ChipFamily,
                           CurChip.ChipType, CurChip.NvOptOffset, CurChip.NvParamC) +
                    Format("%0.2x,%0.2x,%0.2x,%0.2x,  ", Ctrl.OptFlags1, Ctrl.OptFlags2, Ctrl.OptFlags3,
                           Ctrl.OptFlags4) +
                    Format("%0.2x,%0.2x,%0.2x,%0.2x,%0.2x.", Ctrl.FamilyMode, Ctrl.OptFlags5, Ctrl.FdivValue,
                           CurChip.NvParamA, Ctrl.SyncTime));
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
    // The block below hands the programmers their S/N set-up: count good chips afresh from it.
    SnLedgerDownload();
    SendConfigBlock(0x53, static_cast<uint16_t>(Random(65535)), ch);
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
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch)
        if (channels >> ch & 1u)
            StartDownload(ch);
}

void StartAuto(int ch)
{
    if (CurChip.ChipFamily != 0) {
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
