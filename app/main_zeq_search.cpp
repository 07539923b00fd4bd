// Device search and refresh, the off-line monitor, the 10 ms timer (gauges, time-outs, the end
// of an unattended run) and the 100 ms timer (the command-line download once the search is done).
#include "app/main_zeq.h"

#include "app/delphi_widgets.h"
#include "app/message_boxes.h"
#include "app/port_discovery.h"
#include "base/format.h"
#include "base/regular_file.h"
#include "platform/serial_port_calls.h"
#include "protocol/command_builders.h"
#include "protocol/defin_zeq.h"
#include "protocol/gauge_model.h"
#include "protocol/log_text.h"
#include "protocol/operation_commands.h"
#include "protocol/operation_control.h"
#include "protocol/reply_dispatch.h"
#include "serial/comm.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <unistd.h>

namespace {

constexpr uint8_t IdentifyCmd = 0x3D;
constexpr uint8_t RestartCmd = 0x8A;
// Ports the search and the monitor take from the list: one per channel.
constexpr int MaxSearchedPorts = tebrin::ChannelCount;
// How long the end of an unattended run waits for the last restart commands to leave.
constexpr int64_t CloseWaitMs = 1000;
// Time the ports stay open after the send queues ran empty, for the last bytes to leave.
constexpr int64_t SettleAfterSendMs = 50;

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ResetGauge(int ch)
{
    if (TGaugeModel *g = Channels[ch].ChannelGauges) {
        g->SetEnabled(false);
        g->SetProgress(0);
        g->SetForeColor(clBlue);
    }
}

void ClosePort(int ch)
{
    TComm *c = Channels[ch].ChannelComms;
    if (c && c->CommHandle() != 0)
        c->CloseCommPort();
}

// "ResDW.Txt" is replaced whole: a temporary file in the same folder, renamed over the name.
// The rename replaces whatever stands at the name (a symbolic link included) without following
// it, and a crash or a full disk leaves at worst the temporary file behind.
bool WriteCompletionFile(const QString &path)
{
    QTemporaryFile tmp(QFileInfo(path).absolutePath() + QStringLiteral("/ResDW.XXXXXX"));
    tmp.setAutoRemove(true);
    if (!tmp.open())
        return false;
    const QByteArray line("Download Success\r\n");
    if (tmp.write(line) != line.size() || !tmp.flush() || ::fsync(tmp.handle()) != 0)
        return false;
    // Readable like any file the program writes, not only by its owner.
    tmp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::ReadOther);
    const QByteArray from = QFile::encodeName(tmp.fileName());
    const QByteArray to = QFile::encodeName(path);
    tmp.close();
    if (std::rename(from.constData(), to.constData()) != 0)
        return false;
    tmp.setAutoRemove(false);
    return true;
}

} // namespace

void TProgrammerZeq::BitBtnFreshClick()
{
    ComboBoxCOM->clear();
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch) {
        ClosePort(ch);
        Channels[ch].Connected = 0;
        Channels[ch].Busy = 0;
    }
    FindVcpPorts(ComboBoxCOM);
}

void TProgrammerZeq::BitBtnFindCOMClick()
{
    DevicesFound = 0;
    ComboBoxCOM->clear();
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch) {
        Channels[ch].RxCount = 0;
        Channels[ch].Busy = 0;
        ResetGauge(ch);
        ClosePort(ch);
    }
    FindVcpPorts(ComboBoxCOM);

    const int ports = std::min(ComboBoxCOM->count(), MaxSearchedPorts);
    for (int ch = 0; ch < ports; ++ch) {
        Channels[ch].Connected = 0;
        InfoPanel->setText(QStringLiteral("Searching Devices............"));
        const std::string name = ComboBoxCOM->itemText(ch).toStdString();
        AddLogLine(Format("Checking Device %d In %s............", ch + 1, name));
        TComm *c = Channels[ch].ChannelComms;
        c->SetCommName(name);
        c->OpenCommPort(); // a port that fails raises; later ports are not tried
        // The programmer needs a moment after its port opens; the answer is queued meanwhile.
        QThread::msleep(50);
        if (c->CommHandle() != 0)
            SendShortCmd(IdentifyCmd, 0, ch);
    }
}

