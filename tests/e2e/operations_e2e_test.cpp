// The main window against simulated programmers on pseudo-terminals: the device search, Auto on
// four channels, single commands beside a busy channel, a non-blank chip, time-outs, a lost port,
// the channel-1 reads and the off-line monitor.
#include "sim/progsim.h"

#include "app/app_windows.h"
#include "shell/application.h"
#include "app/chip_select_form.h"
#include "app/delphi_widgets.h"
#include "app/file_dialogs.h"
#include "app/main_zeq.h"
#include "shell/message_boxes.h"
#include "app/read_address_dialog.h"
#include "base/format.h"
#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "serial/comm.h"
#include "support/file_fixtures.h"
#include "../gui/modal_support.h"
#include "../gui/sim_window_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using progsim::ChannelFaults;

// Drives the main window W against a simulator Sim of several programmers on pseudo-terminals, one
// test slot at a time between init and cleanup. Each slot starts the simulator and the window,
// acts through W's buttons or handlers directly, then checks the log line counts, the shared
// Channels and CurChip state, the channel gauges and the packets each simulated port received.
// Window channels (ch) and simulator ports (j) need not match, so SimOf and ChannelOf map between
// them, and ChannelOf gives -1 for a port the window never listed.
class OperationsE2eTest : public QObject, private TSimWindowTest {
    Q_OBJECT

private:
    void ChoosePart(int series, int index) { QVERIFY(ChoosePartInWindow(*W, series, index)); }

    // Reaches the gauge model of window channel ch through Ui(), so colour and progress can be
    // checked without the widget.
    TGaugeModel &Gauge(int ch) const { return *Ui().ChannelGauges(ch); }

    // Counts the packets simulated port j received with the given code; a subCode of -1 matches
    // any, otherwise only packets whose param has that low byte, so Packets(j, 0x93, 5) counts
    // 0x93 requests with sub-code 5.
    int Packets(int j, uint8_t code, int subCode = -1) const
    {
        int n = 0;
        for (const auto &p : Sim->Packets(j))
            n += p.code == code && (subCode < 0 || (p.param & 0xFF) == subCode) ? 1 : 0;
        return n;
    }

private slots:
    // Each slot starts from a freshly prepared window and simulator state and ends with Release,
    // so no channel or counter carries over.
    void init() { QVERIFY(Prepare()); }
    void cleanup() { Release(); }

    void searchFindsFourAndLeavesOtherPortsClosed()
    {
        // Five simulated ports, of which the test below expects the search to list only four.
        StartSim(5, 4);
        StartWindow(4);
        // Waits up to 10 s for all four search answers; the search runs from the window's timers,
        // not from this call.
        QTRY_COMPARE_WITH_TIMEOUT(Lines("Find Device : Tebrin200Zeq!"), 4, 10000);
        for (int ch = 0; ch < 4; ++ch) {
            QCOMPARE(Channels[ch].Connected, uint8_t{1});
            QCOMPARE(Channels[ch].OpState, uint8_t{240});
            QVERIFY(Gauge(ch).Enabled());
            QCOMPARE(LinesWith(Format("Checking Device %d In ", ch + 1)), 1);
            QVERIFY(LinesWith(Format("C%d: Find Device : Tebrin200Zeq!", ch + 1)) == 1);
        }
        QCOMPARE(W->ComboBoxCOM->count(), 4);
        QCOMPARE(W->InfoPanel->text(), QString("Tebrin200Zeq"));
        // The fifth port is no virtual COM port: never listed, opened or asked.
        QCOMPARE(ChannelOf(4), -1);
        QCOMPARE(Sim->PacketCount(4), size_t{0});
        for (int j = 0; j < 4; ++j)
            QCOMPARE(Packets(j, 0x3D), 1);
        QCOMPARE(LinesWith("Checking Device 5"), 0);
        // Every listed port answered: the wait for the command line is over.
        QTRY_VERIFY_WITH_TIMEOUT(!W->Timer2->isActive(), 5000);
        Shot("main_window_search");

        // "Fresh Device" closes every port and forgets the programmers.
        W->BitBtnFresh->click();
        for (int ch = 0; ch < 4; ++ch) {
            QCOMPARE(Channels[ch].Connected, uint8_t{0});
            QCOMPARE(Channels[ch].ChannelComms->CommHandle(), intptr_t{0});
        }
        // Closing the ports keeps them listed: the combo box still holds four entries.
        QCOMPARE(W->ComboBoxCOM->count(), 4);
    }

