// The barcode window: a scanner typing a code starts exactly one data-block write on channel 1,
// the window waits with dots until the run ends by the completion report, an error reply or
// the run guard, and leaving asks first.
#include "screenshot_support.h"
#include "app/app_windows.h"
#include "app/barcode_form.h"
#include "app/main_zeq.h"
#include "shell/message_boxes.h"
#include "base/format.h"
#include "protocol/barcode_run.h"
#include "protocol/command_builders.h"
#include "state/defin_zeq.h"
#include "protocol/reply_dispatch.h"
#include "support/wire_fixture.h"
#include "modal_support.h"
#include "window_test_support.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using tebrin::test::Frame;
using tebrin::test::Report;
using tebrin::test::ReplyPacket;

namespace {

// Cleared in each init and filled by SendFrameHook with the decoded packets of channel index 0
// only.
std::vector<std::vector<uint8_t>> Sent;   // decoded packets sent on channel 1

void Feed(const std::vector<uint8_t> &bytes)
{
    // Hands raw frame bytes to the receive path as if they came in on channel index 0.
    ReceiveBlock(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

} // namespace

// Each slot starts with a fresh window, a barcode form shown over it with focus in its code field,
// channel index 0 marked connected, and every sent frame captured instead of written.
class BarcodeFormTest : public QObject, private TWindowTest {
    Q_OBJECT

private:
    std::unique_ptr<TBarSnPrgFrmX> F;

    QStringList Lines() const { return F->MemInfDP->toPlainText().split('\n'); }

    // Suffix match, so the stamp in front of each main memo line is ignored.
    bool MainMemoHas(const std::string &tail) const
    {
        for (const auto &l : W->MemoLines())
            if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        return false;
    }

    // The form counts as idle when the code field and start button are enabled and Timer1 has
    // stopped; slots wait on this as the end of a run.
    bool Idle() const { return F->EditDatBCSN->isEnabled() && F->ButtonSTRP->isEnabled() && !F->Timer1->isActive(); }

    // A whole code typed by a scanner, within a few milliseconds, then its Enter: each key goes
    // to whichever control has the focus at that moment, as keyboard input does.
    void Scan(const QString &code)
    {
        // Asked before each key because a run started mid-code disables the code field, so later
        // keys go elsewhere; with no focus widget the form itself gets the key.
        auto focused = [this]() -> QWidget * {
            QWidget *w = QApplication::focusWidget();
            return w ? w : F.get();
        };
        for (QChar c : code)
            QTest::keyClick(focused(), c.toLatin1());
        QTest::keyClick(focused(), Qt::Key_Return);
    }

private slots:
    void init()
    {
        QVERIFY(PrepareWindow());   // the window's log folder goes there
        Sent.clear();
        // Every message box answers Yes unless a slot says otherwise; the boxes shown are
        // collected in Boxes.
        BoxAnswer = mrYes;
        // Reset each time, since one slot lowers the run guard to 300 ms.
        BarcodeRunLimitMs = 30000;
        // Replaces sending: each frame is SLIP-decoded into a buffer of its raw length, which a
        // decoded packet cannot exceed, then trimmed to outLen.
        SendFrameHook = [](int ch, const uint8_t *frame, uint16_t len) {
            std::vector<uint8_t> raw(frame, frame + len), out(len);
            uint16_t outLen = 0, rawLen = len;
            SlipDecode(raw.data(), out.data(), outLen, rawLen);
            out.resize(outLen);
            if (ch == 0)
                Sent.push_back(out);
            return true;
        };
        QVERIFY(StartWindow());
        // No programmer is attached; marking channel index 0 connected lets a run start.
        Channels[0].Connected = 1;   // an identified programmer answers on channel 1
        F = std::make_unique<TBarSnPrgFrmX>(W.get());
        F->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.get()));
        F->activateWindow();
        F->EditDatBCSN->setFocus();
    }

    void cleanup()
    {
        F.reset();
        ReleaseWindow();
    }

