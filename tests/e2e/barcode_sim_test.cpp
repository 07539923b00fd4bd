// The barcode window against the simulated programmer on channel 1: the scanned code goes out
// as one data-block write, lands in the simulated chip, and the window waits for the programmer
// to report the end, to answer with an error, or for the time-out.
#include "app/app_windows.h"
#include "app/barcode_form.h"
#include "app/main_zeq.h"
#include "shell/message_boxes.h"
#include "protocol/barcode_run.h"
#include "state/defin_zeq.h"
#include "protocol/reply_dispatch.h"
#include "serial/comm.h"
#include "sim/progsim.h"
#include "../gui/function_deadline.h"
#include "../gui/window_test_support.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

constexpr int Wait = 15000;   // generous: the machine may be loaded


} // namespace

class BarcodeSimTest : public QObject, private TWindowTest {
    Q_OBJECT

private:
    std::unique_ptr<progsim::ProgrammerSim> Sim;
    std::unique_ptr<TBarSnPrgFrmX> F;
    TFunctionDeadline Deadline;

    QString LastLine() const { return F->MemInfDP->toPlainText().split('\n').last(); }
    bool Idle() const { return F->EditDatBCSN->isEnabled() && !F->Timer1->isActive(); }

    bool MainMemoHas(const std::string &tail) const { return LogLinesEndingWith(*W, tail) > 0; }

    // An identified programmer on channel 1 with a 2 MB part from address 0 (so the default
    // address lies in it), blank-checked once so that the programmer knows the part.
    void StartWithFaults(const progsim::ChannelFaults &faults, bool answers = true)
    {
        Sim->Start();
        W->SPxComm1->SetCommName(Sim->PortName(0));
        W->SPxComm1->OpenCommPort();
        QVERIFY(W->SPxComm1->CommHandle() != 0);
        Channels[0].Connected = 1;
        Channels[0].OpState = osIdle;
        CurChip.ChipSelected = 1;
        CurChip.ChipFamily = 0x10;
        CurChip.FlashSizeKB = 2048;
        CurChip.FlashStart = 0;
        CurChip.FlashEnd = 0x1FFFFF;
        CurChip.EepStart = CurChip.EepEnd = 0xFFFFFFFF;
        if (answers) {
            StartBlankCheck(0);
            QTRY_COMPARE_WITH_TIMEOUT(Channels[0].OpState, uint8_t{osFinished}, Wait);
            Sim->ClearPackets(0);
        }
        Sim->SetFaults(0, faults);
        W->MemoClear();
        F = std::make_unique<TBarSnPrgFrmX>(W.get());
        F->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.get()));
        F->EditDatBCSN->setFocus();
    }

