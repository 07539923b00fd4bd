// The upgrader's window against the simulated boot device on a pseudo-terminal: start-up with
// and without a device, a silent device, the full upgrade, verify with and without a match,
// "Fresh List", and that firmware only goes to the device that answered the identify.
#include "boot_device.h"
#include "shell/about_form.h"
#include "shell/log_view.h"
#include "shell/message_boxes.h"
#include "updater/defin_fw_ug.h"
#include "updater/firmware.h"
#include "updater/main_fw_up_zeq.h"
#include "function_deadline.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "modal_support.h"
#include "screenshot_support.h"

#include <algorithm>
#include <chrono>
#include <memory>

extern const uint8_t FwPlainImage[tebrin::fw::FwImageSize];

namespace {

using namespace std::chrono_literals;

struct TBoxSeen {
    TMessageBoxRequest Box;
    int MemoLines = 0;
    int Restarts = 0;
};

} // namespace

class UpdaterWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TBootDevice> Dev;
    std::unique_ptr<TBootDevice> Dev2;
    std::unique_ptr<TFirmWareUG> W;
    std::vector<TBoxSeen> Boxes;
    // Questions are answered with QuestionAnswer and kept apart from the message boxes.
    std::vector<TMessageBoxRequest> Questions;
    int QuestionAnswer = mrYes;
    TFunctionDeadline Deadline;

    QStringList Memo() const
    {
        QStringList lines;
        W->InfoLog.ForEachLine([&lines](std::string_view l) { lines << QString::fromUtf8(l.data(), qsizetype(l.size())); });
        return lines;
    }
    bool MemoHas(const QString &line) const { return Memo().contains(line); }
    bool Idle() const { return !W->TimerTx->isActive() && !W->TimerRx->isActive(); }

    std::unique_ptr<TBootDevice> NewDevice()
    {
        auto d = std::make_unique<TBootDevice>();
        if (!d->Start())
            return nullptr;
        return d;
    }

    void Start(const QByteArray &devices)
    {
        qputenv("TEBRIN_FTDI_DEVICES", devices);
        W = std::make_unique<TFirmWareUG>();
        W->show();
        QVERIFY(QTest::qWaitForWindowExposed(W.get()));
    }

    void StartMatched()
    {
        Dev = NewDevice();
        QVERIFY(Dev);
        Start(QByteArray("TZ000001=") + Dev->Port().c_str());
        QTRY_VERIFY_WITH_TIMEOUT(W->SpdBtnDownLoad->isEnabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 10000);
    }

    void InstallBoxHook()
    {
        SetMessageBoxHook([this](const TMessageBoxRequest &r) {
            if (r.Buttons & mbYes) {
                Questions.push_back(r);
                return QuestionAnswer;
            }
            Boxes.push_back({r, W ? int(Memo().size()) : 0, Dev ? Dev->RestartCount() : 0});
            return int(mrOk);
        });
    }

