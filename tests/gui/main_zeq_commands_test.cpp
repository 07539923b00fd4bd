// The operation commands and the timers of the main window without programmers: preconditions
// and their boxes, the channels a command starts on, the Space/Enter key, time-outs, the
// command-line download that waits for the search and the end of an unattended run.
#include "app/app_windows.h"
#include "shell/application.h"
#include "app/delphi_widgets.h"
#include "app/main_zeq.h"
#include "shell/message_boxes.h"
#include "app/read_address_dialog.h"
#include "base/whole_file_calls.h"
#include "data/project_file.h"
#include "protocol/command_builders.h"
#include "protocol/lpc55_driver_tables.h"
#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "protocol/packet_check.h"
#include "serial/comm.h"
#include "support/chip_choice.h"
#include "support/file_fixtures.h"
#include "window_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Frames the channels sent: channel and command code.
std::vector<std::pair<int, uint8_t>> Sent;

} // namespace

class OperationCommandsTest : public QObject, private TWindowTest {
    Q_OBJECT

private:

    QString Path(const QString &name) const { return Dir->path() + QLatin1Char('/') + name; }

    void Start(const std::vector<std::string> &args = {})
    {
        // The tests drive the timers themselves.
        QVERIFY(ShowStartupWindowUnticked(W, args));
        W->ClearInformation1Click();
    }

    // An unattended run's window with channel 1's port open on a new pseudo-terminal (raw, so
    // every byte reaches the peer as sent); the caller closes both ends.
    void StartUnattendedOnPty(int &master, int &slave)
    {
        Start({Path("p.TVK").toStdString(), "OFF"});
        QCOMPARE(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios t{};
        ::tcgetattr(master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master, TCSANOW, &t);
        W->SPxComm1->SetCommName(std::string(::ptsname(master)).substr(5));
        W->SPxComm1->OpenCommPort();
        QVERIFY(W->SPxComm1->CommHandle() != 0);
    }

    // A started window, active, with the keyboard focus in the enabled S/N field.
    void StartActiveWithFocusInSnEdit()
    {
        Start();
        W->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(W.get()));
        W->SNEdit->setEnabled(true);
        W->SNEdit->setFocus();
    }

    int Lines(const std::string &tail) const { return LogLinesEndingWith(*W, tail); }

    void ChipAndFile()
    {
        QVERIFY(tebrin::test::ChoosePart("MKE02Z64VLD4(R)"));   // 64 KB, 256 bytes of EEPROM
        FileLoaded = 1;
    }

    // n programmers found, and each has finished its download.
    static void DownloadsFinished(int n)
    {
        DevicesFound = static_cast<uint8_t>(n);
        DownloadsDone = static_cast<uint8_t>(n);
        for (int ch = 0; ch < n; ++ch)
            Channels[ch].DownloadFinished = 1;
    }

    void ConnectAll()
    {
        for (auto &c : Channels) {
            c.Connected = 1;
            c.Busy = 0;
            c.OpState = osIdle;
        }
    }

    // An unattended run with every download done and 256 KB queued on channel 1 for a
    // pseudo-terminal peer that reads nothing yet; `master` is the peer's end.
    static constexpr size_t QueuedBytes = 8 * 32768;
    void UnattendedEndWithAFullQueue(int &master, int &slave)
    {
        StartUnattendedOnPty(master, slave);
        const std::vector<uint8_t> block(QueuedBytes / 8, 0x55);
        for (int i = 0; i < 8; ++i)
            QVERIFY(W->SPxComm1->SendBlock(block.data(), static_cast<uint16_t>(block.size())));
        DownloadsFinished(1);
    }

private slots:
    void init()
    {
        QVERIFY(PrepareWindow());
        Sent.clear();
        SendFrameHook = [](int ch, const uint8_t *frame, uint16_t len) {
            std::vector<uint8_t> raw(frame, frame + len);
            std::vector<uint8_t> packet(tebrin::ChannelBufSize);
            uint16_t rawLen = len, n = 0;
            const bool ok = SlipDecode(raw.data(), packet.data(), n, rawLen) == 0;
            Sent.push_back({ch, ok && n > 0 ? packet[0] : uint8_t{0}});
            return true;
        };
        // No programmer port: the start-up search lists nothing.
        qputenv("TEBRIN_SERIALCOMM", "\\Device\\Serial9=pts/999");
    }