    void silentPortKeepsTheCommandLineWaiting()
    {
        StartSim(2, 2);
        ChannelFaults silent;
        silent.silent = true;
        // Port 1 never answers, so only one of the two programmers is found.
        Sim->SetFaults(1, silent);
        StartWindow(1);
        QTest::qWait(300);
        QCOMPARE(int(DevicesFound), 1);
        QCOMPARE(Lines("Find Device : Tebrin200Zeq!"), 1);
        QCOMPARE(LinesWith("No device was found!"), 0);
        QCOMPARE(Channels[ChannelOf(1)].Connected, uint8_t{0});
        // Timer2 keeps running because one listed port has not answered yet, and no "No device"
        // line is written meanwhile.
        QVERIFY(W->Timer2->isActive());
    }

    void autoOnFourChannelsWithAMegabyte()
    {
        StartSim(4, 4);
        StartWindow(4);
        ChoosePart(14, 4); // FS32K146: 1 MB of flash
        QCOMPARE(CurChip.FlashSizeKB, uint16_t{1024});
        // A 1 MB image written as a hex file to the test folder and loaded like a user's file, so
        // FileLoaded turns on.
        const auto image = tebrin::test::KinetisImageBytes(1024 * 1024, 11);
        const std::string path = Path("big.hex").toStdString();
        tebrin::test::WriteText(path, tebrin::test::HexFileText(image));
        W->LoadObjectFile(path);
        QCOMPARE(FileLoaded, uint8_t{1});

        W->AutoSpdBtn->click();
        // Waits up to 60 s for four success lines; each Tot value from 1 to 4 must appear once, so
        // the total counts across channels.
        QTRY_COMPARE_WITH_TIMEOUT(LinesWith("Programming Success! Tot="), 4, 60000);
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(Lines(Format("Programming Success! Tot=%d", n)), 1);
        QCOMPARE(OnlineCounter, 4);
        QCOMPARE(W->StatusPanels[3]->text(), QString("OnLine Counter: 4"));
        for (int ch = 0; ch < 4; ++ch) {
            QCOMPARE(LinesWith(Format("Chip %d : Start Auto-Programming, do chip blank checking......", ch + 1)), 1);
            QCOMPARE(Channels[ch].Busy, uint8_t{0});
            QCOMPARE(Channels[ch].OpState, uint8_t{80});
            QCOMPARE(Gauge(ch).ForeColor(), clBlue);
            QCOMPARE(Gauge(ch).Progress(), Gauge(ch).MaxValue());
        }
        for (int j = 0; j < 4; ++j) {
            // 1 MB in 256 0x95 packets comes to 4096 bytes a packet on average; the flash check
            // below proves the bytes arrived in order.
            QCOMPARE(Packets(j, 0x95), 256);
            const auto flash = Sim->Flash(j);
            QVERIFY(flash.size() >= image.size());
            QVERIFY(std::equal(image.begin(), image.end(), flash.begin()));
        }
        QCOMPARE(LinesWith("Please connect the device first!"), 0);
        Shot("main_window_auto");
    }

    void singleCommandLeavesTheBusyChannelAlone()
    {
        StartSim(4, 4);
        StartWindow(4);
        SmallPart();
        // Channel 2's programmer takes its time over the erase.
        ChannelFaults slow;
        slow.replyDelayMs = 3000;
        slow.progressReports = false;
        // SimOf maps window channel index 1, shown as "C2", to the port its programmer answers on.
        Sim->SetFaults(SimOf(1), slow);
        W->SpdBtnErase->click();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("Chip has been erased!"), 3, 10000);
        // Three channels have finished their erase while channel 2 still waits the 3 s delay.
        QCOMPARE(Channels[1].Busy, uint8_t{1});
        const uint8_t state = Channels[1].OpState;
        const int16_t ticks = Channels[1].TimeoutTicks;
        const int progress = Gauge(1).Progress();

