// The upgrader built with a supplied firmware set (a small one this test's build makes, with
// checksums of its own): the release's banner with that set's checksums, no question before the
// upgrade, that set's bytes in the device, and a verify against its checksums.
// Built twice: as updater_supplied_set_test with a set whose stated checksums are those the
// simulated device's rule gives (the verify passes and the device restarts), and as
// updater_stated_sums_test with one that states others, as for a device of another rule (the
// banner shows the stated ones, and the device's report decides: a mismatch and no restart).
#include "boot_device.h"
#include "shell/message_boxes.h"
#include "updater/defin_fw_ug.h"
#include "updater/firmware.h"
#include "updater/main_fw_up_zeq.h"
#include "function_deadline.h"

#include <QComboBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <iterator>
#include <memory>

extern const uint8_t FwPlainImage[tebrin::fw::FwImageSize];

#ifdef TEST_FW_STATED1_TEXT
constexpr bool StatedByTheRule = false;
#else
constexpr bool StatedByTheRule = true;
#define TEST_FW_STATED1_TEXT TEST_FW_SUM1_TEXT
#define TEST_FW_STATED2_TEXT TEST_FW_SUM2_TEXT
#endif

class UpdaterSuppliedSetTest : public QObject {
    Q_OBJECT

private:
    TFunctionDeadline Deadline;

    // The image as the device must hold it, as the set's maker wrote it.
    static std::vector<uint8_t> MadePlainImage()
    {
        std::ifstream in(TEST_FW_PLAIN, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private slots:
    void init() { Deadline.Arm(); }
    void cleanup()
    {
        Deadline.Disarm();
        SetMessageBoxHook(nullptr);
        qunsetenv("TEBRIN_FTDI_DEVICES");
    }

    void theSuppliedSetGoesOutAndTheDeviceReportDecides()
    {
        ResetFwUgState();
        const std::vector<uint8_t> plain = MadePlainImage();
        QCOMPARE(plain.size(), size_t(36864));
        QVERIFY(!FwSetIsPlaceholder);
        // Not the placeholder the program would otherwise carry.
        QVERIFY(!std::equal(plain.begin(), plain.end(), FwPlainImage));

        std::vector<TMessageBoxRequest> boxes;
        SetMessageBoxHook([&boxes](const TMessageBoxRequest &r) {
            boxes.push_back(r);
            return int(r.Buttons & mbYes ? mrYes : mrOk);
        });
        TBootDevice dev;
        dev.SetFirmware(plain);
        QVERIFY(dev.Start());
        qputenv("TEBRIN_FTDI_DEVICES", QByteArray("TZ000001=") + dev.Port().c_str());
        TFirmWareUG w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QStringList banner = {
            " *---------------------------------------------------*",
            " *    Tebrin200Zeq Firmware Upgrade, 2025-05-29      *",
            " *      Modify Erase Compatiobe for Some Chips       *",
            " *                                                   *",
            " *          Upgrade CheckSum 1 = " TEST_FW_STATED1_TEXT "              *",
            " *          Upgrade CheckSum 2 = " TEST_FW_STATED2_TEXT "              *",
            " *---------------------------------------------------*",
            "",
        };
        const auto memo = [&w] {
            QStringList lines;
            w.InfoLog.ForEachLine([&lines](std::string_view l) { lines << QString::fromUtf8(l.data(), qsizetype(l.size())); });
            return lines;
        };
        QCOMPARE(memo().mid(0, 8), banner);
        QTRY_VERIFY_WITH_TIMEOUT(w.SpdBtnDownLoad->isEnabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.TimerTx->isActive() && !w.TimerRx->isActive(), 10000);

        w.SpdBtnDownLoad->click();
        QTRY_VERIFY_WITH_TIMEOUT(memo().last() == "> Operation Success!", 30000);
        QVERIFY(boxes.empty());   // no question
        const auto blocks = dev.RequestsOf(0xB7);
        QCOMPARE(blocks.size(), size_t(18));
        for (const auto &b : blocks)
            QCOMPARE(b.Answer, uint8_t(0));
        const std::vector<uint8_t> flash = dev.Flash();
        QVERIFY(flash == plain);
        // What the simulated device reports, by its rule.
        QCOMPARE(TBootDevice::CheckSum1(flash), uint16_t(TEST_FW_SUM1));
        QCOMPARE(TBootDevice::CheckSum2(flash), uint16_t(TEST_FW_SUM2));

        w.SpdBtnVerify->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), size_t(1), 10000);
        if (StatedByTheRule) {
            QCOMPARE(boxes[0].Text, std::string("数据校验成功！"));
            QTRY_COMPARE_WITH_TIMEOUT(dev.RestartCount(), 1, 10000);
        } else {
            QCOMPARE(boxes[0].Text, std::string("总数据校验和不一致！"));
            QCOMPARE(memo().last(), QString("> 总数据校验和不一致！"));
            QCOMPARE(dev.RestartCount(), 0);
        }
    }
};

QTEST_MAIN(UpdaterSuppliedSetTest)
#include "updater_supplied_set_test.moc"