    void cleanup()
    {
        ReleaseWindow();
        qunsetenv("TEBRIN_SERIALCOMM");
    }

    void preconditionsInOrder()
    {
        Start();
        struct Case {
            void (TProgrammerZeq::*Command)();
            bool File, Chip;
            const char *Box; // nullptr: the checks pass
        };
        const Case cases[] = {
            {&TProgrammerZeq::SpdBtnDownLoadClick, false, false, "Please load object file!"},
            {&TProgrammerZeq::SpdBtnDownLoadClick, true, false, "Please select the chip type!"},
            {&TProgrammerZeq::AutoSpdBtnClick, false, true, "Please load object file!"},
            {&TProgrammerZeq::SpdBtnProgClick, true, false, "Please select the chip type!"},
            {&TProgrammerZeq::SpdBtnVerifyClick, false, true, "Please load object file!"},
            {&TProgrammerZeq::WriteChipEepData1Click, false, false, "Please load object file!"},
            {&TProgrammerZeq::VerifyChipEEPData1Click, true, false, "Please select the chip type!"},
            {&TProgrammerZeq::SpdBtnBlankClick, false, false, "Please select the chip type!"},
            {&TProgrammerZeq::SpdBtnBlankClick, false, true, nullptr},
            {&TProgrammerZeq::SpdBtnEraseClick, false, false, "Please select the chip type!"},
            {&TProgrammerZeq::ProtectChip1Click, false, false, "Please select the chip type!"},
            {&TProgrammerZeq::SpeedButtonRDClick, true, false, "Please select the chip type!"},
            {&TProgrammerZeq::ReadChipEepData1Click, true, false, "Please select the chip type!"},
            {&TProgrammerZeq::ReadChipIDInfo1Click, true, false, "Please select the chip type!"},
            {&TProgrammerZeq::ReadChipInfoMemory1Click, false, true, nullptr},
        };
        for (const Case &c : cases) {
            Boxes.clear();
            W->ClearInformation1Click();
            FileLoaded = c.File;
            CurChip.ChipSelected = c.Chip;
            (W.get()->*c.Command)();
            if (c.Box) {
                QCOMPARE(Boxes.size(), size_t{1});
                QCOMPARE(Boxes[0].Text, std::string(c.Box));
                QCOMPARE(Boxes[0].Type, mtInformation);
                QCOMPARE(Boxes[0].Buttons, unsigned(mbOK));
                QCOMPARE(W->MemoLineCount(), 0);
            } else {
                // No channel connected: the options are gathered and logged all the same.
                QVERIFY(Boxes.empty());
                QCOMPARE(Lines("Serial No function is not used!"), 1);
                QCOMPARE(Lines("Please connect the device first!"), 1);
            }
        }
        QVERIFY(Sent.empty());

        // Download checks the S/N address first, with a warning.
        Boxes.clear();
        FileLoaded = 0;
        CurChip.ChipSelected = 0;
        W->CheckBoxSN->setChecked(true);
        W->AddrEdit->setText("0x7FFFFFF0");
        W->SpdBtnDownLoadClick();
        QCOMPARE(Boxes.size(), size_t{1});
        QCOMPARE(Boxes[0].Text, std::string("Invalid SN Address, Please Confirm!"));
        QCOMPARE(Boxes[0].Type, mtWarning);
        QVERIFY(Sent.empty());
    }

