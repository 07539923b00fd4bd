// The upgrader built with a set whose stated checksums are not those the simulated device's rule
// gives over its image (a device that reports by another rule): the build embeds the stated
// values, the banner shows them, the blocks go out as the set holds them, and the device's own
// report decides at "Verify Firmware", here a mismatch with no restart.
#include "boot_device.h"
#include "shell/message_boxes.h"
#include "updater/defin_fw_ug.h"
#include "updater/firmware.h"
#include "updater/main_fw_up_zeq.h"
#include "function_deadline.h"

#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <iterator>

class UpdaterStatedSumsTest : public QObject {
    Q_OBJECT

private:
    TFunctionDeadline Deadline;

private slots:
    void init() { Deadline.Arm(); }
    void cleanup()
    {
        Deadline.Disarm();
        SetMessageBoxHook(nullptr);
        qunsetenv("TEBRIN_FTDI_DEVICES");
    }

    void theStatedChecksumsAreShownAndTheDeviceDecides()
    {
        ResetFwUgState();
        std::ifstream in(TEST_FW_PLAIN, std::ios::binary);
        const std::vector<uint8_t> plain{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        QCOMPARE(plain.size(), size_t(tebrin::fw::FwImageSize));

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
        const auto memo = [&w] {
            QStringList lines;
            w.InfoLog.ForEachLine([&lines](std::string_view l) { lines << QString::fromUtf8(l.data(), qsizetype(l.size())); });
            return lines;
        };
        QCOMPARE(memo().mid(4, 2), QStringList({" *          Upgrade CheckSum 1 = " TEST_FW_STATED1_TEXT "              *",
                                                " *          Upgrade CheckSum 2 = " TEST_FW_STATED2_TEXT "              *"}));
        QTRY_VERIFY_WITH_TIMEOUT(w.SpdBtnDownLoad->isEnabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.TimerTx->isActive() && !w.TimerRx->isActive(), 10000);

        w.SpdBtnDownLoad->click();
        QTRY_VERIFY_WITH_TIMEOUT(memo().last() == "> Operation Success!", 30000);
        QVERIFY(dev.Flash() == plain);
        // The simulated device reports by its rule, which gives other values than the set states.
        QCOMPARE(TBootDevice::CheckSum1(dev.Flash()), uint16_t(TEST_FW_SUM1));
        QCOMPARE(TBootDevice::CheckSum2(dev.Flash()), uint16_t(TEST_FW_SUM2));

        w.SpdBtnVerify->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), size_t(1), 10000);
        QCOMPARE(boxes[0].Text, std::string("总数据校验和不一致！"));
        QCOMPARE(memo().last(), QString("> 总数据校验和不一致！"));
        QCOMPARE(dev.RestartCount(), 0);
    }
};

QTEST_MAIN(UpdaterStatedSumsTest)
#include "updater_stated_sums_test.moc"