    void windowControlsAsBuilt()
    {
        QCOMPARE(F->windowTitle(), QString("BarScnPrgFrm"));
        QCOMPARE(F->AdrEditBSN->text(), QString("0x00100278"));
        QCOMPARE(F->AdrEditBSN->maxLength(), 10);
        QVERIFY(F->AdrEditBSN->font().bold());
        QCOMPARE(F->SpinEditLEN->minimum(), 1);
        QCOMPARE(F->SpinEditLEN->maximum(), 64);
        QCOMPARE(F->SpinEditLEN->value(), 11);
        QCOMPARE(F->EditDatBCSN->maxLength(), 255);
        QVERIFY(F->MemInfDP->isReadOnly());
        QVERIFY(!F->SpeedButton1->isVisible());
        QCOMPARE(F->Timer1->interval(), 50);
        QVERIFY(Idle());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(F->EditDatBCSN));
        // Sample lines are put in only for the screenshot.
        F->MemInfDP->setPlainText(QStringLiteral("? Programming BarCode SN: AB12345678C\n> 开始烧写芯片，请等待 ........"));
        QVERIFY(SaveScreenshot(F.get(), QStringLiteral("barcode_window")));
    }

    void scannedCodeStartsOneRunOnItsLastCharacter()
    {
        W->MemoClear();
        // Eleven characters, the default length, so the run starts on the last one without Enter;
        // the lower-case code is sent upper case.
        Scan("ab12345678c");
        QCOMPARE(Sent.size(), size_t{1});
        // 0xDA "PID", address 0x00100278, length 11, two zero bytes, the code in upper case.
        const std::vector<uint8_t> &p = Sent[0];
        // At least 29 bytes: 8 leading bytes, 8 of address, length and zeros, the 11 code bytes
        // and 2 trailing bytes.
        QVERIFY(p.size() >= 8 + 8 + 11 + 2);
        QCOMPARE(p[0], uint8_t{0xDA});
        QCOMPARE(std::string(p.begin() + 1, p.begin() + 4), std::string("PID"));
        const std::vector<uint8_t> tail(p.end() - (8 + 11 + 2), p.end() - 2);
        // The bytes just before the last 2: address 0x00100278 little-endian (78 02 10 00), then
        // 11, 0, 0, 0, then the 11 code bytes.
        std::vector<uint8_t> expected = {0x78, 0x02, 0x10, 0x00, 11, 0, 0, 0};
        for (char c : std::string("AB12345678C"))
            expected.push_back(static_cast<uint8_t>(c));
        QCOMPARE(tail, expected);

        // Right after the start the wait line has four dots; Timer1 adds more later.
        QCOMPARE(Lines(), QStringList({"? Programming BarCode SN: AB12345678C", "> 开始烧写芯片，请等待 ...."}));
        QVERIFY(MainMemoHas("C1: Current Bar Code is \"AB12345678C\"."));
        QCOMPARE(F->EditDatBCSN->text(), QString());
        QVERIFY(!F->EditDatBCSN->isEnabled());
        QVERIFY(!F->ButtonSTRP->isEnabled());
        QVERIFY(F->Timer1->isActive());
        QCOMPARE(Channels[0].OpState, uint8_t{osBarcodeWrite});
        QCOMPARE(Channels[0].Busy, uint8_t{1});
        QCOMPARE(Channels[0].TimeoutTicks, int16_t{200});
        QCOMPARE(TimeoutFlag, uint8_t{0});
        // The Enter after the code, and a click on the start button, start nothing more.
        F->ButtonSTRP->click();
        QTest::qWait(20);
        QCOMPARE(Sent.size(), size_t{1});
        QVERIFY(Boxes.empty());
    }

    void charactersBeyondTheLengthTouchNoOtherField()
    {
        F->AdrEditBSN->setText("0x100278");
        // Thirteen characters: the run starts at the eleventh, and the last two go to whatever
        // holds focus then, which must leave the address and length fields unchanged.
        Scan("ABCDEFGHIJK12");
        QCOMPARE(Sent.size(), size_t{1});
        QVERIFY(Sent[0].size() > 8 + 4);
        // Index 8 + 4 is the length byte, after 8 leading bytes and 4 address bytes: the code was
        // cut at 11.
        QCOMPARE(Sent[0][8 + 4], uint8_t{11});
        QCOMPARE(F->AdrEditBSN->text(), QString("0x100278"));
        QCOMPARE(F->SpinEditLEN->value(), 11);
        QCOMPARE(F->EditDatBCSN->text(), QString());
    }

    void shorterCodeWaitsForEnter()
    {
        // Eight characters stay below the length of 11, so nothing is sent until Return.
        QTest::keyClicks(F->EditDatBCSN, "A1B2C3D4");
        QVERIFY(Sent.empty());
        QTest::keyClick(F->EditDatBCSN, Qt::Key_Return);
        QCOMPARE(Sent.size(), size_t{1});
        QVERIFY(Sent[0].size() > 8 + 4);
        QCOMPARE(Sent[0][8 + 4], uint8_t{8});
        QCOMPARE(Lines().front(), QString("? Programming BarCode SN: A1B2C3D4"));
    }

    void codeBelowSevenCharactersIsRefused()
    {
        F->SpinEditLEN->setValue(5);
        // With the length at 5, the fifth character reaches it, but a code below seven characters
        // is refused with a box and its text selected.
        QTest::keyClicks(F->EditDatBCSN, "12345");
        QVERIFY(Sent.empty());
        QCOMPARE(Boxes.size(), size_t{1});
        QCOMPARE(Boxes[0].Text, std::string("无效的数据，请确认！"));
        QCOMPARE(F->EditDatBCSN->selectedText(), QString("12345"));
        QVERIFY(Idle());
        // The start button refuses the same code again, with a second box.
        F->ButtonSTRP->click();
        QCOMPARE(Boxes.size(), size_t{2});
        QVERIFY(Sent.empty());
    }

    void startAddressThatIsNoNumberStartsNothing()
    {
        // G is no hex digit, so an error box comes up and no packet is sent.
        F->AdrEditBSN->setText("0x1G");
        QTest::keyClicks(F->EditDatBCSN, "ABCDEFGHIJK");
        QVERIFY(Sent.empty());
        QCOMPARE(Boxes.size(), size_t{1});
        QVERIFY(Boxes[0].IsError);
        QVERIFY(Idle());
    }

    void dotsUntilTheCompletionReportEndsTheRun()
    {
        QTest::keyClicks(F->EditDatBCSN, "ABCDEFGHIJK");
        QCOMPARE(Sent.size(), size_t{1});
        // The first dot after 1 s, then one every 0.5 s.
        QTRY_VERIFY_WITH_TIMEOUT(Lines().last().endsWith("......"), 10000);
        QVERIFY(Lines().last().startsWith("> 开始烧写芯片，请等待 ....."));
        // Report 0x10 stops the channel time-out; the completion report ends the run.
        Feed(Frame(ReplyPacket({0})));
        Feed(Frame(Report(0x10)));
        QCOMPARE(Channels[0].Busy, uint8_t{0});
        QVERIFY(!Idle());
        // Report 0xF0 is the completion report: it sets TimeoutFlag, and the form returns to idle
        // within the wait below.
        Feed(Frame(Report(0xF0, 6, 0x1234, 0x5678)));
        QCOMPARE(TimeoutFlag, uint8_t{1});
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 10000);
        QCOMPARE(Lines().last(), QString("> End of Programming Command!"));
        QCOMPARE(Channels[0].OpState, uint8_t{osBarcodeWrite});   // stays until the next operation
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(F->EditDatBCSN));

        // The next scan starts the next run.
        QTest::keyClicks(F->EditDatBCSN, "LMNOPQRSTUV");
        QCOMPARE(Sent.size(), size_t{2});
        // The info text starts over with two lines for the new run.
        QCOMPARE(Lines().size(), 2);
    }

    void errorReplyEndsTheRun()
    {
        QTest::keyClicks(F->EditDatBCSN, "ABCDEFGHIJK");
        // Reply 35 is an error reply: it sets TimeoutFlag and moves the channel to state 80.
        Feed(Frame(ReplyPacket({35})));
        QCOMPARE(TimeoutFlag, uint8_t{1});
        QCOMPARE(Channels[0].OpState, uint8_t{80});
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 10000);
        QCOMPARE(Lines().last(), QString("> End of Programming Command!"));
    }

    void runWithoutCompletionReportEndsByTheGuard()
    {
        // 300 ms guard, and no completion report follows report 0x10, so the guard ends the run
        // and logs a time-out.
        BarcodeRunLimitMs = 300;
        QTest::keyClicks(F->EditDatBCSN, "ABCDEFGHIJK");
        Feed(Frame(Report(0x10)));
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 10000);
        QCOMPARE(TimeoutFlag, uint8_t{1});
        QCOMPARE(Lines().last(), QString("> End of Programming Command!"));
        QVERIFY(MainMemoHas("C1: Operation Time Out!"));
        QCOMPARE(Channels[0].OpState, uint8_t{80});

        // A run that did end keeps its guard away from the next one.
        BarcodeRunLimitMs = 30000;
        W->MemoClear();
        QTest::keyClicks(F->EditDatBCSN, "LMNOPQRSTUV");
        // 500 ms is longer than the old 300 ms guard: a guard left over from the earlier run would
        // have fired by now.
        QTest::qWait(500);
        QVERIFY(!MainMemoHas("C1: Operation Time Out!"));
        QCOMPARE(TimeoutFlag, uint8_t{0});
    }

    void leavingAsksFirst()
    {
        // Answering No keeps the form open; the question is an information box with Yes and No.
        BoxAnswer = mrNo;
        F->Button1->click();
        QVERIFY(F->isVisible());
        QCOMPARE(Boxes.size(), size_t{1});
        QCOMPARE(Boxes[0].Text, std::string("确定退出扫码烧写？"));
        QCOMPARE(Boxes[0].Type, mtInformation);
        QCOMPARE(Boxes[0].Buttons, unsigned{mbYes | mbNo});
        // Escape, with the answer still No, leaves the form open too.
        QTest::keyClick(F.get(), Qt::Key_Escape);
        QVERIFY(F->isVisible());
        BoxAnswer = mrYes;
        F->Button1->click();
        QVERIFY(!F->isVisible());
    }

    void menuItemOpensTheWindowModally()
    {
        // The slot's own form is freed, so the only form is the one the menu item opens.
        F.reset();
        bool seen = false;
        // Runs once the modal form is shown; Button1 with BoxAnswer still Yes from init closes it,
        // so trigger() returns.
        WhenModalShown<TBarSnPrgFrmX>(W.get(), [&seen](TBarSnPrgFrmX &f) {
            seen = true;
            QCOMPARE(f.parentWidget(), static_cast<QWidget *>(ProgrammerZeq));
            f.Button1->click();
        });
        W->s1->trigger();
        QVERIFY(seen);
        QVERIFY(W->findChildren<TBarSnPrgFrmX *>().isEmpty());   // freed when closed
    }
};

QTEST_MAIN(BarcodeFormTest)
#include "barcode_form_test.moc"