    // Each option control of the window, changed in turn, reaches its own setting.
    void optionControlsReachTheSettings()
    {
        Start();
        ChipAndFile();
        struct Row {
            const char *Name;
            std::function<void()> Set;
            std::function<bool()> Holds;
        };
        const Row rows[] = {
            {"SpinEditPwr", [this] { W->OptionControl<QSpinBox>("SpinEditPwr")->setValue(500); }, [] { return Ctrl.PowerStable == 50; }},
            {"SpinEditIn", [this] { W->SpinEditIn->setValue(1500); }, [] { return Ctrl.InTime == 50; }},
            {"SpinEditOut", [this] { W->SpinEditOut->setValue(300); }, [] { return Ctrl.OffTime == 10; }},
            {"ComBoxSpdCLK", [this] { W->OptionControl<QComboBox>("ComBoxSpdCLK")->setCurrentIndex(3); }, [] { return Ctrl.ClockCode == 7; }},
            {"CheckBoxAut", [this] { W->CheckBoxAut->setChecked(true); }, [] { return Ctrl.AutoDetect == 15; }},
            {"RadioGpVolt", [this] { W->RadioGpVolt->SetItemIndex(1); }, [] { return (Ctrl.OptFlags1 & 0x04) != 0; }},
            {"ChkBoxMute", [this] { W->OptionControl<QCheckBox>("ChkBoxMute")->setChecked(true); }, [] { return (Ctrl.OptFlags1 & 0x80) != 0; }},
            {"ChkBoxEnEep", [this] { W->ChkBoxEnEep->setChecked(true); },
             [] { return Ctrl.EepEnabled == 1 && (Ctrl.OptFlags1 & 0x08) != 0; }},
            {"SNOrderChk", [this] { W->SNOrderChk->setChecked(true); }, [] { return (Ctrl.OptFlags1 & 0x40) != 0; }},
            {"ChkBoxShutPow", [this] { W->OptionControl<QCheckBox>("ChkBoxShutPow")->setChecked(false); }, [] { return (Ctrl.OptFlags3 & 0x01) != 0; }},
            {"ChkBoxStrChip", [this] { W->ChkBoxStrChip->setChecked(true); }, [] { return (Ctrl.OptFlags3 & 0x02) != 0; }},
            {"CheckBoxBLK", [this] { W->CheckBoxBLK->setChecked(true); }, [] { return (Ctrl.OptFlags3 & 0x20) != 0; }},
            {"ChkBoxErsRST", [this] { W->ChkBoxErsRST->setChecked(true); }, [] { return (Ctrl.OptFlags3 & 0x08) != 0; }},
            {"ChkBoxErsMD", [this] { W->ChkBoxErsMD->setChecked(true); }, [] { return (Ctrl.OptFlags5 & 0x40) != 0; }},
            {"ChkBoxFlshDrv", [this] { W->ChkBoxFlshDrv->setChecked(false); }, [] { return (Ctrl.OptFlags2 & 0x04) == 0; }},
            {"CheckBoxCtrl",
             [this] {
                 W->CheckBoxCtrl->setChecked(true);
                 W->SpinEditNum->setValue(1200);
             },
             [] { return Ctrl.MaxCount == 1200 && (Ctrl.CountControl & 0xFF) == 15; }},
            {"SpinEditSNL", [this] { W->SpinEditSNL->setValue(6); }, [] { return Sn.SnLength == 6; }},
            {"SpinEditGain", [this] { W->SpinEditGain->setValue(3); }, [] { return Sn.SnGain == 3; }},
            {"ChkBoxVfyO", [this] { W->ChkBoxVfyO->setChecked(true); }, [] { return Ctrl.OptFlags4 == 0x80; }},
            {"ChkBoxPSDN", [this] { W->ChkBoxPSDN->setChecked(true); }, [] { return Ctrl.ScanMode == 83; }},
            {"CheckBoxSN",
             [this] {
                 W->CheckBoxSN->setChecked(true);
                 W->SNEdit->setText("0x00001234");
                 W->AddrEdit->setText("0x0000FF00");
                 W->EditSNHW->setText("0x00000056");
             },
             [] { return Sn.SnValue == 0x1234 && Sn.SnAddress == 0xFF00 && Sn.SnHighWord == 0x56; }},
        };
        for (const Row &r : rows) {
            r.Set();
            W->CollectControlSettings();
            QVERIFY2(r.Holds(), r.Name);
        }
    }

    void offLineMonitorWithoutPorts()
    {
        Start();
        Channels[2].Connected = 1;
        W->OffLineMonitor1Click();
        for (const auto &c : Channels)
            QCOMPARE(c.OpState, uint8_t{255});
        QCOMPARE(Channels[2].Connected, uint8_t{1}); // only channels that get a port are set
        QCOMPARE(Channels[0].Connected, uint8_t{0});
        QVERIFY(Sent.empty());
        QCOMPARE(W->ComboBoxCOM->currentText(), QString("No Device Availiable!"));
    }

