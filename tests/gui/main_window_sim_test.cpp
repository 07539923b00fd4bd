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
#include "window_test_support.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

// The object file both runs load: 16 bytes from address 0.
bool WriteSmallHex(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(":10000000000000204D0100005501000057010000E8\r\n:00000001FF\r\n");
    return true;
}

} // namespace

class MainWindowSimTest : public QObject {
    Q_OBJECT

private slots:
    void channelsFoundByTheSearch()
    {
        progsim::ProgrammerSim sim(2);
        sim.Start();
        const auto dir = UseTempProgramDir();
        QVERIFY(dir->isValid());
        qputenv("TEBRIN_SERIALCOMM", QByteArray::fromStdString("\\Device\\VCP0=" + sim.PortName(0) +
                                                               ";\\Device\\VCP1=" + sim.PortName(1)));
        SetMessageBoxHook([](const TMessageBoxRequest &) { return static_cast<int>(mrOk); });
        ResetSharedState();
        std::unique_ptr<TProgrammerZeq> w;
        QVERIFY(ShowStartupWindow(w));

        QTRY_VERIFY_WITH_TIMEOUT(Channels[0].Connected && Channels[1].Connected, 20000);
        QCOMPARE(w->ComboBoxCOM->count(), 2);
        QVERIFY(!Channels[2].Connected && !Channels[3].Connected);

        // A part chosen in the dialog and a file loaded, as before a run.
        ChoosePartInWindow(*w, 4, 24);   // MKE14Z128VLL7
        QCOMPARE(w->MCUNameEdit->text(), QString("MKE14Z128VLL7"));
        const QString hex = dir->path() + QStringLiteral("/app.hex");
        QVERIFY(WriteSmallHex(hex));
        SetFileDialogHook([path = hex.toStdString()](TFileDialog &d) {
            d.FileName = path;
            return true;
        });
        w->SpdBtnOpen->click();
        QCOMPARE(FileLoaded, uint8_t{1});
        QTest::qWait(50);
        QVERIFY(SaveScreenshot(w.get(), QStringLiteral("main_window_channels_found")));

        w.reset();
        ReleaseWindowTestHooks();
        qunsetenv("TEBRIN_SERIALCOMM");
    }

    // A port listed twice opens once: the search's error box opens from the window's first show,
    // when no window is active yet. It still belongs to the main window.
    void startUpErrorBoxBelongsToTheMainWindow()
    {
        progsim::ProgrammerSim sim(1);
        sim.Start();
        const auto dir = UseTempProgramDir();
        QVERIFY(dir->isValid());
        qputenv("TEBRIN_SERIALCOMM", QByteArray::fromStdString("\\Device\\VCP0=" + sim.PortName(0) +
                                                               ";\\Device\\VCP1=" + sim.PortName(0)));
        SetMessageBoxHook(nullptr);
        ResetSharedState();
        QWidget *parent = nullptr;
        QString text;
        WhenModalShown<QMessageBox>(qApp, [&parent, &text](QMessageBox &box) {
            parent = box.parentWidget();
            text = box.text();
            box.accept();
        });
        std::unique_ptr<TProgrammerZeq> w;
        QVERIFY(ShowStartupWindow(w));
        QCOMPARE(text, "Error opening serial port:" + QString::fromStdString(sim.PortName(0)) + ".");
        QCOMPARE(parent, w.get());

        w.reset();
        ReleaseWindowTestHooks();
        qunsetenv("TEBRIN_SERIALCOMM");
    }

    // The run a production script starts: "<project> OFF" downloads the project into every
    // programmer found, writes "ResDW.Txt" and ends, saving its log.
    void unattendedRunWritesTheCompletionFile()
    {
        progsim::ProgrammerSim sim(2);
        sim.Start();
        const auto dir = UseTempProgramDir();
        QVERIFY(dir->isValid());
        qputenv("TEBRIN_SERIALCOMM", "");   // no programmer while the project is made
        std::vector<TMessageBoxRequest> boxes;
        RecordMessageBoxes(boxes);
        std::string next;
        SetFileDialogHook([&next](TFileDialog &d) {
            d.FileName = next;
            return true;
        });

        // The project: a part chosen, a file loaded, saved as a project.
        ResetSharedState();
        std::unique_ptr<TProgrammerZeq> w;
        QVERIFY(ShowStartupWindow(w));
        ChoosePartInWindow(*w, 1, 0);   // Kinetis KE02
        const std::string base = dir->path().toStdString();
        QVERIFY(WriteSmallHex(QString::fromStdString(base + "/job.hex")));
        next = base + "/job.hex";
        w->SpdBtnOpen->click();
        next = base + "/job.TVK";
        w->SaveasProjectFile1->trigger();
        QVERIFY(QFile::exists(QString::fromStdString(next)));
        w.reset();

        // A completion file of an earlier run is deleted at the start.
        QFile old(dir->path() + QStringLiteral("/ResDW.Txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        boxes.clear();
        ResetSharedState();
        qputenv("TEBRIN_SERIALCOMM", QByteArray::fromStdString("\\Device\\VCP0=" + sim.PortName(0) +
                                                               ";\\Device\\VCP1=" + sim.PortName(1)));
        w.reset(CreateStartupWindows());
        w->CommandLineArgs = {base + "/job.TVK", "OFF"};
        w->show();
        QVERIFY(!QFile::exists(dir->path() + QStringLiteral("/ResDW.Txt")));
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 30000);
        QVERIFY(boxes.empty());
        QFile done(dir->path() + QStringLiteral("/ResDW.Txt"));
        QVERIFY(done.open(QIODevice::ReadOnly));
        QCOMPARE(done.readAll(), QByteArray("Download Success\r\n"));
        const QStringList logs = QDir(dir->path() + QStringLiteral("/Log")).entryList({"NXP_*.log"}, QDir::Files);
        QCOMPARE(logs.size(), 1);
        QFile log(dir->path() + QStringLiteral("/Log/") + logs[0]);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.contains("C1: Download Success!\r\n"));
        QVERIFY(text.contains("C2: Download Success!\r\n"));

        w.reset();
        ReleaseWindowTestHooks();
        qunsetenv("TEBRIN_SERIALCOMM");
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    MainWindowSimTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_sim_test.moc"
