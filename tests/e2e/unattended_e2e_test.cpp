// The unattended run as a production script starts it: "Tebrin200Zeq <project.TVK> OFF" against
// simulated programmers, as its own process.
#include "sim/progsim.h"

#include "app/app_windows.h"
#include "app/barcode_form.h"
#include "shell/application.h"
#include "app/chip_select_form.h"
#include "app/file_dialogs.h"
#include "app/headless_platform.h"
#include "app/main_zeq.h"
#include "shell/message_boxes.h"
#include "shell/signal_close.h"
#include "state/defin_zeq.h"
#include "support/file_fixtures.h"
#include "../gui/modal_support.h"
#include "../gui/function_deadline.h"
#include "../gui/window_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using progsim::ChannelFaults;
using progsim::ProgrammerSim;

class UnattendedE2eTest : public QObject, private TWindowTest {
    Q_OBJECT

private:
    std::vector<uint8_t> Image;
    TFunctionDeadline Deadline;
    // The display a run without one finds named all the same (none when empty).
    QByteArray StaleDisplay;

    QString Path(const QString &name) const { return Dir->path() + QLatin1Char('/') + name; }

    // A project of MKE02Z64VLD4 (64 KB flash, 256 bytes of EEPROM) made in the window.
    void MakeProject(const QString &project)
    {
        qputenv("TEBRIN_SERIALCOMM", "\\Device\\Serial9=pts/999");
        std::unique_ptr<TProgrammerZeq> w;
        QVERIFY(ShowStartupWindow(w, {}));
        QVERIFY(ChoosePartInWindow(*w, 1, 20));
        QCOMPARE(CurChip.FlashSizeKB, uint16_t{64});

        Image = tebrin::test::KinetisImageBytes(64 * 1024, 5);
        tebrin::test::WriteText(Path("image.hex").toStdString(), tebrin::test::HexFileText(Image));
        w->LoadObjectFile(Path("image.hex").toStdString());
        QCOMPARE(FileLoaded, uint8_t{1});

        const std::string target = project.toStdString();
        SetFileDialogHook([target](TFileDialog &d) {
            d.FileName = target;
            return true;
        });
        w->SaveasProjectFile1Click();
        SetFileDialogHook(nullptr);
        QVERIFY(QFile::exists(project));
        w.reset();
        qunsetenv("TEBRIN_SERIALCOMM");
    }