    void commandSkipsTheBusyChannel()
    {
        Start();
        ChipAndFile();
        ConnectAll();
        TChannelState &c2 = Channels[1];
        c2.Busy = 1;
        c2.OpState = osProgram;
        c2.RxCount = 7;
        c2.GaugeRunning = 0;
        c2.AutoSeq = 1;
        c2.TimeoutTicks = 321;
        W->Gauge2->Model.SetMaxValue(64);
        W->Gauge2->Model.SetProgress(12);

        W->ReadChipIDInfo1Click();
        QCOMPARE(Sent, (std::vector<std::pair<int, uint8_t>>{{0, 0x93}, {2, 0x93}, {3, 0x93}}));
        for (int ch : {0, 2, 3}) {
            QCOMPARE(Channels[ch].OpState, uint8_t{35});
            QCOMPARE(Channels[ch].GaugeRunning, uint8_t{1});
            QCOMPARE(Channels[ch].TimeoutTicks, int16_t{200});
            QCOMPARE(Channels[ch].Busy, uint8_t{1});
        }
        QCOMPARE(Lines("Chip 1 : Read Chip ID data......"), 1);
        QCOMPARE(Lines("Chip 2 : Read Chip ID data......"), 0);
        QCOMPARE(Lines("Chip 4 : Read Chip ID data......"), 1);
        QCOMPARE(c2.OpState, uint8_t{22});
        QCOMPARE(c2.RxCount, uint16_t{7});
        QCOMPARE(c2.AutoSeq, uint8_t{1});
        QCOMPARE(c2.TimeoutTicks, int16_t{321});
        QCOMPARE(W->Gauge2->Model.Progress(), 12);
        QCOMPARE(W->Gauge2->Model.MaxValue(), 64);
        QCOMPARE(Lines("Please connect the device first!"), 0);

        // One tick: time gauges step on, a block gauge stays, every busy channel counts down.
        W->Timer1Timer();
        QCOMPARE(W->Gauge1->Model.Progress(), 21);
        QCOMPARE(W->Gauge2->Model.Progress(), 12);
        QCOMPARE(c2.TimeoutTicks, int16_t{320});
        QCOMPARE(Channels[3].TimeoutTicks, int16_t{199});
    }

    void channelOneReadsIgnoreBusy()
    {
        Start();
        ChipAndFile();
        CurChip.EepSize = 0x0800;
        Channels[0].Busy = 1; // the reads replace whatever channel 1 was doing
        Channels[0].OpState = osProgram;

        W->SpeedButtonRDClick();
        QCOMPARE(Lines("Please connect the device first!"), 1);
        QVERIFY(Sent.empty());

        Channels[0].Connected = 1;
        W->SpeedButtonRDClick();
        QCOMPARE(Sent.back(), (std::pair<int, uint8_t>{0, 0x9B}));
        QCOMPARE(Channels[0].OpState, uint8_t{32});
        QCOMPARE(Channels[0].TimeoutTicks, int16_t{500});
        QCOMPARE(W->Gauge1->Model.MaxValue(), 64);
        QCOMPARE(Lines("Chip 1 : Read chip all memory......"), 1);

        W->ReadChipEepData1Click();
        QCOMPARE(Sent.back(), (std::pair<int, uint8_t>{0, 0x9C}));
        QCOMPARE(Channels[0].OpState, uint8_t{53});
        QCOMPARE(Channels[0].TimeoutTicks, int16_t{300});
        QCOMPARE(Channels[0].BlockCount, uint16_t{2});
        QCOMPARE(W->Gauge1->Model.MaxValue(), 2);
        QCOMPARE(Lines("Chip 1 : Read Chip EEP Data......"), 1);
        QCOMPARE(size_t(2), Sent.size());
    }