        // A command given while channel 2 is busy must leave its state, tick count and gauge
        // exactly as they were and write no line for it.
        W->SpdBtnBlank->click();
        QCOMPARE(Channels[1].OpState, state);
        QCOMPARE(Channels[1].TimeoutTicks, ticks);
        QCOMPARE(Gauge(1).Progress(), progress);
        QCOMPARE(LinesWith("C2: Do Chip blank checking......"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(Lines("Current Chip is blank!"), 3, 10000);
        // The slow erase ends on its own, and the channel takes the next command.
        QTRY_COMPARE_WITH_TIMEOUT(Lines("C2: Chip has been erased!"), 1, 10000);
        for (int j = 0; j < 4; ++j)
            QCOMPARE(Packets(j, 0x93, 5), ChannelOf(j) == 1 ? 0 : 1);
    }

    void singleCommandsRunToTheirEnd()
    {
        StartSim(2, 2);
        StartWindow(2);
        SmallPart(); // 64 KB of flash and 256 bytes of EEPROM, "Enable Prog. EEP" ticked
        W->ChkPCFxProt->setChecked(false);
        // One command to run, as a pointer to a window handler, and the line each channel ends it
        // with, or nullptr where the command ends without one.
        struct Step {
            void (TProgrammerZeq::*Command)();
            const char *Last; // the line each channel ends with
        };
        const Step steps[] = {
            {&TProgrammerZeq::SpdBtnProgClick, "EEP Data write success!"},
            {&TProgrammerZeq::SpdBtnVerifyClick, "Main Data verify success!"},
            {&TProgrammerZeq::WriteChipEepData1Click, "EEP Data write success!"},
            {&TProgrammerZeq::VerifyChipEEPData1Click, "EEP Data verify success!"},
            {&TProgrammerZeq::ReadChipIDInfo1Click, nullptr},
            {&TProgrammerZeq::ReadChipInfoMemory1Click, nullptr},
            {&TProgrammerZeq::ProtectChip1Click, "Chip Protected data write success!"},
        };
        for (const Step &s : steps) {
            // The two one-request reads end without a line of their own.
            const std::string last = s.Last ? s.Last : "";
            // Taken before the command runs, because a line can repeat: programming and the EEPROM
            // write both end with "EEP Data write success!", so the third step waits for its count
            // to reach 2.
            const int before = s.Last ? Lines("C1: " + last) : 0;
            (W.get()->*s.Command)();
            for (int ch = 0; ch < 2 && s.Last; ++ch)
                QTRY_COMPARE_WITH_TIMEOUT(Lines(Format("C%d: %s", ch + 1, last)), before + 1, 10000);
            // The next step is only started once both channels are free, since a busy channel
            // would refuse it.
            QTRY_VERIFY_WITH_TIMEOUT(!Channels[0].Busy && !Channels[1].Busy, 5000);
            QCOMPARE(Channels[0].OpState, uint8_t{80});
            QCOMPARE(Gauge(0).ForeColor(), clBlue);
            QCOMPARE(Gauge(1).ForeColor(), clBlue);
        }
        QCOMPARE(LinesWith("Chip 1 : Do chip EEP Data Programming......"), 1);
        for (int j = 0; j < 2; ++j) {
            // Each operation sub-code went out exactly once on every port, so no step resent or
            // skipped a request.
            QCOMPARE(Packets(j, 0x93, 85), 1);
            QCOMPARE(Packets(j, 0x93, 86), 1);
            QCOMPARE(Packets(j, 0x93, 83), 1);
            QCOMPARE(Packets(j, 0x93, 53), 1);
            QCOMPARE(Packets(j, 0x93, 51), 1);
            QTRY_COMPARE_WITH_TIMEOUT(Sim->Restarts(j), 1, 5000); // 0x86 after the protection
        }

        // The handler bound to no control: the EEPROM download on channel 1 alone, which a
        // programmer without a downloaded job refuses.
        W->Button1Click();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("C1: Download Data error or No Downloading!"), 1, 10000);
        // Only channel 1's programmer receives the 0x5A download; channel 2 sees neither the
        // request nor a line.
        QCOMPARE(Packets(SimOf(0), 0x5A), 1);
        QCOMPARE(Packets(SimOf(1), 0x5A), 0);
        QCOMPARE(LinesWith("C2: Download"), 0);
        QCOMPARE(LinesWith("Operation Time Out!"), 0);
    }

