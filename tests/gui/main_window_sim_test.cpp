// The operator window against simulated programmers: the device search at start-up finds and
// identifies them, and the window is rendered as the operator then sees it.
#include "app/app_windows.h"
#include "shell/application.h"
#include "app/chip_select_form.h"
#include "app/file_dialogs.h"
#include "app/main_zeq.h"
#include "shell/message_boxes.h"
#include "state/defin_zeq.h"
#include "modal_support.h"
#include "sim_window_support.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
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

class MainWindowSimTest : public QObject, private TSimWindowTest {
    Q_OBJECT

    // "job.TVK": a part chosen, a file loaded, saved as a project, with no programmer listed.
    void MakeJob()
    {
        qputenv("TEBRIN_SERIALCOMM", "");
        std::string next;
        SetFileDialogHook([&next](TFileDialog &d) {
            d.FileName = next;
            return true;
        });
        QVERIFY(ShowStartupWindow(W, {}));
        QVERIFY(ChoosePartInWindow(*W, 1, 0));   // Kinetis KE02
        QVERIFY(WriteSmallHex(Path("job.hex")));
        next = Path("job.hex").toStdString();
        W->SpdBtnOpen->click();
        next = Path("job.TVK").toStdString();
        W->SaveasProjectFile1->trigger();
        SetFileDialogHook(nullptr);
        QVERIFY(QFile::exists(QString::fromStdString(next)));
        W.reset();
        Boxes.clear();
        ResetSharedState();
        qputenv("TEBRIN_SERIALCOMM", QByteArray::fromStdString(Sim->PortMap()));
    }

    // The window of "job.TVK OFF", shown.
    void StartUnattended()
    {
        W.reset(CreateStartupWindows());
        W->CommandLineArgs = {Path("job.TVK").toStdString(), "OFF"};
        W->show();
    }

private slots:
    void init() { QVERIFY(Prepare()); }
    void cleanup() { Release(); }

    void channelsFoundByTheSearch()
    {
        StartSim(2);
        QVERIFY(ShowStartupWindow(W, {}));

        QTRY_VERIFY_WITH_TIMEOUT(Channels[0].Connected && Channels[1].Connected, 20000);
        QCOMPARE(W->ComboBoxCOM->count(), 2);
        QVERIFY(!Channels[2].Connected && !Channels[3].Connected);

        // A part chosen in the dialog and a file loaded, as before a run.
        QVERIFY(ChoosePartInWindow(*W, 4, 24));   // MKE14Z128VLL7
        QCOMPARE(W->MCUNameEdit->text(), QString("MKE14Z128VLL7"));
        const QString hex = Path("app.hex");
        QVERIFY(WriteSmallHex(hex));
        SetFileDialogHook([path = hex.toStdString()](TFileDialog &d) {
            d.FileName = path;
            return true;
        });
        W->SpdBtnOpen->click();
        QCOMPARE(FileLoaded, uint8_t{1});
        QTest::qWait(50);
        Shot("main_window_channels_found");
    }

    // A port listed twice opens once: the search's error box opens from the window's first show,
    // when no window is active yet. It still belongs to the main window.
    void startUpErrorBoxBelongsToTheMainWindow()
    {
        Sim = std::make_unique<progsim::ProgrammerSim>(1);
        Sim->Start();
        qputenv("TEBRIN_SERIALCOMM", QByteArray::fromStdString("\\Device\\VCP0=" + Sim->PortName(0) +
                                                               ";\\Device\\VCP1=" + Sim->PortName(0)));
        SetMessageBoxHook(nullptr);
        QWidget *parent = nullptr;
        QString text;
        WhenModalShown<QMessageBox>(qApp, [&parent, &text](QMessageBox &box) {
            parent = box.parentWidget();
            text = box.text();
            box.accept();
        });
        QVERIFY(ShowStartupWindow(W, {}));
        QCOMPARE(text, "Error opening serial port:" + QString::fromStdString(Sim->PortName(0)) + " (Device or resource busy)");
        QCOMPARE(parent, W.get());
    }

    // The run a production script starts: "<project> OFF" downloads the project into every
    // programmer found, writes "ResDW.Txt" and ends, saving its log.
    void unattendedRunWritesTheCompletionFile()
    {
        StartSim(2);
        MakeJob();

        // A completion file of an earlier run is deleted at the start.
        QFile old(Path("ResDW.Txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        StartUnattended();
        QVERIFY(!QFile::exists(Path("ResDW.Txt")));
        QTRY_VERIFY_WITH_TIMEOUT(!W->isVisible(), 30000);
        QVERIFY(Boxes.empty());
        QFile done(Path("ResDW.Txt"));
        QVERIFY(done.open(QIODevice::ReadOnly));
        QCOMPARE(done.readAll(), QByteArray("Download Success\r\n"));
        const QStringList logs = QDir(Path("Log")).entryList({"NXP_*.log"}, QDir::Files);
        QCOMPARE(logs.size(), 1);
        QFile log(Path("Log/") + logs[0]);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.contains("C1: Download Success!\r\n"));
        QVERIFY(text.contains("C2: Download Success!\r\n"));
    }

    // A Download started again from the window while the run waits: the good programmer takes its
    // second download and the other fails again. Two downloads for two programmers found, but one
    // programmer has no job: no "ResDW.Txt", and the run waits to be ended.
    void unattendedRunCountsProgrammersNotDownloads()
    {
        StartSim(2);
        MakeJob();
        // The programmer on channel 2 refuses every flash block.
        std::vector<std::string> names{Sim->PortName(0), Sim->PortName(1)};
        progsim::ChannelFaults refuses;
        refuses.errorStatusFor = 0x2C;
        refuses.errorCommand = 0x55;
        Sim->SetFaults(progsim::ProgramChannelOrder(names)[1], refuses);
        StartUnattended();
        QTRY_VERIFY_WITH_TIMEOUT(Lines("C1: Download Success!") == 1 && Lines("C2: Flash Memory Error!") == 1, 20000);
        W->SpdBtnDownLoadClick();
        QTRY_VERIFY_WITH_TIMEOUT(Lines("C1: Download Success!") == 2 && Lines("C2: Flash Memory Error!") == 2, 20000);
        QCOMPARE(int(DownloadsDone), 2);
        QCOMPARE(int(DevicesFound), 2);
        QTRY_COMPARE_WITH_TIMEOUT(Lines("Not every listed port has taken the download: ResDW.Txt is not written!"), 1,
                                  5000);
        QTest::qWait(300);
        QVERIFY(W->isVisible());
        QVERIFY(!QFile::exists(Path("ResDW.Txt")));
        QCOMPARE(Lines("Not every listed port has taken the download: ResDW.Txt is not written!"), 1);
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    MainWindowSimTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_sim_test.moc"