    // An LPC55xxx part in a build without the flash driver: every command whose packets would
    // carry the driver is refused with one line and sends nothing; the others still run.
    void lpc55CommandsWithoutTheDriverAreRefused()
    {
        if (Lpc55DriverTablesSupplied)
            QSKIP("this build carries the LPC55xxx flash driver");
        Start();
        ChipAndFile();
        QVERIFY(tebrin::test::ChoosePart("LPC5512JBD64"));
        ConnectAll();
        const struct {
            const char *Name;
            void (TProgrammerZeq::*Command)();
        } refused[] = {
            {"Download", &TProgrammerZeq::SpdBtnDownLoadClick},
            {"Auto", &TProgrammerZeq::AutoSpdBtnClick},
            {"Blank", &TProgrammerZeq::SpdBtnBlankClick},
            {"Erase", &TProgrammerZeq::SpdBtnEraseClick},
            {"Program", &TProgrammerZeq::SpdBtnProgClick},
            {"Verify", &TProgrammerZeq::SpdBtnVerifyClick},
            {"Protect", &TProgrammerZeq::ProtectChip1Click},
            {"Verify EEP", &TProgrammerZeq::VerifyChipEEPData1Click},
            {"Read ID", &TProgrammerZeq::ReadChipIDInfo1Click},
            {"Read Info", &TProgrammerZeq::ReadChipInfoMemory1Click},
            {"Read All", &TProgrammerZeq::SpeedButtonRDClick},
            {"Read EEP", &TProgrammerZeq::ReadChipEepData1Click},
        };
        for (const auto &c : refused) {
            W->ClearInformation1Click();
            (W.get()->*c.Command)();
            QVERIFY2(Sent.empty(), c.Name);
            QVERIFY2(W->MemoLineCount() == 1 && Lines(Lpc55DriverWithheldLine) == 1, c.Name);
            for (const auto &ch : Channels)
                QVERIFY2(!ch.Busy, c.Name);
        }
        QVERIFY(Boxes.empty());

        // The Space key starts Auto the same way.
        W->ClearInformation1Click();
        QChar key(u' ');
        W->FormKeyPress(key);
        QVERIFY(Sent.empty());
        QCOMPARE(Lines(Lpc55DriverWithheldLine), 1);

        // Writing EEPROM data carries no driver.
        W->ClearInformation1Click();
        W->WriteChipEepData1Click();
        QCOMPARE(Sent.size(), size_t{4});
        QCOMPARE(Sent[0].second, uint8_t{0x96});
        QCOMPARE(Lines(Lpc55DriverWithheldLine), 0);
    }

    // The unattended download of such a part's project: the line on loading it, the line of the
    // refusal, standard error, and no programmer gets the job.
    void unattendedLpc55DownloadWithoutTheDriverIsRefused()
    {
        if (Lpc55DriverTablesSupplied)
            QSKIP("this build carries the LPC55xxx flash driver");
        QVERIFY(tebrin::test::ChoosePart("LPC5512JBD64"));
        Ctrl.ProjectFlags = 0x20;   // the part's packets carry the LPC55xxx flash driver
        WriteProjectFile(Path("lpc.TVK").toStdString(), 0x16);
        ResetSharedState();
        QVERIFY(ShowStartupWindowUnticked(W, {Path("lpc.TVK").toStdString(), "OFF"}));
        QCOMPARE(CurChip.Lpc55DriverFlag, uint8_t{1});
        QCOMPARE(Lines(Lpc55DriverWithheldLine), 1);
        ConnectAll();
        W->Timer2Timer();
        QCOMPARE(Lines(Lpc55DriverWithheldLine), 3);
        QCOMPARE(Lines("Start to download data......"), 0);
        QVERIFY(Sent.empty());
        for (const auto &c : Channels)
            QCOMPARE(c.Busy, uint8_t{0});
        QVERIFY(Boxes.empty());
    }

    void readSpecifiedAddressWithoutPortTimesOut()
    {
        Start();
        SendFrameHook = nullptr; // the real send: channel 1 has no open port
        bool shown = false;
        QTimer::singleShot(0, [&shown] {
            if (SetAddressForm && SetAddressForm->isVisible()) {
                shown = true;
                SetAddressForm->BitBtnOK->click();
            }
        });
        W->ReadSpecifiedAddress1Click();
        QVERIFY(shown);
        QCOMPARE(Channels[0].OpState, uint8_t{63});
        QCOMPARE(Lines("Read Chip Specified Memory......"), 1);
        QCOMPARE(W->Gauge1->Model.MaxValue(), 200);
        for (int i = 0; i < 199; ++i)
            W->Timer1Timer();
        QCOMPARE(Lines("C1: Operation Time Out!"), 0);
        QCOMPARE(W->Gauge1->Model.Progress(), 20); // this read does not run its gauge
        W->Timer1Timer();
        QCOMPARE(Lines("C1: Operation Time Out!"), 1);
        QCOMPARE(Channels[0].OpState, uint8_t{80});
        QCOMPARE(Channels[0].Busy, uint8_t{0});
        QCOMPARE(W->Gauge1->Model.ForeColor(), clRed);
        QCOMPARE(W->Gauge1->Model.Progress(), 200);
        QCOMPARE(TimeoutFlag, uint8_t{0});
        W->Timer1Timer();
        QCOMPARE(Lines("C1: Operation Time Out!"), 1);
    }

