// Device search and refresh, the off-line monitor, the 10 ms timer (gauges, time-outs, the end
// of an unattended run) and the 100 ms timer (the command-line download once the search is done).
#include "app/main_zeq.h"

#include "app/delphi_widgets.h"
#include "shell/message_boxes.h"
#include "app/port_discovery.h"
#include "base/format.h"
#include "base/handler_guard.h"
#include "base/regular_file.h"
#include "base/whole_file.h"
#include "data/project_file.h"
#include "platform/serial_port_calls.h"
#include "protocol/command_builders.h"
#include "protocol/lpc55_driver_tables.h"
#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "state/log_text.h"
#include "state/ui_sink.h"
#include "protocol/operation_commands.h"
#include "protocol/operation_control.h"
#include "protocol/protocol_constants.h"
#include "protocol/reply_dispatch.h"
#include "protocol/serial_ledger.h"
#include "serial/comm.h"

#include <QComboBox>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

namespace {

// Ports the search and the monitor take from the list: one per channel.
constexpr int MaxSearchedPorts = tebrin::ChannelCount;
// 100 ms ticks of Timer2 after which a searched port that has not answered is named.
constexpr int IdentifyWaitNoticeTicks = 50;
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
    if (TGaugeModel *g = Ui().ChannelGauges(ch)) {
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

// "ResDW.Txt" is saved whole: it takes its name only once it is on disk, and a link at the name
// is replaced, not followed. On failure line, when given, receives the log line that says so.
bool WriteCompletionFile(const std::string &path, std::string *line = nullptr)
{
    const tebrin::TWholeFileResult saved = tebrin::SaveWholeFile(path, std::string_view("Download Success\r\n"));
    if (!saved.Ok() && line) {
        // The complete file has its name; only a power cut could still take it away.
        *line = saved.Step == tebrin::TWholeFileResult::FolderSync
                   ? "ResDW.Txt is written, but its folder could not be synced! " + saved.Reason
                   : "ResDW.Txt could not be written! " + saved.Reason;
    }
    return saved.Ok();
}

// DownloadsDone counts downloads, not programmers: a download started again from the window
// gives a good programmer a second one, which must not stand in for a programmer that failed. Every
// programmer the search found holds the job only when as many channels have finished a download as
// were found, and no channel still connected has not.
bool EveryFoundProgrammerHoldsTheJob()
{
    int holding = 0;
    for (const TChannelState &c : Channels) {
        if (c.DownloadFinished)
            ++holding;
        else if (c.Connected)
            return false;
    }
    return holding == DevicesFound;
}

} // namespace

// A port left out is said in the log at every search, so the operator sees why a programmer (or
// every one: "No Device Availiable!") is missing; a script reads it once on standard error.
std::vector<std::string> TProgrammerZeq::ListPorts()
{
    const TPortListing listing = FindVcpPorts(ComboBoxCOM, MaxSearchedPorts);
    for (const TLeftOutPort &port : listing.LeftOut) {
        AddLogLine(port.Line);
        if (UnattendedOff && FPortsOnStandardError.insert(port.PortName).second)
            WriteToStandardError(port.Line);
    }
    return listing.ChannelPortsLeftOut;
}

void TProgrammerZeq::BitBtnFreshClick()
{
    ComboBoxCOM->clear();
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch) {
        ClosePort(ch);
        Channels[ch].Connected = 0;
        Channels[ch].Busy = 0;
    }
    ListPorts();
}