void TProgrammerZeq::OffLineMonitor1Click()
{
    ComboBoxCOM->clear();
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch) {
        Channels[ch].RxCount = 0;
        Channels[ch].OpState = osOffLine;
        ResetGauge(ch);
        ClosePort(ch);
    }
    FindVcpPorts(ComboBoxCOM);

    const int ports = std::min(ComboBoxCOM->count(), MaxSearchedPorts);
    for (int ch = 0; ch < ports; ++ch) {
        Channels[ch].Connected = 1;
        TComm *c = Channels[ch].ChannelComms;
        c->SetCommName(ComboBoxCOM->itemText(ch).toStdString());
        c->OpenCommPort();
    }
    QThread::msleep(100);
    for (int ch = 0; ch < ports; ++ch)
        SendRestCmd(RestartCmd, ch);
}

bool TProgrammerZeq::SendQueuesEmpty() const
{
    for (const TComm *c : {SPxComm1, SPxComm2, SPxComm3, SPxComm4}) {
        if (c->CommHandle() == 0)
            continue;
        if (!c->SendQueueEmpty || tebrin::port::SerialOutQueue(static_cast<int>(c->CommHandle())) != 0)
            return false;
    }
    return true;
}

void TProgrammerZeq::Timer1Timer()
{
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch) {
        TChannelState &c = Channels[ch];
        if (!c.Busy)
            continue;
        if (c.GaugeRunning && c.ChannelGauges)
            c.ChannelGauges->SetProgress(c.ChannelGauges->Progress() + 1);
        --c.TimeoutTicks;
        // At or below zero: a busy channel can never count past its end and wrap around.
        if (c.TimeoutTicks <= 0) {
            if (c.OpState == osBarcodeWrite)
                TimeoutFlag = 1;
            LogLine("Operation Time Out!", ch);
            FinishOperation(true, ch);
        }
    }

    switch (FUnattendedStage) {
    case UnattendedRunning:
        if (!UnattendedOff || DownloadsDone == 0 || DownloadsDone != DevicesFound)
            return;
        if (!WriteCompletionFile(QString::fromStdString(ProgramDir) + QStringLiteral("ResDW.Txt")))
            AddLogLine("ResDW.Txt could not be written!");
        FUnattendedStage = UnattendedClosing;
        FUnattendedCloseBy = NowMs() + CloseWaitMs;
        [[fallthrough]];
    case UnattendedClosing:
        // The last restart commands must reach the programmers before their ports close. An
        // empty queue only says the bytes left our hands: the adapter (or a pseudo-terminal's
        // buffer) still has to pass them on, so the ports stay open a little longer.
        if (FUnattendedSettleBy == 0 && SendQueuesEmpty()) {
            bool anyOpen = false;
            for (const TComm *c : {SPxComm1, SPxComm2, SPxComm3, SPxComm4})
                anyOpen = anyOpen || c->CommHandle() != 0;
            FUnattendedSettleBy = NowMs() + (anyOpen ? SettleAfterSendMs : 0);
        }
        if ((FUnattendedSettleBy != 0 && NowMs() >= FUnattendedSettleBy) || NowMs() >= FUnattendedCloseBy) {
            FUnattendedStage = UnattendedClosed;
            close();
        }
        return;
    case UnattendedClosed:
        return;
    }
}

void TProgrammerZeq::Timer2Timer()
{
    // At most four ports are searched, so more listed ports can never all answer.
    const int searched = std::min(ComboBoxCOM->count(), MaxSearchedPorts);
    if (DevicesFound < searched)
        return;
    Timer2->stop();
    if (!CommandLineMode)
        return;
    if (tebrin::FileExists(ProjectPath)) {
        // A project that could not be read (its reader has said why) leaves the images and
        // options half-set: downloading them would put a wrong job into the programmers and an
        // unattended run would report it as a success.
        if (!LoadProject(ProjectPath))
            return;
        for (int ch = 0; ch < tebrin::ChannelCount; ++ch) {
            Channels[ch].RxCount = 0;
            if (Channels[ch].Connected)
                StartDownload(ch);
        }
    } else {
        const std::string text = Format("File of %s is not found!", ProjectPath);
        AddLogLine(text);
        ShowMessageBox(text);
    }
}