    void timeOutOfTheBarcodeWriteRaisesTheFlag()
    {
        Start();
        Channels[2].Busy = 1;
        Channels[2].OpState = osBarcodeWrite;
        Channels[2].TimeoutTicks = 2;
        Channels[2].GaugeRunning = 0;
        W->Gauge3->Model.SetMaxValue(100);
        W->Gauge3->Model.SetProgress(30);
        W->Timer1Timer();
        QCOMPARE(W->Gauge3->Model.Progress(), 30); // a block gauge stays still
        QCOMPARE(TimeoutFlag, uint8_t{0});
        W->Timer1Timer();
        QCOMPARE(TimeoutFlag, uint8_t{1});
        QCOMPARE(Lines("C3: Operation Time Out!"), 1);
        QCOMPARE(Channels[2].OpState, uint8_t{80});
    }

    void spaceOrEnterStartsAutoFromAnEditField()
    {
        StartActiveWithFocusInSnEdit();
        QTest::keyClick(W->SNEdit, Qt::Key_Space);
        QCOMPARE(Boxes.size(), size_t{1});
        QCOMPARE(Boxes[0].Text, std::string("Please load object file!"));
        QVERIFY(W->Panel1->hasFocus());

        W->OptionControl<QSpinBox>("SpinEditPwr")->setFocus();
        QTest::keyClick(W->OptionControl<QSpinBox>("SpinEditPwr"), Qt::Key_Return);
        QCOMPARE(Boxes.size(), size_t{2});

        W->AutoSpdBtn->setEnabled(false);
        W->SNEdit->setFocus();
        QTest::keyClick(W->SNEdit, Qt::Key_Space);
        QTest::keyClick(W->SNEdit, Qt::Key_A);
        QCOMPARE(Boxes.size(), size_t{2});
    }

    void tabNeverFocusesAToolBarButton()
    {
        StartActiveWithFocusInSnEdit();
        // A focused tool button would take the next Space itself instead of starting Auto.
        const QList<QToolButton *> bar = W->Panel1->findChildren<QToolButton *>();
        QVERIFY(!bar.isEmpty());
        for (int i = 0; i < 150; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            for (QToolButton *b : bar)
                QVERIFY2(!b->hasFocus(), qPrintable(b->objectName()));
        }
    }

    void badNumberEndsTheCommandBeforeAnyChannel()
    {
        Start();
        ChipAndFile();
        ConnectAll();
        W->CheckBoxSN->setChecked(true);
        W->SNEdit->setEnabled(true);
        W->SNEdit->setText("12G4");
        // The command runs from its button, whose binding shows the error in the default box.
        W->SpdBtnBlank->click();
        QTRY_COMPARE_WITH_TIMEOUT(Boxes.size(), size_t{1}, 10000);
        QVERIFY(Boxes[0].IsError);
        QVERIFY2(Boxes[0].Text.find("'12G4' is not a valid integer value") != std::string::npos,
                 Boxes[0].Text.c_str());
        QVERIFY(Sent.empty());
        for (const auto &c : Channels)
            QCOMPARE(c.Busy, uint8_t{0});
    }

    // A folder named as the project is as missing as a name that is not there: the start-up load
    // says nothing beyond its first line, and the search's end gives the one line (standard error
    // has it in place of the box, which an unattended run does not show).
    void commandLineProjectMissing()
    {
        QVERIFY(QDir(Dir->path()).mkdir("folder.TVK"));
        for (const char *name : {"none.TVK", "folder.TVK"}) {
            const std::string missing = Path(name).toStdString();
            Boxes.clear();
            QVERIFY(ShowStartupWindowUnticked(W, {missing, "off"}));
            QCOMPARE(UnattendedOff, uint8_t{1});
            QCOMPARE(CommandLineMode, uint8_t{1});
            // Only the load's first line names the file.
            QCOMPARE(LogLinesContaining(*W, missing), 1);
            QVERIFY2(Boxes.empty(), Boxes.empty() ? "" : Boxes[0].Text.c_str());
            W->Timer2Timer();
            QVERIFY(!W->Timer2->isActive());
            const std::string text = "File of " + missing + " is not found!";
            QCOMPARE(Lines(text), 1);
            QVERIFY2(Boxes.empty(), Boxes.empty() ? "" : Boxes[0].Text.c_str());
            // No download: the run does not end by itself.
            for (int i = 0; i < 5; ++i)
                W->Timer1Timer();
            QVERIFY(W->isVisible());
            QVERIFY(!QFile::exists(Path("ResDW.Txt")));
            W.reset();
        }
    }