    void blankCheckOfANonBlankChip()
    {
        StartSim(1, 1);
        ChannelFaults used;
        // The simulated chip reports data, so every blank check on it fails.
        used.blankChip = false;
        Sim->SetFaults(0, used);
        StartWindow(1);
        SmallPart();

        W->SpdBtnBlank->click();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("C1: Chip is not blank!"), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(Channels[0].Busy, uint8_t{0}, 5000);
        QCOMPARE(Gauge(0).ForeColor(), clRed);
        QCOMPARE(LinesWith("Operation error!"), 0);
        // A failed blank check alone sends no 0x93 request with sub-code 3; the Auto below sends
        // exactly one, alongside its erase.
        QCOMPARE(Packets(0, 0x93, 3), 0);

        W->AutoSpdBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("C1: Programming Success! Tot=1"), 1, 20000);
        // Auto blank-checks first, finds the chip not blank, erases it and then programs to
        // success.
        QCOMPARE(Lines("C1: Chip is not blank!"), 2);
        QCOMPARE(Lines("C1: Chip has been erased!"), 1);
        QCOMPARE(Packets(0, 0x93, 3), 1);
        QCOMPARE(Gauge(0).ForeColor(), clBlue);
    }

    void timeOutThenTheNextCommand()
    {
        StartSim(1, 1);
        StartWindow(1);
        SmallPart();
        ChannelFaults silent;
        silent.silent = true;
        Sim->SetFaults(0, silent);

        W->ReadChipIDInfo1Click(); // 200 ticks
        // The silent programmer lets the tick count run out; the channel is freed, its gauge turns
        // red and is filled to the end.
        QTRY_COMPARE_WITH_TIMEOUT(Lines("C1: Operation Time Out!"), 1, 20000);
        QCOMPARE(Channels[0].Busy, uint8_t{0});
        QCOMPARE(Channels[0].OpState, uint8_t{80});
        QCOMPARE(Gauge(0).ForeColor(), clRed);
        QCOMPARE(Gauge(0).Progress(), Gauge(0).MaxValue());

        // With the fault cleared the same channel accepts a new command, so the time-out left
        // nothing pending.
        Sim->SetFaults(0, ChannelFaults{});
        W->SpdBtnBlank->click();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("C1: Current Chip is blank!"), 1, 20000);
        QCOMPARE(Gauge(0).ForeColor(), clBlue);
    }

    void lostPortMidOperation()
    {
        StartSim(2, 2);
        StartWindow(2);
        SmallPart();
        const int j = SimOf(0);
        ChannelFaults dies;
        // Counts from the frames already sent, so the port hangs up three frames into the
        // programming started below.
        dies.hangupAfterFrames = Sim->FramesSent(j) + 3;
        Sim->SetFaults(j, dies);

        W->SpdBtnProg->click();
        QTRY_COMPARE_WITH_TIMEOUT(Channels[0].Connected, uint8_t{0}, 10000);
        QCOMPARE(Channels[0].ChannelComms->CommHandle(), intptr_t{0});
        // Said at once, not only by the time-out seconds later.
        QCOMPARE(Lines("C1: the programmer's port was lost (" + Sim->PortName(j) + ")!"), 1);
        // The lost port leaves the list, leaving only channel 2's.
        QCOMPARE(W->ComboBoxCOM->count(), 1);
        // No reply can come on a lost port: its operation ended with the loss, as a failure, and
        // no time-out follows however long the ticks run.
        QCOMPARE(Channels[0].Busy, uint8_t{0});
        QCOMPARE(Gauge(0).ForeColor(), clRed);
        // The part has EEPROM, so programming ends with the EEPROM write.
        QTRY_COMPARE_WITH_TIMEOUT(Lines("C2: EEP Data write success!"), 1, 20000);
        // 1001 ticks by hand are enough for any time-out to have fired had the lost channel stayed
        // busy.
        for (int tick = 0; tick <= 1000; ++tick)
            W->Timer1Timer();
        QCOMPARE(Lines("C1: Operation Time Out!"), 0);
        // A later command leaves the lost channel out.
        W->SpdBtnBlank->click();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("C2: Chip is not blank!"), 1, 10000);
        QCOMPARE(LinesWith("C1: Do Chip blank checking"), 0);
    }

    void readsOnChannelOne()
    {
        StartSim(1, 1);
        StartWindow(1);
        ChoosePart(1, 20);
        const auto chip = tebrin::test::KinetisImageBytes(64 * 1024, 23);
        // The simulated chip is filled with a known 64 KB image before the read, so the read-out
        // can be compared byte for byte.
        Sim->SetChipFlash(0, chip);

        W->SpeedButtonRD->click();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("C1: Data has bee read out!"), 1, 20000);
        // 64 KB in 16 0x9B packets is 4096 bytes a packet on average; the read-out then becomes
        // the loaded image.
        QCOMPARE(Packets(0, 0x9B), 16);
        QVERIFY(std::equal(chip.begin(), chip.end(), FlashImage));
        QCOMPARE(FileLoaded, uint8_t{1});

        // The address dialog is modal, so its answer is queued before the handler that opens it is
        // called: address 0x100, 32 bytes, OK.
        WhenModalShown<TSetAddressForm>(W.get(), [](TSetAddressForm &form) {
            form.EditAddr->setText("0x100");
            form.SpinEditRD->setValue(32);
            form.BitBtnOK->click();
        });
        W->ReadSpecifiedAddress1Click();
        // 32 bytes from 0x100 come out as two rows of 16, at 0x100 and at 0x110, each byte as two
        // lower-case hex digits.
        std::string row = "0x00000100 : ";
        for (int k = 0; k < 16; ++k)
            row += Format("%0.2x ", chip[0x100 + k]);
        QTRY_COMPARE_WITH_TIMEOUT(Lines(row), 1, 10000);
        QCOMPARE(LinesWith("0x00000110 : "), 1);

        W->ReadChipEepData1Click();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("C1: Read Out EEP Data!"), 1, 10000);
        QCOMPARE(Packets(0, 0x9C), 1);
    }

    void offLineMonitorCountsTheProgrammersOwnWork()
    {
        StartSim(2, 2);
        StartWindow(2);
        SmallPart();
        W->SpdBtnDownLoad->click();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("Download Success!"), 2, 20000);
        // Each programmer restarts once after its download.
        QTRY_VERIFY_WITH_TIMEOUT(Sim->Restarts(0) == 1 && Sim->Restarts(1) == 1, 5000);

        ChannelFaults standAlone;
        standAlone.runOnItsOwn = true;
        standAlone.runCount = 2;
        standAlone.runPeriodMs = 200;
        W->OffLineMonitor1Click();
        // The monitor puts every one of the four channel slots into state 255, even with only two
        // programmers connected.
        for (int ch = 0; ch < 4; ++ch)
            QCOMPARE(Channels[ch].OpState, uint8_t{255});
        // The programmers start on their own once the monitor listens.
        Sim->SetFaults(0, standAlone);
        Sim->SetFaults(1, standAlone);
        QTRY_VERIFY_WITH_TIMEOUT(Sim->Restarts(0) == 2 && Sim->Restarts(1) == 2, 5000);
        // Two programmers each running two chips on their own give the total of 4 good and none
        // bad.
        QTRY_COMPARE_WITH_TIMEOUT(LinesWith("Total OK Number is : 4, NG is 0"), 1, 20000);
        QCOMPARE(Lines("C1: OK=2, NG=0."), 1);
        QCOMPARE(Lines("C2: OK=2, NG=0."), 1);
        QCOMPARE(TotalOk, 4);
        QCOMPARE(int(DevicesFound), 2);
    }
};

// Builds the program's own TApplication rather than the one QTEST_MAIN would create, then runs
// every test slot through qExec.
int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    OperationsE2eTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "operations_e2e_test.moc"