private slots:
    void init()
    {
        Deadline.Arm();
        QVERIFY(PrepareWindow());
        BarcodeRunLimitMs = 30000;
        Sim = std::make_unique<progsim::ProgrammerSim>(1);
        QVERIFY(StartWindow());
    }

    void cleanup()
    {
        Deadline.Disarm();
        F.reset();
        if (W)
            W->SPxComm1->CloseCommPort();
        W.reset();
        Sim.reset();
        ReleaseWindow();
    }

    void scannedCodeIsWrittenOnceAndTheCompletionReportEndsTheRun()
    {
        StartWithFaults({});
        // The scanner: eleven characters and its Enter, all at once.
        QTest::keyClicks(F->EditDatBCSN, "sn-2031a05b");
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : F.get(), Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(Idle(), Wait);
        QCOMPARE(LastLine(), QString("> End of Programming Command!"));
        QCOMPARE(TimeoutFlag, uint8_t{1});

        const auto blocks = Sim->DataBlocks(0);
        QCOMPARE(blocks.size(), size_t{1});
        QCOMPARE(blocks[0].address, uint32_t{0x00100278});
        const std::string code = "SN-2031A05B";
        QCOMPARE(blocks[0].data, std::vector<uint8_t>(code.begin(), code.end()));
        const auto flash = Sim->Flash(0);
        QVERIFY(flash.size() > 0x100282);
        QCOMPARE(flash[0x100278], uint8_t{'S'});
        QCOMPARE(flash[0x100282], uint8_t{'B'});

        // The one 0xDA frame: "PID", N = 19, the address, the length, two zero bytes, the code.
        const auto packets = Sim->Packets(0);
        QCOMPARE(packets.size(), size_t{1});
        const progsim::Packet &p = packets[0];
        QVERIFY(p.checkOk);
        QVERIFY(p.lengthOk);
        QVERIFY(p.bytes.size() >= 4);
        std::vector<uint8_t> head = {0xDA, 'P', 'I', 'D'};
        QCOMPARE(std::vector<uint8_t>(p.bytes.begin(), p.bytes.begin() + 4), head);
        QCOMPARE(p.declaredLen, uint16_t{19});
        std::vector<uint8_t> payload = {0x78, 0x02, 0x10, 0x00, 11, 0, 0, 0};
        payload.insert(payload.end(), code.begin(), code.end());
        QCOMPARE(p.payload, payload);

        QVERIFY(MainMemoHas("C1: Current Bar Code is \"SN-2031A05B\"."));
        QVERIFY(MainMemoHas("C1: Initial Programming Interface......"));
        QVERIFY(Boxes.empty());
    }

    void shortCodeWaitsForEnterAndDotsShowTheWait()
    {
        progsim::ChannelFaults f;
        // The programmer takes its time, inside the 2 s time-out: the first dot comes after 1 s.
        f.replyDelayMs = 1500;
        StartWithFaults(f);
        QTest::keyClicks(F->EditDatBCSN, "abcd1234");
        QTest::qWait(100);
        QCOMPARE(Sim->PacketCount(0), size_t{0});
        QTest::keyClick(F->EditDatBCSN, Qt::Key_Return);
        // The dots count the form's 50 ms ticks, not the clock: on a loaded machine the timer's
        // ticks come late and the answer may end the run before a dot is due. Ticked here by hand
        // before the event loop turns, the first dot comes on the twentieth tick.
        for (int tick = 1; tick < 20; ++tick)
            F->Timer1Timer();
        QCOMPARE(LastLine(), QString("> 开始烧写芯片，请等待 ...."));
        F->Timer1Timer();
        QCOMPARE(LastLine(), QString("> 开始烧写芯片，请等待 ....."));
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), Wait);
        QCOMPARE(LastLine(), QString("> End of Programming Command!"));
        const auto blocks = Sim->DataBlocks(0);
        QCOMPARE(blocks.size(), size_t{1});
        QCOMPARE(blocks[0].data, (std::vector<uint8_t>{'A', 'B', 'C', 'D', '1', '2', '3', '4'}));
    }

    void errorStatusEndsTheRun()
    {
        progsim::ChannelFaults f;
        f.errorStatusFor = 89;
        f.errorCommand = 0xDA;
        StartWithFaults(f);
        QTest::keyClicks(F->EditDatBCSN, "ABCDEFGHIJK");
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), Wait);
        QCOMPARE(LastLine(), QString("> End of Programming Command!"));
        QCOMPARE(Channels[0].OpState, uint8_t{80});
        QVERIFY(!MainMemoHas("C1: Operation Time Out!"));   // ended by the error, not by the wait
        QVERIFY(Sim->DataBlocks(0).empty());
    }

    void failedCompletionReportEndsTheRunToo()
    {
        progsim::ChannelFaults f;
        f.completionStatus = 0x23;
        StartWithFaults(f);
        QTest::keyClicks(F->EditDatBCSN, "ABCDEFGHIJK");
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), Wait);
        QCOMPARE(LastLine(), QString("> End of Programming Command!"));
        QVERIFY(MainMemoHas("C1: Progrmming Completed : Failed : Error=0x23!"));
    }

    void acknowledgedWriteWithoutReportsEndsByTheTimeOut()
    {
        progsim::ChannelFaults f;
        f.noCompletionReport = true;
        StartWithFaults(f);
        BarcodeRunLimitMs = 3000;
        QTest::keyClicks(F->EditDatBCSN, "ABCDEFGHIJK");
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), Wait);
        QCOMPARE(LastLine(), QString("> End of Programming Command!"));
        QVERIFY(MainMemoHas("C1: Operation Time Out!"));
        QCOMPARE(Sim->DataBlocks(0).size(), size_t{1});
    }

    void noAnswerEndsTheRunByTheTimeOut()
    {
        progsim::ChannelFaults f;
        f.silent = true;
        StartWithFaults(f, false);
        BarcodeRunLimitMs = 3000;
        QTest::keyClicks(F->EditDatBCSN, "ABCDEFGHIJK");
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), Wait);
        QCOMPARE(LastLine(), QString("> End of Programming Command!"));
        QVERIFY(MainMemoHas("C1: Operation Time Out!"));
        QCOMPARE(Channels[0].OpState, uint8_t{80});
        QCOMPARE(Sim->PacketCount(0), size_t{1});
    }
};

QTEST_MAIN(BarcodeSimTest)
#include "barcode_sim_test.moc"