    // A project that exists but cannot be read starts no download: the programmers would get
    // whatever the reader left behind, and an unattended run would report it as a success.
    void commandLineProjectDamaged()
    {
        QFile bad(Path("bad.TVK"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(4096, 'x'));
        bad.close();
        Start({Path("bad.TVK").toStdString(), "OFF"});
        ConnectAll();
        W->Timer2Timer();
        QVERIFY(!W->Timer2->isActive());
        QCOMPARE(Lines("Start to download data......"), 0);
        QVERIFY(Sent.empty());
        for (const auto &c : Channels)
            QCOMPARE(c.Busy, uint8_t{0});
        for (int i = 0; i < 5; ++i)
            W->Timer1Timer();
        QVERIFY(W->isVisible());
    }

    void timer2WaitsForTheSearchedPorts()
    {
        Start();
        W->Timer2->start();
        W->ComboBoxCOM->addItems({"p1", "p2", "p3", "p4", "p5"});
        DevicesFound = 3;
        W->Timer2Timer();
        QVERIFY(W->Timer2->isActive());
        // Five listed ports, four searched: four answers are enough.
        DevicesFound = 4;
        W->Timer2Timer();
        QVERIFY(!W->Timer2->isActive());
    }

    // The last restart commands must leave before the ports close: a port whose peer reads
    // nothing keeps the window open until its queue is empty, or for one second at most.
    void unattendedEndWaitsForTheSendQueues()
    {
        int master = -1, slave = -1;
        UnattendedEndWithAFullQueue(master, slave);
        W->Timer1Timer();
        QVERIFY(QFile::exists(Path("ResDW.Txt")));
        QVERIFY(W->isVisible());
        W->Timer1Timer();
        QVERIFY(W->isVisible());

        // The peer takes everything; the window then closes at its next tick.
        size_t got = 0;
        std::vector<uint8_t> buf(65536);
        QElapsedTimer clock;
        clock.start();
        while (got < QueuedBytes && clock.elapsed() < 20000) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t n = ::read(master, buf.data(), buf.size());
                if (n > 0)
                    got += static_cast<size_t>(n);
            }
            QCoreApplication::processEvents();
        }
        QCOMPARE(got, QueuedBytes);
        QTRY_VERIFY_WITH_TIMEOUT((W->Timer1Timer(), !W->isVisible()), 10000);
        ::close(master);
        ::close(slave);

        // A peer that never reads holds the end up for about a second, not for ever.
        W.reset();
        QFile::remove(Path("ResDW.Txt"));
        ResetSharedState();
        UnattendedEndWithAFullQueue(master, slave);
        W->Timer1Timer();
        QVERIFY(W->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT((W->Timer1Timer(), !W->isVisible()), 10000);
        ::close(master);
        ::close(slave);
    }

    // An empty send queue only says the bytes left the program: the ports stay open a moment
    // longer, for the adapter to pass the last restart command on, and close at a later tick.
    void unattendedEndKeepsAnIdlePortOpenAMoment()
    {
        int master = -1, slave = -1;
        StartUnattendedOnPty(master, slave);
        DownloadsFinished(1);
        W->Timer1Timer();
        QVERIFY(QFile::exists(Path("ResDW.Txt")));
        QVERIFY(W->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT((W->Timer1Timer(), !W->isVisible()), 10000);
        ::close(master);
        ::close(slave);
    }

    void unattendedEndWritesTheFileWhole()
    {
        Start({Path("p.TVK").toStdString(), "OFF"});
        // A link at the name is replaced, not followed.
        QFile victim(Path("victim.txt"));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
        victim.close();
        QVERIFY(QFile::link(Path("victim.txt"), Path("ResDW.Txt")));

        DownloadsFinished(2);
        DownloadsDone = 1;
        W->Timer1Timer();
        QVERIFY(W->isVisible());
        DownloadsDone = 3;
        W->Timer1Timer();
        QVERIFY(W->isVisible());
        DownloadsDone = 2;
        W->Timer1Timer();
        QVERIFY(!W->isVisible());

        QFile res(Path("ResDW.Txt"));
        QVERIFY(!QFileInfo(Path("ResDW.Txt")).isSymLink());
        QVERIFY(res.open(QIODevice::ReadOnly));
        QCOMPARE(res.readAll(), QByteArray("Download Success\r\n"));
        QFile v(Path("victim.txt"));
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("keep"));
        QCOMPARE(QDir(Dir->path()).entryList({"ResDW.*", ".ResDW.*"}, QDir::Files | QDir::System | QDir::Hidden).size(), 1);
        QCOMPARE(QDir(Path("Log")).entryList({"NXP_*.log"}, QDir::Files).size(), 0); // memo too short
    }

