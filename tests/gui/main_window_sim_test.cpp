// The operator window against simulated programmers: the device search at start-up finds and
// identifies them, and the window is rendered as the operator then sees it.
#include "app/app_windows.h"
#include "app/application.h"
#include "app/chip_select_form.h"
#include "app/file_dialogs.h"
#include "app/main_zeq.h"
#include "app/message_boxes.h"
#include "protocol/defin_zeq.h"
#include "sim/progsim.h"
#include "modal_support.h"
#include "screenshot_support.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

class MainWindowSimTest : public QObject {
    Q_OBJECT

private slots:
    void channelsFoundByTheSearch()
    {
        progsim::ProgrammerSim sim(2);
        sim.Start();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        qputenv("TEBRIN_PROGRAM_DIR", dir.path().toUtf8());
        qputenv("TEBRIN_SERIALCOMM", QByteArray::fromStdString("\\Device\\VCP0=" + sim.PortName(0) +
                                                               ";\\Device\\VCP1=" + sim.PortName(1)));
        SetMessageBoxHook([](const TMessageBoxRequest &) { return static_cast<int>(mrOk); });
        ResetSharedState();
        std::unique_ptr<TProgrammerZeq> w(CreateStartupWindows());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));

        QTRY_VERIFY_WITH_TIMEOUT(Channels[0].Connected && Channels[1].Connected, 20000);
        QCOMPARE(w->ComboBoxCOM->count(), 2);
        QVERIFY(!Channels[2].Connected && !Channels[3].Connected);

        // A part chosen in the dialog and a file loaded, as before a run.
        WhenModalShown<TChipSelectForm>(w.get(), [](TChipSelectForm &form) {
            form.ListBoxSeries->setCurrentRow(4);
            form.ListBoxChips->setCurrentRow(24);   // MKE14Z128VLL7
            form.BitBtnOK->click();
        });
        w->DevButton->click();
        QCOMPARE(w->MCUNameEdit->text(), QString("MKE14Z128VLL7"));
        const QString hex = dir.path() + QStringLiteral("/app.hex");
        QFile f(hex);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(":10000000000000204D0100005501000057010000E8\r\n:00000001FF\r\n");
        f.close();
        SetFileDialogHook([path = hex.toStdString()](TFileDialog &d) {
            d.FileName = path;
            return true;
        });
        w->SpdBtnOpen->click();
        QCOMPARE(FileLoaded, uint8_t{1});
        QTest::qWait(50);
        QVERIFY(SaveScreenshot(w.get(), QStringLiteral("main_window_channels_found")));

        w.reset();
        SetFileDialogHook(nullptr);
        SetMessageBoxHook(nullptr);
        qunsetenv("TEBRIN_SERIALCOMM");
        qunsetenv("TEBRIN_PROGRAM_DIR");
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    MainWindowSimTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_sim_test.moc"
