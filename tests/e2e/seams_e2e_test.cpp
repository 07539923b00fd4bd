// Features that meet on one window against simulated programmers: on-line serial numbers over
// an Auto on four channels and the Download after it, no serial number handed out twice over
// downloads and Auto rounds in which a channel fails a chip, and the barcode window's run on
// channel 1 followed by the operator's next Auto.
#include "sim/progsim.h"

#include "app/app_windows.h"
#include "app/barcode_form.h"
#include "app/main_zeq.h"
#include "shell/message_boxes.h"
#include "base/format.h"
#include "protocol/barcode_run.h"
#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "protocol/protocol_constants.h"
#include "serial/comm.h"
#include "support/file_fixtures.h"
#include "../gui/modal_support.h"
#include "../gui/sim_window_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

class SeamsE2eTest : public QObject, private TSimWindowTest {
    Q_OBJECT

private:
    void Start(int n)
    {
        StartSim(n);
        StartWindow(n);
    }

private slots:
    void init() { QVERIFY(Prepare()); }
    void cleanup() { Release(); }

    void onLineSerialNumbersAdvanceOverAutoAndReachTheNextDownload()
    {
        Start(4);
        SmallPart();
        W->CheckBoxSN->setChecked(true);
        W->ChkBoxPCSN->setChecked(true);
        W->SpinEditGain->setValue(3);
        W->AddrEdit->setText("0x00001000");
        W->SNEdit->setText("0x00000010");

        W->AutoSpdBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(LinesWith("Programming Success! Tot="), 4, 60000);
        // Four good chips, each one step of 3.
        QTRY_COMPARE_WITH_TIMEOUT(W->SNEdit->text(), QString("0x0000001C"), 5000);
        for (int ch = 0; ch < 4; ++ch)
            QCOMPARE(Channels[ch].Busy, uint8_t{0});
        Shot("seams_sn_auto");

        W->SpdBtnDownLoadClick();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("Download Success!"), 4, 30000);
        // Every programmer counts from the advanced number, each from its own first number, and
        // steps over the whole group.
        std::vector<uint32_t> firsts;
        for (int ch = 0; ch < 4; ++ch) {
            const auto job = Sim->StoredJob(SimOf(ch));
            QVERIFY(job.valid);
            QCOMPARE(job.snAddress, uint32_t{0x1000});
            QCOMPARE(job.snStep, uint16_t{12});
            firsts.push_back(job.snFirst);
        }
        std::sort(firsts.begin(), firsts.end());
        QCOMPARE(firsts, (std::vector<uint32_t>{0x1C, 0x1F, 0x22, 0x25}));
        // Downloading programs no chip: the number stays.
        QCOMPARE(W->SNEdit->text(), QString("0x0000001C"));
        Shot("seams_sn_download");
    }

    // Each programmer numbers its good chips from the first number of its download, one step of
    // the whole group a chip. A channel that failed a chip falls behind the others; the next
    // download must still start past every number handed out.
    void noSerialNumberTwiceAcrossDownloadsWhenOneChannelFails()
    {
        Start(4);
        SmallPart();
        W->CheckBoxSN->setChecked(true);
        W->ChkBoxPCSN->setChecked(true);
        W->AddrEdit->setText("0x00001000");
        W->SNEdit->setText("0x00000010");
        int good = 0;
        auto download = [&] {
            W->MemoClear();
            W->SpdBtnDownLoadClick();
            QTRY_COMPARE_WITH_TIMEOUT(Lines("Download Success!"), 4, 30000);
        };
        auto autoRound = [&](int goodChips) {
            W->MemoClear();
            W->AutoSpdBtn->click();
            QTRY_COMPARE_WITH_TIMEOUT(LinesWith("Programming Success! Tot=") + LinesWith("Chip checksum error!"), 4,
                                      60000);
            QCOMPARE(LinesWith("Programming Success! Tot="), goodChips);
            good += goodChips;
            QTRY_VERIFY_WITH_TIMEOUT(std::none_of(Channels, Channels + 4, [](const TChannelState &c) { return c.Busy; }),
                                     5000);
        };

        download();
        autoRound(4);
        progsim::ChannelFaults failVerify;   // channel 3's next verify finds a bad chip
        failVerify.errorStatusFor = 52;
        failVerify.errorCommand = cmdOperation;
        failVerify.errorSubCode = subVerify;
        Sim->SetFaults(SimOf(2), failVerify);
        autoRound(3);
        Sim->SetFaults(SimOf(2), progsim::ChannelFaults{});
        // Channel 4 gave its second chip 0x17; the next download starts one row further.
        QCOMPARE(W->SNEdit->text(), QString("0x00000018"));
        download();
        autoRound(4);
        Shot("seams_sn_no_repeat");

        std::vector<uint32_t> all;
        for (int j = 0; j < 4; ++j) {
            const auto numbers = Sim->SerialNumbers(j);
            all.insert(all.end(), numbers.begin(), numbers.end());
        }
        QCOMPARE(int(all.size()), good);
        std::sort(all.begin(), all.end());
        QVERIFY2(std::adjacent_find(all.begin(), all.end()) == all.end(), "a serial number was written twice");
        QCOMPARE(W->SNEdit->text(), QString("0x0000001C"));
    }

    // The simulator dies during an Auto on four channels: every channel's Auto ends as failed with
    // the loss of its port, none times out afterwards, and the list empties; a later Auto asks for
    // a programmer.
    void simulatorLostDuringAuto()
    {
        Start(4);
        SmallPart();
        progsim::ChannelFaults slow;
        slow.replyDelayMs = 20;   // the programming takes a second or so
        for (int j = 0; j < 4; ++j)
            Sim->SetFaults(j, slow);
        W->AutoSpdBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(LinesWith("Starting Data programming"), 4, 20000);
        Sim.reset();   // its pseudo-terminals close: every port hangs up
        QTRY_COMPARE_WITH_TIMEOUT(W->ComboBoxCOM->count(), 0, 10000);
        for (int ch = 0; ch < 4; ++ch) {
            QCOMPARE(Channels[ch].Connected, uint8_t{0});
            QCOMPARE(Channels[ch].Busy, uint8_t{0});
            QCOMPARE(Ui().ChannelGauges(ch)->ForeColor(), clRed);
        }
        for (int tick = 0; tick <= 1000; ++tick)
            W->Timer1Timer();
        QCOMPARE(LinesWith("Operation Time Out!"), 0);
        Shot("seams_lost");
        W->AutoSpdBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(LinesWith("Please connect the device first!"), 1, 5000);
    }

    void barcodeRunThenAutoOnChannelOne()
    {
        BarcodeRunLimitMs = 30000;
        Start(1);
        SmallPart();
        // A first chip, so that the programmer knows the part the code goes into.
        W->AutoSpdBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("Programming Success! Tot=1"), 1, 30000);
        {
            TBarSnPrgFrmX form(W.get());
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.AdrEditBSN->setText("0x00002000");
            form.EditDatBCSN->setFocus();
            QTest::keyClicks(form.EditDatBCSN, "sn-2031a05b");
            QTest::keyClick(form.EditDatBCSN, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(form.EditDatBCSN->isEnabled() && !form.Timer1->isActive(), 15000);
            QCOMPARE(form.MemInfDP->toPlainText().split('\n').last(),
                     QString("> End of Programming Command!"));
            QCOMPARE(Sim->DataBlocks(0).size(), size_t{1});
        }
        QCOMPARE(Channels[0].Busy, uint8_t{0});

        W->MemoClear();
        W->AutoSpdBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("Programming Success! Tot=2"), 1, 30000);
        QCOMPARE(LinesWith("Operation Time Out!"), 0);
        QCOMPARE(LinesWith("error"), 0);
        QCOMPARE(Channels[0].Busy, uint8_t{0});
        Shot("seams_barcode_auto");
    }
};

QTEST_MAIN(SeamsE2eTest)
#include "seams_e2e_test.moc"