    // On a full disk the name keeps what stood there, nothing is left behind and the log says why.
    void unattendedEndOnAFullDiskSaysWhyThereIsNoCompletionFile()
    {
        Start({Path("p.TVK").toStdString(), "OFF"});
        tebrin::test::WriteText(Path("ResDW.Txt").toStdString(), "old");
        const auto before = tebrin::test::FolderContents(Dir->path().toStdString());
        DownloadsFinished(1);
        {
            tebrin::test::FileSizeLimit full(8);
            QVERIFY(full.Active());
            W->Timer1Timer();
        }
        QCOMPARE(tebrin::test::FolderContents(Dir->path().toStdString()), before);
        QCOMPARE(Lines("ResDW.Txt could not be written! File too large"), 1);
    }

    // The folder's sync after the rename fails: the complete file has its name, and the line says
    // exactly that, not that it could not be written. The run still counts it as not written.
    void unattendedEndWhoseFolderSyncFailsSaysSo()
    {
        Start({Path("p.TVK").toStdString(), "OFF"});
        DownloadsFinished(1);
        {
            const tebrin::TWholeFileCalls saved = tebrin::WholeFileCalls();
            tebrin::WholeFileCalls().Fsync = tebrin::test::SyncFailingOnFolders;
            W->Timer1Timer();
            tebrin::WholeFileCalls() = saved;
        }
        QFile res(Path("ResDW.Txt"));
        QVERIFY(res.open(QIODevice::ReadOnly));
        QCOMPARE(res.readAll(), QByteArray("Download Success\r\n"));
        QCOMPARE(Lines("ResDW.Txt is written, but its folder could not be synced! Input/output error"), 1);
        QCOMPARE(LogLinesContaining(*W, "could not be written"), 0);
        QTRY_VERIFY_WITH_TIMEOUT((W->Timer1Timer(), !W->isVisible()), 10000);
        QCOMPARE(W->ExitStatus(), 1);
    }

    // An unattended run ends with status 0 only when "ResDW.Txt" was written and the log saved.
    // A failure at its end opens no box: it goes to the log where it can (and standard error),
    // and the window still closes.
    void unattendedEndExitStatus_data()
    {
        QTest::addColumn<QString>("blocker");   // a folder or plain file where a file belongs
        QTest::addColumn<int>("status");
        QTest::newRow("both written") << QString() << 0;
        QTest::newRow("ResDW.Txt is a folder") << QString("ResDW.Txt") << 1;
        QTest::newRow("Log is a plain file") << QString("Log") << 1;
    }

    void unattendedEndExitStatus()
    {
        QFETCH(QString, blocker);
        QFETCH(int, status);
        Start({Path("p.TVK").toStdString(), "OFF"});
        if (blocker == "ResDW.Txt")
            QVERIFY(QDir().mkdir(Path("ResDW.Txt")));
        if (blocker == "Log")
            QVERIFY(BlockLogFolder(Dir->path()));
        for (int i = 0; i < 7; ++i)
            W->AddLogLine("line");
        DownloadsFinished(1);
        QTRY_VERIFY_WITH_TIMEOUT((W->Timer1Timer(), !W->isVisible()), 10000);
        QCOMPARE(W->ExitStatus(), status);
        QVERIFY(Boxes.empty());
        QCOMPARE(LogLinesContaining(*W, "ResDW.Txt could not be written!"), blocker == "ResDW.Txt" ? 1 : 0);
        QCOMPARE(LogLinesContaining(*W, "Cannot create file"), blocker == "Log" ? 1 : 0);
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    OperationCommandsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "main_zeq_commands_test.moc"