    // The program on its own, against the given port map (the simulator's ports by default), on
    // the offscreen platform unless `display` is false: then as from cron, with no display and
    // no platform named. Its standard error is kept for the test.
    void Launch(QProcess &p, ProgrammerSim &sim, const QStringList &args, const QString &portMap = {},
                bool display = true, const QString &program = TEBRIN_ZEQ_BIN)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TEBRIN_SERIALCOMM", portMap.isEmpty() ? QString::fromStdString(sim.PortMap()) : portMap);
        env.insert("TEBRIN_PROGRAM_DIR", Dir->path());
        if (display) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(name);
            if (!StaleDisplay.isEmpty())
                env.insert("DISPLAY", QString::fromLatin1(StaleDisplay));
        }
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        p.start(program, args);
        QVERIFY(p.waitForStarted(10000));
    }

    // Whether a child of this process may give up root's privileges for nobody's.
    static bool CanBecomeNobody()
    {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 ? 0 : 1);
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // "C<n>: ", n the program's channel for the simulator's channel j: ports sort as text.
    static QString ChannelTag(const ProgrammerSim &sim, int j)
    {
        std::vector<std::string> names;
        for (int k = 0; k < sim.Channels(); ++k)
            names.push_back(sim.PortName(k));
        const std::vector<int> order = progsim::ProgramChannelOrder(names);
        const auto at = std::find(order.begin(), order.end(), j) - order.begin();
        return QString("C%1: ").arg(at + 1);
    }

    // The log line of a lost port, as the program names the port.
    static QString LostLine(const ProgrammerSim &sim, int j)
    {
        return QString::fromStdString("the programmer's port was lost (" + sim.PortName(j) + ")!");
    }

    // The unattended run of "job.TVK", which must end by itself; false when it did not.
    bool RunToItsEnd(QProcess &p, ProgrammerSim &sim, bool display = true, const QStringList &before = {},
                     const QStringList &after = {})
    {
        Launch(p, sim, before + QStringList{Path("job.TVK"), "OFF"} + after, {}, display);
        [&] {
            QVERIFY2(p.waitForFinished(15000), "the unattended run did not end by itself");
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        }();
        return !QTest::currentTestFailed();
    }

    // The completion file says every programmer has the job.
    bool CompletionWritten() const
    {
        QFile res(Path("ResDW.Txt"));
        return res.open(QIODevice::ReadOnly) && res.readAll() == QByteArray("Download Success\r\n");
    }

    QString LogText() const
    {
        QString all;
        for (const QString &name : QDir(Path("Log")).entryList({"NXP_*.log"}, QDir::Files)) {
            QFile f(Path("Log/" + name));
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }

    // The process's standard error, sent into a file while it lives.
    class TStandardErrorCapture {
    public:
        explicit TStandardErrorCapture(const QString &path) : FPath(path)
        {
            std::fflush(stderr);
            FSaved = ::dup(STDERR_FILENO);
            const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
        ~TStandardErrorCapture() { Restore(); }
        // What was written, standard error given back.
        QByteArray Take()
        {
            Restore();
            QFile f(FPath);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }

    private:
        void Restore()
        {
            if (FSaved < 0)
                return;
            std::fflush(stderr);
            ::dup2(FSaved, STDERR_FILENO);
            ::close(FSaved);
            FSaved = -1;
        }
        QString FPath;
        int FSaved = -1;
    };

private slots:
    void init()
    {
        Deadline.Arm();
        QVERIFY(PrepareWindow());
    }

    void cleanup()
    {
        Deadline.Disarm();
        ReleaseWindow();
    }

    void downloadsToEveryProgrammerAndExits()
    {
        MakeProject(Path("job.TVK"));
        ProgrammerSim sim(2);
        // The first programmer drops off USB when its restart comes, as a real one does, while
        // the second is still taking its download: a finished download does not count as lost.
        ChannelFaults restarts;
        restarts.hangupOnRestart = true;
        sim.SetFaults(0, restarts);
        ChannelFaults slow;
        slow.replyDelayMs = 100;
        sim.SetFaults(1, slow);
        sim.Start();
        QProcess p;
        QVERIFY(RunToItsEnd(p, sim));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(CompletionWritten());
        QVERIFY(sim.HungUp(0));
        // A programmer's drop after its download is no failure: standard error has nothing of it.
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(!err.contains("port was lost"), err.constData());
        const QString log = LogText();
        QVERIFY2(log.contains(LostLine(sim, 0)), qPrintable(log));
        QVERIFY(log.indexOf(LostLine(sim, 0)) < log.lastIndexOf("Download Success!"));
        for (int j = 0; j < 2; ++j) {
            const progsim::Job job = sim.StoredJob(j);
            QVERIFY(job.valid);
            QCOMPARE(job.chipName, std::string("MKE02Z64VLD4(R)"));
            QCOMPARE(job.flashBlocks, 16);
            QVERIFY(job.flashImage.size() >= Image.size());
            QVERIFY(std::equal(Image.begin(), Image.end(), job.flashImage.begin()));
            int configs = 0, blocks = 0;
            for (const auto &pk : sim.Packets(j)) {
                configs += pk.code == 0x53;
                blocks += pk.code == 0x55;
            }
            QCOMPARE(configs, 1);
            QCOMPARE(blocks, 16);
            // The restart left the port before the program closed it.
            QCOMPARE(sim.Restarts(j), 1);
            QCOMPARE(sim.Packets(j).back().code, uint8_t{0x8A});
        }
        QVERIFY(log.contains("Download Success!"));
        sim.Stop();
    }

    // A port that opens but never answers as a programmer holds the download back, as it should;
    // a script learns which one it waits for.
    void silentPortIsNamedWhileTheRunWaits()
    {
        MakeProject(Path("job.TVK"));
        ProgrammerSim sim(2);
        ChannelFaults silent;
        silent.silent = true;
        sim.SetFaults(1, silent);
        sim.Start();
        QProcess p;
        Launch(p, sim, {Path("job.TVK"), "OFF"});
        const QString line = "Port " + QString::fromStdString(sim.PortName(1)) +
                             " has not answered as a programmer within 5 s: the download waits for it!";
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains(line.toUtf8()), 15000);
        QVERIFY(!QFile::exists(Path("ResDW.Txt")));
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        err += p.readAllStandardError();
        QCOMPARE(err.count(line.toUtf8()), 1);
        QVERIFY2(LogText().contains(line), qPrintable(LogText()));
        QCOMPARE(sim.Restarts(0), 0);
        sim.Stop();
    }

    // A port listed twice passes the scan and fails its second channel's open, which ends the
    // search there: the failure names the system's reason, the log and standard error say where
    // the search ended, and no port is said to have stayed silent but the one that opened and
    // never answered (not the one listed twice, which answered, nor the one never opened).
    void portListedTwiceEndsTheSearchWithItsReason()
    {
        MakeProject(Path("job.TVK"));
        ProgrammerSim sim(3);
        sim.Start();
        std::vector<std::string> names;
        for (int k = 0; k < sim.Channels(); ++k)
            names.push_back(sim.PortName(k));
        // The simulator's channels as the program numbers them: silent, twice, never opened.
        const std::vector<int> order = progsim::ProgramChannelOrder(names);
        ChannelFaults silent;
        silent.silent = true;
        sim.SetFaults(order[0], silent);
        const QString first = QString::fromStdString(names[order[0]]);
        const QString twice = QString::fromStdString(names[order[1]]);
        const QString last = QString::fromStdString(names[order[2]]);
        const QString map =
            QString("\\Device\\VCP0=%1;\\Device\\VCP1=%2;\\Device\\VCP2=%2;\\Device\\VCP3=%3").arg(first, twice, last);
        QProcess p;
        Launch(p, sim, {Path("job.TVK"), "OFF"}, map);
        // The silent port's notice comes at 5 s, in the same pass as any other port's would.
        const QByteArray silentLine = ("Port " + first + " has not answered as a programmer within 5 s").toUtf8();
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains(silentLine), 20000);
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        err += p.readAllStandardError();
        const QString failure = "Error opening serial port:" + twice + " (Device or resource busy)";
        const QString ended = "The search ended at port " + twice + ": " + last + " not searched!";
        QVERIFY2(err.contains(("Tebrin200Zeq: " + failure + "\n").toUtf8()), err.constData());
        QVERIFY2(err.contains(("Tebrin200Zeq: " + ended + "\n").toUtf8()), err.constData());
        QVERIFY2(err.indexOf(failure.toUtf8()) < err.indexOf(ended.toUtf8()), err.constData());
        QVERIFY2(err.count("has not answered") == 1, err.constData());
        const QString log = LogText();
        QVERIFY2(log.contains(failure) && log.contains(ended), qPrintable(log));
        QVERIFY2(log.count("has not answered") == 1, qPrintable(log));
        QVERIFY(!QFile::exists(Path("ResDW.Txt")));
        sim.Stop();
    }

    void programmerLostDuringSearchWritesNoCompletionFile()
    {
        MakeProject(Path("job.TVK"));
        ProgrammerSim sim(2);
        ChannelFaults unplugged;
        unplugged.silent = true;
        sim.SetFaults(1, unplugged);
        sim.Start();
        QProcess p;
        Launch(p, sim, {Path("job.TVK"), "OFF"});
        // Unplugged after its port opened for the identify, before it answered.
        QVERIFY(sim.WaitFor([&] { return sim.PacketCount(1) >= 1; }, 10000));
        unplugged.hangupAfterFrames = 0;
        sim.SetFaults(1, unplugged);
        // The search ends with the one programmer left, which takes the download...
        QVERIFY(sim.WaitFor([&] { return sim.Restarts(0) == 1; }, 15000));
        // ...but the run does not call that a success, and waits like any other failure.
        QVERIFY(!p.waitForFinished(3000));
        QVERIFY(!QFile::exists(Path("ResDW.Txt")));
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        // The loss was logged when it happened, not later, and standard error had it with its
        // channel.
        const QString log = LogText();
        QVERIFY2(log.contains(LostLine(sim, 1)), qPrintable(log));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains((ChannelTag(sim, 1) + LostLine(sim, 1)).toUtf8()), err.constData());
        QVERIFY(log.indexOf(LostLine(sim, 1)) < log.indexOf("Download Success!"));
        sim.Stop();
    }

    // A listed port that the search leaves out (its adapter unplugged, the account refused, or
    // another program holding it) is named with its reason in the log and once on standard
    // error. The programmer that is left takes the download, but the one on that port got
    // nothing: no ResDW.Txt, and the run waits to be ended as any failed run does.
    void leftOutPortFailsTheRun_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("missing") << "missing";
        QTest::newRow("refused") << "refused";
        QTest::newRow("held") << "held";
        QTest::newRow("outside /dev") << "outside";
    }

    void leftOutPortFailsTheRun()
    {
        QFETCH(QString, road);
        MakeProject(Path("job.TVK"));
        ProgrammerSim sim(2);
        sim.Start();
        const QString port0 = QString::fromStdString(sim.PortName(0));
        const QString dev0 = "/dev/" + port0;
        QString map = QString::fromStdString(sim.PortMap());
        QString line;
        int held = -1;
        QProcess p;
        if (road == "missing") {
            // The stable name of an adapter that is not plugged in.
            const QString byId = "serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1AB1-if00-port0";
            map = "\\Device\\VCP0=" + byId + ";\\Device\\VCP1=" + QString::fromStdString(sim.PortName(1));
            line = "Port " + byId + " cannot be opened (" + std::strerror(ENOENT) + ") and is left out!";
        } else if (road == "outside") {
            // A path mistyped into the list: it names no port, and the program opens nothing there.
            map = "\\Device\\VCP0=/tmp/ttyUSB0;\\Device\\VCP1=" + QString::fromStdString(sim.PortName(1));
            line = "Port /tmp/ttyUSB0 cannot be opened (not a port under /dev) and is left out!";
        } else if (road == "refused") {
            // A port whose mode keeps the account out. Root is never kept out, so when the test
            // runs as root the program runs as nobody, with its folder and the other port open to it.
            QVERIFY(::chmod(dev0.toLocal8Bit().constData(), 0000) == 0);
            if (::geteuid() == 0) {
                if (!CanBecomeNobody())
                    QSKIP("root is never refused a port, and cannot run the program as nobody here");
                QVERIFY(::chmod(("/dev/" + sim.PortName(1)).c_str(), 0666) == 0);
                QVERIFY(QDir().mkpath(Path("Log")));
                for (const QString &folder : {Dir->path(), Path("Log")})
                    QVERIFY(::chmod(folder.toLocal8Bit().constData(), 0777) == 0);
                p.setChildProcessModifier([] {
                    constexpr uid_t Nobody = 65534;
                    if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
                        ::_exit(126);
                });
            }
            line = "Port " + port0 + " cannot be opened (" + std::strerror(EACCES) + ") and is left out!";
        } else {
            // A terminal program has the port open (no lock).
            held = ::open(dev0.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
            QVERIFY(held >= 0);
            QFile self("/proc/self/comm");
            QVERIFY(self.open(QIODevice::ReadOnly));
            const QString name = QString::fromUtf8(self.readAll()).trimmed();
            line = QString("Port %1 is held by %2 (pid %3) and is left out!")
                       .arg(port0, name)
                       .arg(QCoreApplication::applicationPid());
        }
        const struct Release {
            int &Fd;
            ~Release()
            {
                if (Fd >= 0)
                    ::close(Fd);
            }
        } release{held};

        Launch(p, sim, {Path("job.TVK"), "OFF"}, map);
        QVERIFY(sim.WaitFor([&] { return sim.Restarts(1) == 1; }, 15000));
        const QByteArray failed = "Not every listed port has taken the download: ResDW.Txt is not written!";
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains(failed) || p.state() != QProcess::Running,
                                 10000);
        QVERIFY2(!QFile::exists(Path("ResDW.Txt")), "the run wrote ResDW.Txt");
        QVERIFY2(!p.waitForFinished(1000), "the run ended by itself");
        QVERIFY(err.contains(failed));
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + SIGTERM);
        err += p.readAllStandardError();
        // Once on standard error, though the start-up searches twice; in the log at each search.
        QVERIFY2(err.count(line.toUtf8()) == 1, err.constData());
        const QString log = LogText();
        QVERIFY2(log.count(line) == 2, qPrintable(log + "\n" + QString::fromUtf8(err)));
        QVERIFY(log.contains(QString::fromUtf8(failed)));
        QCOMPARE(sim.PacketCount(0), size_t{0});
        QVERIFY(sim.StoredJob(1).valid);
        sim.Stop();
    }

    // Every failure the log reports for a channel reaches standard error as it happens, with the
    // channel, while the run waits: a script's own output says why the run did not end.
    void channelFailuresReachStandardErrorAsTheyHappen_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("line");
        QTest::newRow("download refused") << "refused" << "Flash Memory Error!";
        QTest::newRow("time-out") << "timeout" << "Operation Time Out!";
        QTest::newRow("port lost") << "lost" << "the programmer's port was lost (%1)!";
        QTest::newRow("not a programmer") << "other" << "No device was found!";
    }

    void channelFailuresReachStandardErrorAsTheyHappen()
    {
        QFETCH(QString, road);
        QFETCH(QString, line);
        MakeProject(Path("job.TVK"));
        ProgrammerSim sim(2);
        ChannelFaults f;
        if (road == "refused") {
            f.errorStatusFor = 0x2C;
            f.errorCommand = 0x53;
        } else if (road == "timeout") {
            f.silentAfterFrames = 1;
        } else if (road == "lost") {
            f.hangupAfterFrames = 1;
        } else {
            f.deviceName = "Another Device";
        }
        sim.SetFaults(1, f);
        sim.Start();
        if (line.contains("%1"))
            line = line.arg(QString::fromStdString(sim.PortName(1)));
        line = ChannelTag(sim, 1) + line;
        QProcess p;
        Launch(p, sim, {Path("job.TVK"), "OFF"});
        QByteArray err;
        QTRY_VERIFY2_WITH_TIMEOUT((err += p.readAllStandardError()).contains(line.toUtf8()), err.constData(), 12000);
        QCOMPARE(p.state(), QProcess::Running);
        QVERIFY(!p.waitForFinished(500));
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitCode(), 128 + SIGTERM);
        QVERIFY(!QFile::exists(Path("ResDW.Txt")));
        // The good channel's lines stay in the log.
        QVERIFY2(!(err + p.readAllStandardError()).contains(ChannelTag(sim, 0).toUtf8()), err.constData());
        QVERIFY2(LogText().contains(line), qPrintable(LogText()));
        sim.Stop();
    }

    // The search is over but no download can start: the project cannot be read, or there is no
    // programmer at all. The run waits to be ended, and standard error says why, once (the
    // start-up reads the project twice).
    void runThatCannotStartSaysWhy_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("line");
        QTest::newRow("corrupted project") << "corrupted" << "Project File Data Has Been Corrupted!";
        QTest::newRow("not a project") << "foreign" << "Not Valid Zorvik Project File!";
        QTest::newRow("no port listed") << "noport"
                                        << "No programmer was found to take the download: ResDW.Txt is not written!";
    }

    void runThatCannotStartSaysWhy()
    {
        QFETCH(QString, road);
        QFETCH(QString, line);
        MakeProject(Path("job.TVK"));
        if (road == "corrupted") {
            // Cut short, as by a copy that did not finish.
            QVERIFY(::truncate(Path("job.TVK").toLocal8Bit().constData(), 3000) == 0);
        } else if (road == "foreign") {
            tebrin::test::WriteText(Path("job.TVK").toStdString(), "not a project at all\n");
        }
        ProgrammerSim sim(1);
        sim.Start();
        QProcess p;
        Launch(p, sim, {Path("job.TVK"), "OFF"}, road == "noport" ? "\\Device\\Serial0=pts/999" : QString());
        const QByteArray said = "Tebrin200Zeq: " + line.toUtf8() + "\n";
        QByteArray err;
        QTRY_VERIFY2_WITH_TIMEOUT((err += p.readAllStandardError()).contains(said), err.constData(), 10000);
        QVERIFY(!p.waitForFinished(1000));
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitCode(), 128 + SIGTERM);
        err += p.readAllStandardError();
        QVERIFY2(err.count(said) == 1, err.constData());
        QVERIFY(!QFile::exists(Path("ResDW.Txt")));
        QVERIFY2(LogText().contains(line), qPrintable(LogText()));
        // Nothing reached the programmer beyond its identify command.
        QVERIFY(sim.PacketCount(0) <= 1);
        sim.Stop();
    }

    void secondInstanceOnTheSameFolderRefuses()
    {
        ProgrammerSim sim(1);
        sim.Start();
        QProcess first;
        Launch(first, sim, {});
        // Started and searching: the programmer has its identify.
        QVERIFY(sim.WaitFor([&] { return sim.PacketCount(0) == 1; }, 10000));
        // The first instance's completion file, as its run left it.
        const QByteArray done("Download Success\r\n");
        {
            QFile res(Path("ResDW.Txt"));
            QVERIFY(res.open(QIODevice::WriteOnly));
            QCOMPARE(res.write(done), done.size());
        }
        const QStringList before = QDir(Dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        QProcess second;
        Launch(second, sim, {Path("job.TVK"), "OFF"});
        QVERIFY2(second.waitForFinished(15000), "the second instance did not end by itself");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY(second.exitCode() != 0);
        const QByteArray err = second.readAllStandardError();
        QVERIFY(err.contains("already running"));
        // Each line headed as every line of the program's standard error is.
        for (const QByteArray &line : err.split('\n'))
            QVERIFY2(line.isEmpty() || line.startsWith("Tebrin200Zeq: "), err.constData());
        QFile res(Path("ResDW.Txt"));
        QVERIFY(res.open(QIODevice::ReadOnly));
        QCOMPARE(res.readAll(), done);
        QCOMPARE(QDir(Dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QVERIFY(QDir(Path("Log")).isEmpty());
        // The second one never reached the programmer.
        QCOMPARE(sim.PacketCount(0), size_t{1});
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(15000));
        sim.Stop();
    }

    // The run waits for someone to end it; whoever does gets the log. A hang-up (a closed
    // terminal, a dropped ssh session) ends it as SIGTERM does, unless it was started under nohup;
    // SIGTERM ends it even when the starter ignored it.
    // A session gone without a hang-up (ssh without a terminal) leaves standard error a pipe that
    // no one reads: the message written into it does not end the run.
    void missingProjectKeepsRunning_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ignoredAtStart");   // the row's signal, by the starter
        QTest::addColumn<bool>("staysIgnored");
        QTest::addColumn<bool>("pipeGone");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false << false << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false << false << false;
        QTest::newRow("SIGHUP under nohup") << int(SIGHUP) << true << true << false;
        QTest::newRow("SIGTERM ignored by the starter") << int(SIGTERM) << true << false << false;
        QTest::newRow("standard error's reader gone") << int(SIGTERM) << false << false << true;
    }

    void missingProjectKeepsRunning()
    {
        QFETCH(int, signal);
        QFETCH(bool, ignoredAtStart);
        QFETCH(bool, staysIgnored);
        QFETCH(bool, pipeGone);
        ProgrammerSim sim(2);
        sim.Start();
        const QString missing = Path("gone.TVK");
        QProcess p;
        // Standard error a pipe whose reading end is closed at once.
        int gone[2] = {-1, -1};
        if (pipeGone)
            QCOMPARE(::pipe(gone), 0);
        p.setChildProcessModifier([ignoredAtStart, signal, gone] {
            if (ignoredAtStart)
                std::signal(signal, SIG_IGN);
            if (gone[1] >= 0) {
                ::dup2(gone[1], STDERR_FILENO);
                ::close(gone[0]);
                ::close(gone[1]);
            }
        });
        Launch(p, sim, {missing, "OFF"});
        if (pipeGone) {
            ::close(gone[0]);
            ::close(gone[1]);
        }
        // The search over, the project is looked for and standard error says it is missing...
        const QString why = "File of " + missing + " is not found!";
        QByteArray err;
        if (pipeGone) {
            QVERIFY(sim.WaitFor([&] { return sim.PacketCount(0) == 1 && sim.PacketCount(1) == 1; }, 10000));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains(why.toUtf8()), 10000);
        }
        // ...and the run goes on.
        QVERIFY(!p.waitForFinished(pipeGone ? 3000 : 1000));
        QCOMPARE(p.state(), QProcess::Running);
        QVERIFY(!QFile::exists(Path("ResDW.Txt")));
        for (int j = 0; j < 2; ++j) {
            QCOMPARE(sim.Packets(j).size(), size_t{1}); // the identify command only
            QCOMPARE(sim.Packets(j)[0].code, uint8_t{0x3D});
        }
        // Ended as a session ends it, with the signal's status; the log it leaves and standard
        // error tell why nothing was downloaded.
        ::kill(p.processId(), signal);
        if (staysIgnored) {
            QVERIFY(!p.waitForFinished(1000));
            p.terminate();
            signal = SIGTERM;
        }
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signal);
        QVERIFY2(LogText().contains(why), qPrintable(LogText()));
        // Once: the box it would have opened says nothing more.
        if (!pipeGone) {
            err += p.readAllStandardError();
            QVERIFY2(err.count("Tebrin200Zeq: " + why.toUtf8() + "\n") == 1, err.constData());
        }
        sim.Stop();
    }

    // An unattended run shows no box of any kind, whoever opens it: each box's text comes once on
    // standard error and the box is answered as closed (No where it asks), and the run goes on.
    // The box that no one answers, the missing project's; and those that someone at the display
    // may open: a command's typed box, the barcode window's question on leaving.
    void unattendedRunShowsNoBox()
    {
        const std::string missing = Path("gone.TVK").toStdString();
        qputenv("TEBRIN_SERIALCOMM", "\\Device\\Serial9=pts/999");
        TStandardErrorCapture capture(Path("stderr.txt"));
        QVERIFY(ShowStartupWindowUnticked(W, {missing, "OFF"}));
        qunsetenv("TEBRIN_SERIALCOMM");
        // No port listed: the search is over and the project is looked for.
        W->Timer2Timer();
        // No object file for a Download.
        W->SpdBtnDownLoadClick();
        auto barcode = std::make_unique<TBarSnPrgFrmX>(W.get());
        barcode->show();
        barcode->Button1Click();
        QVERIFY(barcode->isVisible());
        QCOMPARE(barcode->result(), int(QDialog::Rejected));
        barcode.reset();
        for (int i = 0; i < 5; ++i)
            W->Timer1Timer();
        const QByteArray err = capture.Take();
        QVERIFY2(Boxes.empty(), Boxes.empty() ? "" : Boxes[0].Text.c_str());
        for (const std::string &text : {"File of " + missing + " is not found!", std::string("Please load object file!"),
                                        std::string("确定退出扫码烧写？")})
            QVERIFY2(err.count(QByteArray::fromStdString(": " + text + "\n")) == 1, err.constData());
        // The run waits for the script's time-out, as it did with the box open.
        QVERIFY(W->isVisible());
        QVERIFY(!QFile::exists(Path("ResDW.Txt")));
    }

    // The close after SIGTERM hangs in the log's save (a disk whose sync never returns): the
    // deadline ends the program with the signal's status, and says so on standard error, naming
    // the log it could not save.
    void deadlineEndsAHungCloseWithAWord()
    {
        ProgrammerSim sim(4);
        sim.Start();
        qputenv("LD_PRELOAD", TEBRIN_HOLD_FSYNC_LIB);
        QProcess p;
        Launch(p, sim, {Path("gone.TVK"), "OFF"});
        qunsetenv("LD_PRELOAD");
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("gone.TVK is not found!"), 10000);
        QElapsedTimer clock;
        clock.start();
        p.terminate();
        QVERIFY2(p.waitForFinished(15000), "the deadline did not end the program");
        QVERIFY(clock.elapsed() >= (SignalEndSeconds - 1) * 1000);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + SIGTERM);
        err += p.readAllStandardError();
        const QByteArray said = "Tebrin200Zeq: the close after the signal did not end within 5 seconds: "
                                "ended without saving the log " + Path("Log/NXP_").toUtf8();
        QVERIFY2(err.contains(said), err.constData());
        QVERIFY(err.endsWith(".log.\n"));
        QVERIFY(QDir(Path("Log")).entryList({"NXP_*.log"}, QDir::Files).isEmpty());
        sim.Stop();
    }

    // A sender that repeats its signal while the close saves the log (timeout signals the program
    // and then its own process group; Ctrl-C may come twice at a terminal; a terminal closed
    // meanwhile hangs up) does not cost the log: the close goes on, saves it and ends with the
    // first signal's status.
    void repeatedSignalDuringTheSaveKeepsTheLog_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("timeout's two SIGTERMs") << int(SIGTERM) << int(SIGTERM);
        QTest::newRow("Ctrl-C twice") << int(SIGINT) << int(SIGINT);
        QTest::newRow("SIGHUP during the close") << int(SIGTERM) << int(SIGHUP);
    }

    void repeatedSignalDuringTheSaveKeepsTheLog()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        ProgrammerSim sim(4);
        sim.Start();
        qputenv("LD_PRELOAD", TEBRIN_SIGNAL_IN_SYNC_LIB);
        qputenv("TEBRIN_TEST_SIGNAL_IN_SYNC", QByteArray::number(second));
        QProcess p;
        Launch(p, sim, {Path("gone.TVK"), "OFF"});
        qunsetenv("LD_PRELOAD");
        qunsetenv("TEBRIN_TEST_SIGNAL_IN_SYNC");
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("gone.TVK is not found!"), 10000);
        QCOMPARE(::kill(p.processId(), first), 0);
        QVERIFY2(p.waitForFinished(15000), "the close did not end");
        err += p.readAllStandardError();
        QVERIFY2(err.contains("signal_in_sync: signal " + QByteArray::number(second) + " during the log's sync"),
                 err.constData());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + first);
        QVERIFY2(!err.contains("ended without saving"), err.constData());
        QCOMPARE(QDir(Path("Log")).entryList({"NXP_*.log"}, QDir::Files).size(), 1);
        QVERIFY2(LogText().contains("File of " + Path("gone.TVK") + " is not found!"), qPrintable(LogText()));
        sim.Stop();
    }

    // A program folder the account may not write (an install's own folder, the program started
    // without TEBRIN_PROGRAM_DIR) is said at start with the system's reason and what it costs,
    // not first found out when the log is lost; a close by a signal that cannot save the log says
    // so with the same reason. Root writes into any folder, so as root the program runs as nobody.
    void programFolderTheAccountMayNotWrite()
    {
        const std::string prog = Path("prog").toStdString();
        QCOMPARE(::mkdir(prog.c_str(), 0555), 0);
        QCOMPARE(::chmod(prog.c_str(), 0555), 0);   // whatever the umask
        ProgrammerSim sim(4);
        sim.Start();
        QProcess p;
        if (::geteuid() == 0) {
            if (!CanBecomeNobody())
                QSKIP("root writes into any folder, and cannot run the program as nobody here");
            QCOMPARE(::chmod(Dir->path().toLocal8Bit().constData(), 0755), 0);
            for (int j = 0; j < sim.Channels(); ++j)
                QCOMPARE(::chmod(("/dev/" + sim.PortName(j)).c_str(), 0666), 0);
            p.setChildProcessModifier([] {
                constexpr uid_t Nobody = 65534;
                if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
                    ::_exit(126);
            });
        }
        // The program folder is named through the environment; the shell passes it on.
        Launch(p, sim, {"-c", "TEBRIN_PROGRAM_DIR=\"$1\" exec \"$0\" \"$2\" OFF", TEBRIN_ZEQ_BIN,
                        QString::fromStdString(prog), Path("gone.TVK")},
               {}, true, "/bin/sh");
        const QByteArray denied = std::strerror(EACCES);
        const QByteArray atStart = "Tebrin200Zeq: The program folder " + QByteArray::fromStdString(prog) +
                                   "/ cannot take files (" + denied + "): this run's log, ResDW.Txt and the log saved "
                                   "every 500th chip will not be written!";
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("gone.TVK is not found!"), 10000);
        QVERIFY2(err.contains(atStart), err.constData());
        QVERIFY(err.indexOf(atStart) < err.indexOf("gone.TVK is not found!"));
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + SIGTERM);
        err += p.readAllStandardError();
        const QByteArray atClose = "Tebrin200Zeq: Cannot create file \"" + QByteArray::fromStdString(prog) + "/Log/NXP_";
        QVERIFY2(err.contains(atClose), err.constData());
        QVERIFY2(err.contains(".log\". " + denied + ".\n"), err.constData());
        struct stat st {};
        QCOMPARE(::lstat((prog + "/Log").c_str(), &st), -1);
        sim.Stop();
    }

    // The project path goes to the file system as the bytes it was given, UTF-8 or not.
    void projectNameThatIsNotUtf8Loads()
    {
        MakeProject(Path("job.TVK"));
        const std::string bytes = Dir->path().toStdString() + "/bad\xFF" "byte.TVK";
        // The folder's own removal names its files as text and cannot reach this one.
        const struct Removed {
            const std::string &Path;
            ~Removed() { ::unlink(Path.c_str()); }
        } removed{bytes};
        QCOMPARE(::rename(Path("job.TVK").toLocal8Bit().constData(), bytes.c_str()), 0);
        ProgrammerSim sim(1);
        sim.Start();
        QProcess p;
        // QProcess passes arguments as text; the shell makes the byte.
        Launch(p, sim, {"-c", "exec \"$0\" \"$1/$(printf 'bad\\377byte.TVK')\" OFF", TEBRIN_ZEQ_BIN, Dir->path()}, {},
               true, "/bin/sh");
        QVERIFY2(p.waitForFinished(15000), "the unattended run did not end by itself");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(CompletionWritten());
        QVERIFY(sim.StoredJob(0).valid);
        sim.Stop();
    }

    // A program folder whose name is not UTF-8 is the folder named, byte for byte: its lock holds
    // off a second instance, the old "ResDW.Txt" in it goes, and the log is saved in its "Log".
    void programFolderNamedInBytes()
    {
        const std::string folder = Dir->path().toStdString() + "/prog\xFF" "folder";
        QCOMPARE(::mkdir(folder.c_str(), 0777), 0);
        // The temporary folder's own removal names its files as text and cannot reach these.
        const struct Removed {
            const std::string &Path;
            ~Removed() { std::filesystem::remove_all(Path); }
        } removed{folder};
        tebrin::test::WriteText(folder + "/ResDW.Txt", "left by an earlier run");
        ProgrammerSim sim(2);
        sim.Start();
        // The environment as bytes: QProcess passes text, the shell makes the byte.
        const QStringList args{"-c", "TEBRIN_PROGRAM_DIR=\"$1/$(printf 'prog\\377folder')\" exec \"$0\" \"$1/gone.TVK\" OFF",
                               TEBRIN_ZEQ_BIN, Dir->path()};
        QProcess first;
        Launch(first, sim, args, {}, true, "/bin/sh");
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += first.readAllStandardError()).contains("gone.TVK is not found!"), 10000);
        QVERIFY2(!err.contains("cannot hold the lock file"), err.constData());
        struct stat st {};
        QCOMPARE(::lstat((folder + "/ResDW.Txt").c_str(), &st), -1);
        QCOMPARE(::lstat((folder + "/.Tebrin200Zeq.lock").c_str(), &st), 0);
        QVERIFY(::lstat((folder + "/Log").c_str(), &st) == 0 && S_ISDIR(st.st_mode));

        QProcess second;
        Launch(second, sim, args, {}, true, "/bin/sh");
        QVERIFY2(second.waitForFinished(15000), "the second instance did not end by itself");
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardError().contains("already running"));

        first.terminate();
        QVERIFY(first.waitForFinished(15000));
        QCOMPARE(first.exitCode(), 128 + SIGTERM);
        int logs = 0;
        for (const auto &e : std::filesystem::directory_iterator(folder + "/Log"))
            logs += e.path().filename().string().starts_with("NXP_");
        QCOMPARE(logs, 1);
        sim.Stop();
    }

    // The log cannot be saved (a plain file stands where the folder "Log" belongs): the run
    // still ends by itself, says why on standard error, and its status says it failed, although
    // every programmer has the job.
    void unsavedLogEndsTheRunWithFailure()
    {
        MakeProject(Path("job.TVK"));
        QVERIFY(BlockLogFolder(Dir->path()));
        ProgrammerSim sim(1);
        sim.Start();
        QProcess p;
        QVERIFY(RunToItsEnd(p, sim));
        QVERIFY(p.exitCode() != 0);
        QVERIFY(CompletionWritten());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains("Cannot create file \"" + Path("Log/NXP_")), qPrintable(err));
        sim.Stop();
    }

    // Under a file size limit (a script's ulimit) a save fails with "File too large" and the run
    // still ends by itself with a failure status; the limit's signal does not kill it.
    void fileSizeLimitFailsTheSavesNotTheRun()
    {
        MakeProject(Path("job.TVK"));
        ProgrammerSim sim(1);
        sim.Start();
        QProcess p;
        p.setChildProcessModifier([] {
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{8, 8};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        QVERIFY(RunToItsEnd(p, sim));
        QVERIFY(p.exitCode() != 0);
        QVERIFY(!QFile::exists(Path("ResDW.Txt")));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains("ResDW.Txt could not be written! File too large"), qPrintable(err));
        sim.Stop();
    }

    // From cron or ssh: no display and no platform named; or a display named that cannot be
    // reached (an ssh session's forwarded display that is gone, another account's display).
    void runsWithoutDisplay_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QStringList>("qtOptions");
        QTest::newRow("none") << QByteArray() << QStringList();
        QTest::newRow("cannot be reached") << QByteArray(":32123") << QStringList();
        // Qt takes its own options out; the project and "OFF" are what is left.
        QTest::newRow("Qt's options first") << QByteArray() << QStringList{"-style", "fusion", "-reverse"};
        // The X platform's options (and Qt's rarer ones) before the project: on the display that
        // cannot be reached as without any.
        const QByteArray stale(":32123");
        QTest::newRow("-title x") << stale << QStringList{"-title", "x"};
        QTest::newRow("-geometry") << stale << QStringList{"-geometry", "640x480+10+10"};
        QTest::newRow("-icon") << stale << QStringList{"-icon", "/nonexistent/icon.png"};
        QTest::newRow("-name") << stale << QStringList{"-name", "line4"};
        QTest::newRow("-testability") << stale << QStringList{"-testability"};
        QTest::newRow("-qdevel") << stale << QStringList{"-qdevel"};
        QTest::newRow("-display, no DISPLAY") << QByteArray() << QStringList{"-display", ":32123"};
        QTest::newRow("-title x, no display") << QByteArray() << QStringList{"-title", "x"};
        // Options a later Qt may bring, with a value or without: still the run is unattended.
        QTest::newRow("unknown option with a value") << stale << QStringList{"-qfutureoption", "value"};
        QTest::newRow("unknown option alone") << stale << QStringList{"-qfutureflag"};
    }

    void runsWithoutDisplay()
    {
        QFETCH(QByteArray, display);
        QFETCH(QStringList, qtOptions);
        StaleDisplay = display;
        const struct Reset {
            QByteArray &Display;
            ~Reset() { Display.clear(); }
        } reset{StaleDisplay};
        MakeProject(Path("job.TVK"));
        ProgrammerSim sim(1);
        sim.Start();
        QProcess p;
        QVERIFY(RunToItsEnd(p, sim, false, qtOptions));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == 0, err.constData());
        QVERIFY(CompletionWritten());
        sim.Stop();
    }

    // Qt passes over a "-platform" that ends the command line without a value: the run is one
    // without a display as any other, on the offscreen platform.
    void lastPlatformOptionWithoutValueRunsWithoutDisplay()
    {
        MakeProject(Path("job.TVK"));
        ProgrammerSim sim(1);
        sim.Start();
        QProcess p;
        QVERIFY(RunToItsEnd(p, sim, false, {}, {"-platform"}));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == 0, err.constData());
        QVERIFY(CompletionWritten());
        sim.Stop();
    }

    // The program's own arguments, read before Qt takes its options out: the project and "OFF"
    // are found whatever options stand before them, and a window run keeps its project.
    void programArgumentsLeaveOptionsOut_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("own");
        QTest::newRow("plain") << QStringList{"job.TVK", "off"} << QStringList{"job.TVK", "off"};
        QTest::newRow("Qt's and X's options")
            << QStringList{"-style", "fusion", "-title", "x", "-geometry", "1x1", "-reverse", "--name", "n", "job.TVK", "OFF"}
            << QStringList{"job.TVK", "OFF"};
        QTest::newRow("options after") << QStringList{"job.TVK", "OFF", "-qdevel", "-icon", "i.png"}
                                       << QStringList{"job.TVK", "OFF"};
        QTest::newRow("-style=") << QStringList{"-style=fusion", "job.TVK", "OFF"} << QStringList{"job.TVK", "OFF"};
        QTest::newRow("window run") << QStringList{"-title", "x", "job.TVK"} << QStringList{"job.TVK"};
        QTest::newRow("OFF third is no unattended run") << QStringList{"a", "b", "OFF"} << QStringList{"a", "b", "OFF"};
        QTest::newRow("unknown, a value") << QStringList{"-qnew", "v", "job.TVK", "OFF"} << QStringList{"job.TVK", "OFF"};
        QTest::newRow("unknown, alone") << QStringList{"-qnew", "job.TVK", "OFF"} << QStringList{"job.TVK", "OFF"};
        QTest::newRow("unknown, window run") << QStringList{"-qnew", "job.TVK"} << QStringList{"job.TVK"};
        QTest::newRow("./-name") << QStringList{"./-job.TVK", "OFF"} << QStringList{"./-job.TVK", "OFF"};
    }

    void programArgumentsLeaveOptionsOut()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, own);
        std::vector<QByteArray> bytes{"Tebrin200Zeq"};
        for (const QString &a : args)
            bytes.push_back(a.toUtf8());
        std::vector<char *> argv;
        for (QByteArray &b : bytes)
            argv.push_back(b.data());
        QStringList got;
        for (const std::string &a : ProgramArgumentTexts(static_cast<int>(argv.size()), argv.data()))
            got << QString::fromStdString(a);
        QCOMPARE(got, own);
    }

    // A window run, or the upgrader, with a display that cannot be reached says so in one line
    // and ends with status 1, not with Qt's abort ("Reinstalling the application may fix this
    // problem", status 134). With no display named at all, likewise.
    void windowWithoutReachableDisplayEndsWithALine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("line");
        const QByteArray unreached = ": no display to show the window on: \":32123\" cannot be reached.\n";
        QTest::newRow("window") << TEBRIN_ZEQ_BIN << QByteArray(":32123") << QStringList() << "Tebrin200Zeq" + unreached;
        QTest::newRow("window with a project") << TEBRIN_ZEQ_BIN << QByteArray(":32123") << QStringList{"job.TVK"}
                                               << "Tebrin200Zeq" + unreached;
        QTest::newRow("window, no display") << TEBRIN_ZEQ_BIN << QByteArray() << QStringList()
                                            << QByteArray("Tebrin200Zeq: no display to show the window on (DISPLAY and "
                                                          "WAYLAND_DISPLAY are not set): start it on the desktop, or run "
                                                          "a project unattended (Tebrin200Zeq <project> OFF).\n");
        QTest::newRow("upgrader") << TEBRIN_UPDATER_BIN << QByteArray(":32123") << QStringList()
                                  << "Tebrin200ZeqUpdater" + unreached;
        QTest::newRow("upgrader, no display") << TEBRIN_UPDATER_BIN << QByteArray() << QStringList()
                                              << QByteArray("Tebrin200ZeqUpdater: no display to show the window on "
                                                            "(DISPLAY and WAYLAND_DISPLAY are not set).\n");
        // A platform named that shows nothing on a display (one that does not exist, a frame
        // buffer that cannot be opened): that platform is what failed, whatever the display.
        const QByteArray nonsense = ": no window system to show the window on: the platform \"nonsense\" ";
        QTest::newRow("window, -platform nonsense") << TEBRIN_ZEQ_BIN << QByteArray(":32123")
                                                    << QStringList{"-platform", "nonsense"}
                                                    << "Tebrin200Zeq" + nonsense + "(-platform) could not be started.\n";
        QTest::newRow("upgrader, QT_QPA_PLATFORM=nonsense, no display")
            << TEBRIN_UPDATER_BIN << QByteArray() << QStringList{"QT_QPA_PLATFORM=nonsense"}
            << "Tebrin200ZeqUpdater" + nonsense + "(QT_QPA_PLATFORM) could not be started.\n";
        // Beside X, the X display is what failed.
        QTest::newRow("window, QT_QPA_PLATFORM=nonsense;xcb")
            << TEBRIN_ZEQ_BIN << QByteArray(":32123") << QStringList{"QT_QPA_PLATFORM=nonsense;xcb"}
            << "Tebrin200Zeq" + unreached;
    }

    void windowWithoutReachableDisplayEndsWithALine()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, display);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, line);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        if (!display.isEmpty())
            env.insert("DISPLAY", QString::fromLatin1(display));
        // NAME=value arguments go to the environment.
        for (const QString &a : QStringList(args))
            if (a.startsWith("QT_QPA_PLATFORM=")) {
                env.insert("QT_QPA_PLATFORM", a.section('=', 1));
                args.removeOne(a);
            }
        env.insert("TEBRIN_PROGRAM_DIR", Dir->path());
        env.insert("TEBRIN_SERIALCOMM", "");
        env.insert("TEBRIN_FTDI_DEVICES", "");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Dir->path());
        p.start(program, args);
        QVERIFY(p.waitForStarted(10000));
        const bool ended = p.waitForFinished(15000);
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        QVERIFY2(ended, "the program went on without a display");
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitStatus() == QProcess::NormalExit, err.constData());
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(err, line);
    }

    // A script reads an unattended run's standard error: only the program's own lines reach it,
    // none of Qt's (no runtime folder named, a box that cannot open on the offscreen platform).
    void standardErrorCarriesOnlyTheProgramsLines()
    {
        ProgrammerSim sim(1);
        sim.Start();
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        QProcess p;
        Launch(p, sim, {Path("gone.TVK"), "OFF"}, {}, false);
        if (!runtime.isEmpty())
            qputenv("XDG_RUNTIME_DIR", runtime);
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("gone.TVK is not found!"), 10000);
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        err += p.readAllStandardError();
        for (const QByteArray &line : err.split('\n'))
            QVERIFY2(line.isEmpty() || line.startsWith("Tebrin200Zeq: "), err.constData());
        sim.Stop();
    }

    // A port listed twice opens the first time and not the second: the search's error box opens
    // from the window's first show, before any window is active. SIGTERM still ends the program.
    void terminationEndsTheStartUpErrorBox()
    {
        ProgrammerSim sim(1);
        sim.Start();
        const QString port = QString::fromStdString(sim.PortName(0));
        QProcess p;
        Launch(p, sim, {}, QString("\\Device\\VCP0=%1;\\Device\\VCP1=%1").arg(port));
        // The identify command leaves on the first port just before the second one fails.
        QVERIFY(sim.WaitFor([&] { return !sim.Packets(0).empty(); }, 10000));
        p.terminate();
        QVERIFY2(p.waitForFinished(2000), "SIGTERM did not end the program within 2 s");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + SIGTERM);
        sim.Stop();
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    UnattendedE2eTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "unattended_e2e_test.moc"
