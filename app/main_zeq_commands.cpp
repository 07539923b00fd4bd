// The operator's commands that act on the programmers: Download, Auto, the single steps, the
// reads, the Space/Enter key that starts Auto, and the option gathering before each of them.
#include "app/main_zeq.h"

#include "app/delphi_widgets.h"
#include "shell/message_boxes.h"
#include "app/read_address_dialog.h"
#include "base/format.h"
#include "protocol/command_builders.h"
#include "protocol/lpc55_driver_tables.h"
#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "state/log_text.h"
#include "protocol/operation_commands.h"
#include "protocol/operation_control.h"
#include "protocol/protocol_constants.h"
#include "protocol/reply_dispatch.h"
#include "protocol/serial_ledger.h"
#include "state/ui_sink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include <functional>

namespace {

bool ChipChosen()
{
    if (CurChip.ChipSelected)
        return true;
    MessageDlgBox("Please select the chip type!", mtInformation, mbOK);
    return false;
}

bool FileAndChipReady()
{
    if (!FileLoaded) {
        MessageDlgBox("Please load object file!", mtInformation, mbOK);
        return false;
    }
    return ChipChosen();
}

void EmptyMemoLine()
{
    Ui().MemoAppend("");
}

// The idle connected channels, one bit each; the log says so when there is none.
uint8_t IdleChannels()
{
    uint8_t idle = 0;
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch)
        if (ChannelIdle(ch))
            idle |= static_cast<uint8_t>(1u << ch);
    if (idle == 0)
        AddLogLine("Please connect the device first!");
    return idle;
}

// Runs the set-up and start on every idle connected channel, in channel order; a channel that is
// busy or not connected is left exactly as it is.
void OnIdleChannels(const std::function<void(int)> &start)
{
    const uint8_t idle = IdleChannels();
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch)
        if (idle >> ch & 1u)
            start(ch);
}

// The set-up every single step shares before its starter.
std::function<void(int)> SingleStep(void (*starter)(int))
{
    return [starter](int ch) {
        Channels[ch].RxCount = 0;
        Channels[ch].AutoSeq = 0;
        starter(ch);
    };
}

} // namespace

void TProgrammerZeq::CollectControlSettings()
{
    ::CollectControlSettings(ControlInputs());
}

void TProgrammerZeq::SpdBtnDownLoadClick()
{
    if (!IsSnAddressValid()) {
        MessageDlgBox("Invalid SN Address, Please Confirm!", mtWarning, mbOK);
        return;
    }
    if (!FileAndChipReady() || RefuseWithheldDriver())
        return;
    ReportChipChecksum();
    CollectControlSettings();
    // The channels are gathered first: their S/N set-up counts exactly the ones that get it.
    const uint8_t idle = IdleChannels();
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch) {
        if (idle >> ch & 1u) {
            Channels[ch].RxCount = 0;
            Channels[ch].GaugeRunning = 0;
        }
    }
    StartDownloads(idle);
}

void TProgrammerZeq::AutoSpdBtnClick()
{
    Panel1->setFocus();
    if (!FileAndChipReady() || RefuseWithheldDriver())
        return;
    CollectControlSettings();
    EmptyMemoLine();
    OnIdleChannels([](int ch) {
        Channels[ch].RxCount = 0;
        Channels[ch].AutoSeq = 1;
        StartAuto(ch);
    });
}

namespace {

enum class TNeeds { Chip, FileAndChip };
// Whether the command's packets carry the LPC55xxx flash driver (for such a part).
enum class TDriver { Sent, NotSent };

// The frame the single steps and the chip-information reads share: their checks, an empty memo
// line, the options, then the start on every idle connected channel.
void RunOnIdleChannels(TProgrammerZeq &w, TNeeds needs, const std::function<void(int)> &start,
                       TDriver driver = TDriver::Sent)
{
    if (!(needs == TNeeds::FileAndChip ? FileAndChipReady() : ChipChosen()))
        return;
    if (driver == TDriver::Sent && RefuseWithheldDriver())
        return;
    EmptyMemoLine();
    w.CollectControlSettings();
    OnIdleChannels(start);
}

// Read Chip ID and Read Chip Info Memory: one operation request with a time gauge.
std::function<void(int)> ChipInfoRead(TOpState opState, uint16_t subCode, const char *text)
{
    return [=](int ch) {
        Channels[ch].RxCount = 0;
        Channels[ch].AutoSeq = 0;
        Channels[ch].GaugeRunning = 1;
        Channels[ch].OpState = opState;
        AddLogLine(Format(text, ch + 1));
        StartOperation(200, false, ch);
        SendOpCmd(cmdOperation, subCode, ch);
    };
}

} // namespace