private slots:
    void init()
    {
        Deadline.Arm();
        ResetFwUgState();
        Boxes.clear();
        Questions.clear();
        QuestionAnswer = mrYes;
        InstallBoxHook();
    }

    void cleanup()
    {
        Deadline.Disarm();
        SetBoxesShown(true);
        W.reset();
        Dev.reset();
        Dev2.reset();
        SetMessageBoxHook(nullptr);
        qunsetenv("TEBRIN_FTDI_DEVICES");
    }

    void startWithOneDevice()
    {
        Dev = NewDevice();
        QVERIFY(Dev);
        const auto shown = TBootDevice::TClock::now();
        Start(QByteArray("TZ000001=") + Dev->Port().c_str());
        // A build without a supplied set carries the placeholder, and the banner says so in the
        // release's layout.
        const QStringList banner = {
            " *---------------------------------------------------*",
            FwSetIsPlaceholder ? " *   PLACEHOLDER FIRMWARE, for the simulated device  *"
                               : " *    Tebrin200Zeq Firmware Upgrade, 2025-05-29      *",
            FwSetIsPlaceholder ? " *   only: this build carries no programmer firmware *"
                               : " *      Modify Erase Compatiobe for Some Chips       *",
            " *                                                   *",
            " *          Upgrade CheckSum 1 = 0x1851              *",
            " *          Upgrade CheckSum 2 = 0xE5EC              *",
            " *---------------------------------------------------*",
            "",
        };
        QCOMPARE(Memo(), banner);
        QCOMPARE(W->ComboBoxCOM->currentText(), QString("TZ000001"));
        QVERIFY(!W->SpdBtnDownLoad->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(W->SpdBtnDownLoad->isEnabled(), 10000);
        QVERIFY(W->SpdBtnVerify->isEnabled());
        QCOMPARE(W->DevLabel->text(), QString("Tebrin200Zeq-BOOT V3"));
        QCOMPARE(Memo().last(), QString("> Find Device: Tebrin200Zeq-BOOT V3."));
        const auto ids = Dev->RequestsOf(0x3D);
        QCOMPARE(ids.size(), size_t(1));
        QVERIFY(ids[0].Received - shown >= 90ms);
        QVERIFY(Idle());
        QVERIFY(Boxes.empty());

        QVERIFY(SaveScreenshot(W.get(), QStringLiteral("updater_window")));
        W->AboutForm->adjustSize();
        QVERIFY(SaveScreenshot(W->AboutForm, QStringLiteral("updater_about")));

        // Part of the banner selected, as the operator would take a checksum out of it; "Clear
        // Info" then empties the memo, banner included, and drops the selection with it.
        W->InfoMemo->setFocus();
        const QStringList lines = Memo();
        const int from = int(lines[4].indexOf("0x"));
        const int to = int(lines[5].indexOf("0x")) + 6;
        W->InfoMemo->Select({4, from}, {5, to});
        QCOMPARE(W->InfoMemo->SelectedText(), lines[4].mid(from) + "\n" + lines[5].left(to));
        QVERIFY(SaveScreenshot(W.get(), QStringLiteral("updater_window_log_selected")));
        W->ClearInfo1->trigger();
        QCOMPARE(W->InfoLog.LineCount(), size_t(0));
        QCOMPARE(W->InfoMemo->verticalScrollBar()->maximum(), 0);
        QVERIFY(!W->InfoMemo->HasSelection());

        bool aboutShown = false;
        WhenModalShown<TAboutForm>(W.get(), [&aboutShown](TAboutForm &f) {
            aboutShown = f.ProductName->text() == "Tebrin200Zeq Device Firmware Upgrade Wizard." &&
                         f.Version->text() == "Version V7.0";
            f.OKButton->click();
        });
        W->About1->trigger();
        QVERIFY(aboutShown);

        // "Exit" lets the device go.
        W->SpdBtnExit->click();
        QVERIFY(!W->isVisible());
        QCOMPARE(FtHandle, tebrin::d2xx::FT_HANDLE(0));
    }

    void startWithNoDevice()
    {
        Start("");
        QCOMPARE(W->ComboBoxCOM->currentText(), QString("无可用的USB设备"));
        QCOMPARE(W->ComboBoxCOM->count(), 0);
        QVERIFY(Idle());
        QTest::qWait(300);
        QVERIFY(Idle());
        QVERIFY(!W->SpdBtnDownLoad->isEnabled());
        QVERIFY(!W->SpdBtnVerify->isEnabled());
        QCOMPARE(Memo().size(), 8);
        QVERIFY(SaveScreenshot(W.get(), QStringLiteral("updater_no_device")));

        // A right-click on the memo opens "Clear Info" where the pointer is.
        const QPoint at(40, 30);
        QContextMenuEvent right(QContextMenuEvent::Mouse, at, W->InfoMemo->viewport()->mapToGlobal(at));
        QApplication::sendEvent(W->InfoMemo->viewport(), &right);
        QTRY_VERIFY(W->PopupMenu1->isVisible());
        QCOMPARE(W->PopupMenu1->pos(), W->InfoMemo->viewport()->mapToGlobal(at));
        W->PopupMenu1->hide();

        // "Search Device" with nothing to open.
        W->BitBtnFind->click();
        QCOMPARE(Memo().last(), QString("> 串口错误!"));
        QVERIFY(Idle());
        // The two commands arriving another way without a matched device.
        W->Upgrade1->trigger();
        QCOMPARE(Boxes.size(), size_t(1));
        QCOMPARE(Boxes[0].Box.Text, std::string("初始化串口错误！"));
        QCOMPARE(Boxes[0].Box.Type, mtError);
        QCOMPARE(Memo().last(), QString("> 初始化串口错误！"));
    }

    void silentDeviceIsGivenUpQuietly()
    {
        Dev = NewDevice();
        QVERIFY(Dev);
        Dev->SetSilent(true);
        Start(QByteArray("TZ000001=") + Dev->Port().c_str());
        // What counts here is how many polls there are, not their pace: 5 ms apart instead of 50
        // keeps the two searches short.
        W->TimerRx->setInterval(5);
        QTRY_VERIFY_WITH_TIMEOUT(W->TimerRx->isActive(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 20000);
        QCOMPARE(int(RxPollCount), 100);
        QCOMPARE(W->ProgressBar->value(), 100);
        QCOMPARE(Memo().size(), 8);
        QVERIFY(Boxes.empty());

        // A fresh search gets its own 100 polls.
        W->BitBtnFind->click();
        QCOMPARE(W->ProgressBar->value(), 0);
        QCOMPARE(int(RxPollCount), 0);
        QTRY_VERIFY_WITH_TIMEOUT(W->TimerRx->isActive(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 20000);
        QCOMPARE(int(RxPollCount), 100);
        QCOMPARE(Dev->RequestsOf(0x3D).size(), size_t(2));
        QCOMPARE(Memo().size(), 8);
        QVERIFY(Boxes.empty());
    }

    void deviceErrorStatusIsAFailedPoll()
    {
        Dev = NewDevice();
        QVERIFY(Dev);
        Dev->SetStatus(0x40);
        Start(QByteArray("TZ000001=") + Dev->Port().c_str());
        QTRY_VERIFY_WITH_TIMEOUT(RxPollCount >= 3, 10000);
        QCOMPARE(Memo().size(), 8);
        QVERIFY(!W->SpdBtnDownLoad->isEnabled());
        QVERIFY(Boxes.empty());
    }

    void upgradeThenVerifyThenRestart()
    {
        StartMatched();
        Dev->ClearLog();
        W->SpdBtnDownLoad->click();
        QCOMPARE(W->ProgressBar->maximum(), 18);
        QTRY_VERIFY_WITH_TIMEOUT(MemoHas("> Operation Success!"), 30000);
        QCOMPARE(W->ProgressBar->value(), 18);
        QVERIFY(Idle());
        QTest::qWait(300);
        const auto blocks = Dev->RequestsOf(0xB7);
        QCOMPARE(blocks.size(), size_t(18));   // no 19th block
        const auto acks = Dev->BlockAcks();
        QCOMPARE(acks.size(), size_t(18));
        for (size_t i = 0; i < blocks.size(); ++i) {
            QCOMPARE(blocks[i].Answer, uint8_t(0));
            QCOMPARE(int(blocks[i].Packet[1] | blocks[i].Packet[2] << 8), int(0x2000 + i * 0x400));
            if (i > 0)
                QVERIFY(blocks[i].Received - acks[i - 1] >= 90ms);
        }
        const auto flash = Dev->Flash();
        QVERIFY(std::equal(flash.begin(), flash.end(), FwPlainImage));
        QVERIFY(Boxes.empty());
        // The placeholder is written only when confirmed.
        QCOMPARE(Questions.size(), size_t(FwSetIsPlaceholder ? 1 : 0));

        W->SpdBtnVerify->click();
        QTRY_COMPARE_WITH_TIMEOUT(Dev->RestartCount(), 1, 10000);
        QCOMPARE(Boxes.size(), size_t(1));
        QCOMPARE(Boxes[0].Box.Text, std::string("数据校验成功！"));
        QCOMPARE(Boxes[0].Box.Type, mtInformation);
        QCOMPARE(Boxes[0].Restarts, 0);                       // restart only after the box
        QCOMPARE(Memo().size(), Boxes[0].MemoLines + 1);      // the line after the box
        QCOMPARE(Memo().last(), QString("> 数据校验成功！"));
        QCOMPARE(W->ProgressBar->value(), 18);
        QVERIFY(Idle());

        // An answer cut short after the first two checksums: the good values of the answer
        // before still stand where the last two would be, and must not be taken for them.
        Dev->SetShortVerify(true);
        W->SpdBtnVerify->click();
        QTRY_COMPARE_WITH_TIMEOUT(Boxes.size(), size_t(2), 10000);
        QCOMPARE(Boxes[1].Box.Text, std::string("总数据校验和不一致！"));
        QTest::qWait(200);
        QCOMPARE(Dev->RestartCount(), 1);
    }

    // The placeholder goes into a device only when the operator says so; the default answer, a
    // "No" and a box that cannot be shown (no display) write nothing.
    void placeholderUpgradeAsksFirst()
    {
        if (!FwSetIsPlaceholder)
            QSKIP("this build carries a supplied firmware set");
        StartMatched();
        Dev->ClearLog();
        const int lines = int(Memo().size());
        QuestionAnswer = mrNo;
        W->SpdBtnDownLoad->click();
        QCOMPARE(Questions.size(), size_t(1));
        QCOMPARE(Questions[0].Text, std::string("This build carries a placeholder firmware, not programmer firmware.\n"
                                                "Write it into the device \"Tebrin200Zeq-BOOT V3\" (TZ000001)?"));
        QCOMPARE(Questions[0].Buttons, unsigned(mbYes | mbNo));
        QCOMPARE(Questions[0].Default, unsigned(mbNo));
        QCOMPARE(Memo().size(), lines + 1);
        QCOMPARE(Memo().last(), QString("> Upgrade not started: the placeholder firmware was not written."));
        QVERIFY(Idle());
        QCOMPARE(W->ProgressBar->maximum(), 100);

        // The box itself: Enter presses "No".
        SetMessageBoxHook(nullptr);
        bool defaultIsNo = false;
        WhenModalShown<QMessageBox>(W.get(), [&defaultIsNo](QMessageBox &box) {
            box.adjustSize();
            SaveScreenshot(&box, QStringLiteral("updater_placeholder_question"));
            defaultIsNo = box.defaultButton() && box.defaultButton() == box.button(QMessageBox::No);
            QTest::keyClick(&box, Qt::Key_Return);
        });
        W->SpdBtnDownLoad->click();
        InstallBoxHook();
        QVERIFY(defaultIsNo);
        QCOMPARE(Memo().size(), lines + 2);
        QCOMPARE(Memo().last(), QString("> Upgrade not started: the placeholder firmware was not written."));

        SetBoxesShown(false);
        W->Upgrade1->trigger();
        SetBoxesShown(true);
        QCOMPARE(Questions.size(), size_t(1));
        QCOMPARE(Memo().size(), lines + 3);
        QCOMPARE(Memo().last(), QString("> Upgrade not started: the placeholder firmware was not written."));
        QVERIFY(Idle());
        QTest::qWait(300);
        QVERIFY(Dev->RequestsOf(0xB7).empty());
        QVERIFY(Boxes.empty());
    }

    // A device whose checksums match the placeholder is restarted into it only when the operator
    // says so: "No", and a box that cannot be shown, leave it in its boot firmware.
    void placeholderRestartAsksFirst()
    {
        if (!FwSetIsPlaceholder)
            QSKIP("this build carries a supplied firmware set");
        StartMatched();
        W->SpdBtnDownLoad->click();
        QTRY_VERIFY_WITH_TIMEOUT(MemoHas("> Operation Success!"), 30000);
        QVERIFY(Idle());
        Questions.clear();

        QuestionAnswer = mrNo;
        W->SpdBtnVerify->click();
        QTRY_COMPARE_WITH_TIMEOUT(Questions.size(), size_t(1), 10000);
        QCOMPARE(Questions[0].Text, std::string("This build carries a placeholder firmware, not programmer firmware; the "
                                                "device's checksums match it.\nRestart the device "
                                                "\"Tebrin200Zeq-BOOT V3\" (TZ000001) into the firmware it holds?"));
        QCOMPARE(Questions[0].Default, unsigned(mbNo));
        QCOMPARE(Boxes.size(), size_t(1));
        QCOMPARE(Boxes[0].Box.Text, std::string("数据校验成功！"));
        QCOMPARE(Memo().last(), QString("> Device not restarted: the checksums verified are the placeholder firmware's."));
        QVERIFY(Idle());

        SetBoxesShown(false);
        W->SpdBtnVerify->click();
        QTRY_VERIFY_WITH_TIMEOUT(Memo().count(QString("> Device not restarted: the checksums verified are the "
                                                      "placeholder firmware's.")) == 2, 10000);
        SetBoxesShown(true);
        QCOMPARE(Questions.size(), size_t(1));
        QTest::qWait(300);
        QCOMPARE(Dev->RestartCount(), 0);

        QuestionAnswer = mrYes;
        W->SpdBtnVerify->click();
        QTRY_COMPARE_WITH_TIMEOUT(Dev->RestartCount(), 1, 10000);
        QCOMPARE(Questions.size(), size_t(2));
    }

    void verifyMismatch()
    {
        StartMatched();
        // Nothing written: the device reports the checksums of an erased area.
        W->SpdBtnVerify->click();
        QTRY_COMPARE_WITH_TIMEOUT(Boxes.size(), size_t(1), 10000);
        QCOMPARE(Boxes[0].Box.Text, std::string("总数据校验和不一致！"));
        QCOMPARE(Boxes[0].Box.Type, mtError);
        QCOMPARE(Memo().last(), QString("> 总数据校验和不一致！"));
        QTest::qWait(200);
        QCOMPARE(Dev->RestartCount(), 0);
        QVERIFY(Idle());
    }

    void freshListDisablesUntilSearch()
    {
        StartMatched();
        const size_t ids = Dev->RequestsOf(0x3D).size();
        W->BitBtnFresh->click();
        QVERIFY(!W->SpdBtnDownLoad->isEnabled());
        QVERIFY(!W->SpdBtnVerify->isEnabled());
        QCOMPARE(int(DevMatched), 0);
        QVERIFY(FtHandle != 0);                 // the same device, opened again
        QCOMPARE(W->ComboBoxCOM->currentText(), QString("TZ000001"));
        QTest::qWait(300);
        QCOMPARE(Dev->RequestsOf(0x3D).size(), ids);   // not identified until "Search Device"
        W->BitBtnFind->click();
        QTRY_VERIFY_WITH_TIMEOUT(W->SpdBtnDownLoad->isEnabled(), 10000);
    }

    void freshListDuringAnUpgradeStopsIt()
    {
        StartMatched();
        Dev2 = NewDevice();
        QVERIFY(Dev2);
        // Each block goes when the test sends it, not 100 ms after the last ack: the time between
        // two blocks is then as long as the test needs to see it, however late a loaded machine
        // looks.
        W->TimerTx->setInterval(3600 * 1000);
        W->SpdBtnDownLoad->click();
        for (int block = 0; block < 2; ++block) {
            QVERIFY(W->TimerTx->isActive());
            W->TimerTxTimer();
            QTRY_VERIFY_WITH_TIMEOUT(W->TimerTx->isActive(), 10000);
        }
        // Between two blocks: the next one is due.
        QVERIFY(Dev->BlockAcks().size() >= 2 && W->TimerTx->isActive());
        // The list now holds another adapter, which "Fresh List" opens unidentified.
        qputenv("TEBRIN_FTDI_DEVICES", QByteArray("TZB=") + Dev2->Port().c_str());
        W->BitBtnFresh->click();
        QCOMPARE(DevSerial, std::string("TZB"));
        QVERIFY(FtHandle != 0);
        QTest::qWait(600);
        QVERIFY(Dev2->RequestsOf(0xB7).empty());
        QVERIFY(Idle());
    }

    // A device name of up to 54 characters is shown whole, with or without spaces: every bit of
    // its text drawn in the panel, as much red ink as the same text drawn on one unbounded line.
    void longDeviceNameFitsItsPanel()
    {
        const struct {
            const char *name;
            const char *shot;
        } cases[] = {
            {"Tebrin200Zeq-BOOT V3.10 2025-05-29 Production Line 007", "updater_long_name"},
            {"Tebrin200Zeq_BOOT_V3.10_2025-05-29_PRODUCTION_LINE_007", "updater_long_name_no_spaces"},
        };
        // Red over grey: how far red stands above green, summed over the pixels.
        const auto redInk = [](const QImage &img, const QRect &area) {
            long long sum = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    sum += std::max(0, qRed(img.pixel(x, y)) - qGreen(img.pixel(x, y)));
            return sum;
        };
        for (const auto &c : cases) {
            const QString name = c.name;
            QCOMPARE(name.size(), 54);
            Dev = NewDevice();
            QVERIFY(Dev);
            Dev->SetName(name.toStdString());
            Start(QByteArray("FT9ZQ8X7W6V5U4T3=") + Dev->Port().c_str());
            QTRY_COMPARE_WITH_TIMEOUT(W->DevLabel->text(), name, 10000);
            QLabel *label = W->DevLabel;
            const QImage shown = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QImage line(label->fontMetrics().horizontalAdvance(name) + 20, label->fontMetrics().height() + 10,
                        QImage::Format_RGB32);
            line.fill(label->palette().color(label->backgroundRole()));
            {
                QPainter p(&line);
                p.setFont(label->font());
                p.setPen(label->palette().color(label->foregroundRole()));
                p.drawText(10, 5 + label->fontMetrics().ascent(), name);
            }
            QVERIFY(SaveScreenshot(W.get(), QString::fromLatin1(c.shot)));
            const double ratio = double(redInk(shown, label->contentsRect())) / double(redInk(line, line.rect()));
            QVERIFY2(ratio > 0.9 && ratio < 1.1, qPrintable(QString("%1: %2 of the ink shown").arg(name).arg(ratio)));
            W.reset();
            Dev.reset();
        }
    }

    void cutIdentifyAnswerDoesNotMatch()
    {
        StartMatched();
        W->BitBtnFresh->click();
        // Delimiter and 33 bytes: the name is cut after "Tebrin".
        Dev->SetCutAt(34);
        W->BitBtnFind->click();
        QTRY_VERIFY_WITH_TIMEOUT(Memo().last() == QString("> Device Not Matched!"), 10000);
        QVERIFY(!W->SpdBtnDownLoad->isEnabled());
        QCOMPARE(int(DevMatched), 0);
    }

    void firmwareOnlyGoesToTheIdentifiedDevice()
    {
        Dev = NewDevice();
        Dev2 = NewDevice();
        QVERIFY(Dev && Dev2);
        Dev2->SetName("OtherBox 1.0");
        Start(QByteArray("TZA=") + Dev->Port().c_str() + ";TZB=" + Dev2->Port().c_str());
        QTRY_VERIFY_WITH_TIMEOUT(W->SpdBtnDownLoad->isEnabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 10000);

        W->ComboBoxCOM->setCurrentIndex(1);
        QCOMPARE(DevSerial, std::string("TZB"));
        W->BitBtnFind->click();
        // Opening the other device withdraws the match at once.
        QVERIFY(!W->SpdBtnDownLoad->isEnabled());
        QVERIFY(!W->SpdBtnVerify->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(Memo().last() == QString("> Device Not Matched!"), 10000);
        QVERIFY(!W->SpdBtnDownLoad->isEnabled());

        W->Upgrade1->trigger();
        QCOMPARE(Boxes.size(), size_t(1));
        QCOMPARE(Boxes[0].Box.Text, std::string("初始化串口错误！"));
        QTest::qWait(300);
        QVERIFY(Dev2->RequestsOf(0xB7).empty());
        QVERIFY(Dev->RequestsOf(0xB7).empty());
    }
};

QTEST_MAIN(UpdaterWindowTest)
#include "updater_window_test.moc"