void TProgrammerZeq::BitBtnFindCOMClick()
{
    // The channels go out again, perhaps to other programmers, and what each holds goes with it.
    SnLedgerProgrammersMayMove();
    DevicesFound = 0;
    ComboBoxCOM->clear();
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch) {
        Channels[ch].RxCount = 0;
        Channels[ch].Busy = 0;
        ResetGauge(ch);
        ClosePort(ch);
    }
    // The channels go by the ports' names: a port left out that would have had one leaves its
    // programmer without the job, whichever programmers take the channels instead.
    FChannelPortsLeftOut = ListPorts();

    const int ports = std::min(ComboBoxCOM->count(), MaxSearchedPorts);
    for (int ch = 0; ch < ports; ++ch) {
        Channels[ch].Connected = 0;
        InfoPanel->setText(QStringLiteral("Searching Devices............"));
        const std::string name = ComboBoxCOM->itemText(ch).toStdString();
        AddLogLine(Format("Checking Device %d In %s............", ch + 1, name));
        TComm *c = Channels[ch].ChannelComms;
        c->SetCommName(name);
        try {
            c->OpenCommPort();
        } catch (const ECommsError &e) {
            // The failure ends the search here, in the default error box. The ports after it
            // were never opened, and the log must not leave them looking silent.
            tebrin::ReportHandlerError(e.what());
            SayWhereTheSearchEnded(ch, ports);
            return;
        }
        // The programmer needs a moment after its port opens; the answer is queued meanwhile.
        QThread::msleep(50);
        if (c->CommHandle() != 0)
            SendShortCmd(cmdIdentify, 0, ch);
    }
}

void TProgrammerZeq::SayWhereTheSearchEnded(int failedChannel, int ports)
{
    std::string later;
    for (int ch = failedChannel + 1; ch < ports; ++ch)
        later += (later.empty() ? "" : ", ") + ComboBoxCOM->itemText(ch).toStdString();
    const std::string port = ComboBoxCOM->itemText(failedChannel).toStdString();
    const std::string text = later.empty() ? Format("The search ended at port %s!", port)
                                           : Format("The search ended at port %s: %s not searched!", port, later);
    AddLogLine(text);
    if (UnattendedOff)
        WriteToStandardError(text);
}

void TProgrammerZeq::OffLineMonitor1Click()
{
    SnLedgerProgrammersMayMove();
    ComboBoxCOM->clear();
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch) {
        Channels[ch].RxCount = 0;
        Channels[ch].OpState = osOffLine;
        ResetGauge(ch);
        ClosePort(ch);
    }
    ListPorts();

    const int ports = std::min(ComboBoxCOM->count(), MaxSearchedPorts);
    for (int ch = 0; ch < ports; ++ch) {
        Channels[ch].Connected = 1;
        TComm *c = Channels[ch].ChannelComms;
        c->SetCommName(ComboBoxCOM->itemText(ch).toStdString());
        c->OpenCommPort();
    }
    QThread::msleep(100);
    for (int ch = 0; ch < ports; ++ch)
        SendRestCmd(cmdRestart, ch);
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
        if (TGaugeModel *g = Ui().ChannelGauges(ch); c.GaugeRunning && g)
            g->SetProgress(g->Progress() + 1);
        --c.TimeoutTicks;
        // At or below zero: a busy channel can never count past its end and wrap around.
        if (c.TimeoutTicks <= 0) {
            LogFailureLine("Operation Time Out!", ch);
            EndOperationAsFailed(ch);
        }
    }

    switch (FUnattendedStage) {
    case UnattendedRunning:
        if (!UnattendedOff || DownloadsDone == 0 || DownloadsDone != DevicesFound)
            return;
        // The counts leave out a programmer lost on the way and one whose port the search left
        // out, and may count one programmer's download twice: a programmer did not get the job.
        // The run has failed; it waits to be ended, as any other.
        if (PortLostBeforeDownload || !FChannelPortsLeftOut.empty() || !EveryFoundProgrammerHoldsTheJob()) {
            const std::string text = "Not every listed port has taken the download: ResDW.Txt is not written!";
            AddLogLine(text);
            WriteToStandardError(text);
            FUnattendedStage = UnattendedFailed;
            return;
        }
        {
            std::string line;
            tebrin::CallGuarded([this, &line] {
                FCompletionWritten = WriteCompletionFile(ProgramDir + "ResDW.Txt", &line);
            });
            if (!FCompletionWritten) {
                if (line.empty())
                    line = "ResDW.Txt could not be written!";
                AddLogLine(line);
                WriteToStandardError(line);
            }
        }
        FUnattendedStage = UnattendedClosing;
        FUnattendedCloseBy = NowMs() + CloseWaitMs;
        [[fallthrough]];
    case UnattendedClosing:
        // The last restart commands must reach the programmers before their ports close. An
        // empty queue only says the bytes left our hands: the adapter (or a pseudo-terminal's
        // buffer) still has to pass them on, so the ports stay open a little longer.
        if (SendQueuesEmpty()) {
            bool anyOpen = false;
            for (const TComm *c : {SPxComm1, SPxComm2, SPxComm3, SPxComm4})
                anyOpen = anyOpen || c->CommHandle() != 0;
            FUnattendedCloseBy = std::min(FUnattendedCloseBy, NowMs() + (anyOpen ? SettleAfterSendMs : 0));
        }
        if (NowMs() >= FUnattendedCloseBy) {
            FUnattendedStage = UnattendedClosed;
            close();
        }
        return;
    case UnattendedClosed:
    case UnattendedFailed:
        return;
    }
}