void TProgrammerZeq::SpdBtnBlankClick()
{
    RunOnIdleChannels(*this, TNeeds::Chip, SingleStep(StartBlankCheck));
}

void TProgrammerZeq::SpdBtnEraseClick()
{
    RunOnIdleChannels(*this, TNeeds::Chip, SingleStep(StartErase));
}

void TProgrammerZeq::SpdBtnProgClick()
{
    // A programmed chip takes its programmer's next serial number, as under Auto.
    RunOnIdleChannels(*this, TNeeds::FileAndChip, [](int ch) {
        if (SnLedgerChipMayStart(ch))
            SingleStep(StartProgram)(ch);
    });
}

void TProgrammerZeq::SpdBtnVerifyClick()
{
    RunOnIdleChannels(*this, TNeeds::FileAndChip, SingleStep(StartVerify));
}

void TProgrammerZeq::ProtectChip1Click()
{
    RunOnIdleChannels(*this, TNeeds::Chip, SingleStep(StartProtect));
}

void TProgrammerZeq::WriteChipEepData1Click()
{
    RunOnIdleChannels(*this, TNeeds::FileAndChip, [](int ch) {
        Channels[ch].RxCount = 0;
        Channels[ch].AutoSeq = 0;
        ::AddLogLine(Format("Chip %d : Do chip EEP Data Programming......", ch + 1));
        StartEepWrite(ch);
    }, TDriver::NotSent);
}

void TProgrammerZeq::VerifyChipEEPData1Click()
{
    RunOnIdleChannels(*this, TNeeds::FileAndChip, SingleStep(StartEepVerify));
}

void TProgrammerZeq::ReadChipIDInfo1Click()
{
    RunOnIdleChannels(*this, TNeeds::Chip, ChipInfoRead(osReadId, subReadChipId, "Chip %d : Read Chip ID data......"));
}

void TProgrammerZeq::ReadChipInfoMemory1Click()
{
    RunOnIdleChannels(*this, TNeeds::Chip, ChipInfoRead(osReadInfo, subReadInfo, "Chip %d : Read Chip Info Memory......"));
}

// The three reads below run on channel 1 only and do not look at Busy: they replace whatever
// channel 1 was doing.
void TProgrammerZeq::SpeedButtonRDClick()
{
    if (!ChipChosen() || RefuseWithheldDriver())
        return;
    TChannelState &c = Channels[0];
    if (!c.Connected) {
        AddLogLine("Please connect the device first!");
        return;
    }
    EmptyMemoLine();
    CollectControlSettings();
    AddLogLine("Chip 1 : Read chip all memory......");
    c.GaugeRunning = 0;
    c.AutoSeq = 0;
    c.RxCount = 0;
    c.OpState = osReadMain;
    StartOperation(500, true, 0);
    SendOpCmd(cmdReadMainBlock, 0, 0);
}

void TProgrammerZeq::ReadChipEepData1Click()
{
    if (!ChipChosen() || RefuseWithheldDriver())
        return;
    TChannelState &c = Channels[0];
    if (!c.Connected) {
        AddLogLine("Please connect the device first!");
        return;
    }
    const uint16_t blocks = EepBlockCount();
    c.RxCount = 0;
    c.OpState = osReadEep;
    c.GaugeRunning = 0;
    c.AutoSeq = 0;
    EmptyMemoLine();
    AddLogLine("Chip 1 : Read Chip EEP Data......");
    CollectControlSettings();
    StartOperation(300, false, 0);
    c.BlockCount = blocks;
    if (TGaugeModel *g = Ui().ChannelGauges(0))
        g->SetMaxValue(blocks);
    SendOpCmd(cmdReadEepBlock, 0, 0);
}

void TProgrammerZeq::ReadSpecifiedAddress1Click()
{
    if (SetAddressForm)
        SetAddressForm->exec();
    Channels[0].OpState = osReadAddr;
    AddLogLine("Read Chip Specified Memory......");
    StartOperation(200, false, 0);
    SendReadAddrCmd(cmdOperation, subReadAddr, 0);
}

void TProgrammerZeq::FormKeyPress(QChar &Key)
{
    if (AutoSpdBtn->isEnabled() && (Key == QLatin1Char(' ') || Key == QChar(char16_t(13)))) {
        Panel1->setFocus();
        AutoSpdBtnClick();
    }
}

void TProgrammerZeq::Button1Click()
{
    StartEepDownload(0);
}