void TProgrammerZeq::Timer2Timer()
{
    // At most four ports are searched, so more listed ports can never all answer.
    const int searched = std::min(ComboBoxCOM->count(), MaxSearchedPorts);
    if (DevicesFound < searched) {
        // The command-line download waits for every searched port, as it should; a port that
        // opened but never answered as a programmer would leave the run waiting without a word.
        if (CommandLineMode && ++FIdentifyWaitTicks == IdentifyWaitNoticeTicks) {
            for (int ch = 0; ch < searched; ++ch) {
                // Only a port the search opened can have failed to answer: one whose open failed,
                // and those after it, were never asked (the log says where the search ended).
                const TComm *c = Channels[ch].ChannelComms;
                if (Channels[ch].Connected || !c || c->CommHandle() == 0)
                    continue;
                const std::string text =
                    Format("Port %s has not answered as a programmer within %d s: the download waits for it!",
                           ComboBoxCOM->itemText(ch).toStdString(), IdentifyWaitNoticeTicks / 10);
                AddLogLine(text);
                if (UnattendedOff)
                    WriteToStandardError(text);
            }
        }
        return;
    }
    Timer2->stop();
    if (!CommandLineMode)
        return;
    if (tebrin::FileExists(ProjectPath)) {
        // A project that could not be read (its reader has logged why) leaves the images and
        // options half-set: downloading them would put a wrong job into the programmers and an
        // unattended run would report it as a success. This load decides the run: a script
        // learns its failure here, once, as a missing file's.
        uint8_t read = tebrin::prjOk;
        if (!LoadProject(ProjectPath, &read)) {
            if (UnattendedOff)
                WriteToStandardError(ProjectResultText(read));
            return;
        }
        // The project's part needs a flash driver this build does not have: no programmer gets
        // the job, and a script started without a display learns why from standard error.
        if (RefuseWithheldDriver()) {
            if (UnattendedOff)
                WriteToStandardError(Lpc55DriverWithheldLine);
            return;
        }
        uint8_t connected = 0;
        for (int ch = 0; ch < tebrin::ChannelCount; ++ch) {
            Channels[ch].RxCount = 0;
            if (Channels[ch].Connected)
                connected |= static_cast<uint8_t>(1u << ch);
        }
        // With no programmer (no port listed, or every one lost or refused) nothing starts and the
        // run can never end by itself: a script is told, besides the lines of each port.
        if (connected == 0 && UnattendedOff) {
            const std::string text = "No programmer was found to take the download: ResDW.Txt is not written!";
            AddLogLine(text);
            WriteToStandardError(text);
        }
        StartDownloads(connected);
    } else {
        const std::string text = Format("File of %s is not found!", ProjectPath);
        AddLogLine(text);
        // In an unattended run the box is not shown: its text goes to standard error, once, and
        // the run waits for the script's time-out.
        ShowMessageBox(text);
    }
}
