// The operator window: start-up state, shutdown log, hidden-item shortcut, default error box,
// initial control values, and a rendering of the window for a look at its layout.
#include "shell/about_form.h"
#include "app/app_windows.h"
#include "shell/application.h"
#include "app/blank_fill_dialog.h"
#include "app/file_dialogs.h"
#include "app/fill_data_dialog.h"
#include "app/load_offset_dialog.h"
#include "app/read_address_dialog.h"
#include "app/delphi_widgets.h"
#include "app/main_zeq.h"
#include "shell/log_view.h"
#include "app/hex_view_model.h"
#include "app/instance_lock.h"
#include "shell/message_boxes.h"
#include "shell/signal_close.h"
#include "state/defin_zeq.h"
#include "base/format.h"
#include "base/handler_guard.h"
#include "state/log_text.h"
#include "serial/comm.h"
#include "app/chip_select_form.h"
#include "modal_support.h"
#include "screenshot_support.h"
#include "window_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QMenuBar>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <csignal>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

class MainWindowTest : public QObject, private TWindowTest {
    Q_OBJECT

private:

    QString Path(const QString &name) const { return Dir->path() + QLatin1Char('/') + name; }

    // A fresh program folder and a started window (no command-line arguments).
    void Start(const std::vector<std::string> &args = {})
    {
        QVERIFY(StartWindow(args));
    }

    QStringList LogFiles() const
    {
        return QDir(Path("Log")).entryList({"NXP_*.log"}, QDir::Files);
    }

private slots:
    void init()
    {
        QVERIFY(PrepareWindow());
    }

    void cleanup()
    {
        ReleaseWindow();
        if (SignalExitStatus() != 0) {
            // This process goes on: the signal's deadline is disarmed, and one run of the
            // application's loop lets the loops the signal ended run again.
            ForgetSignal();
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        }
    }

    void startupState()
    {
        {
            QFile old(Path("ResDW.Txt"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("left by an earlier run");
        }
        FlashImage[123] = 0x12;
        EepImage[tebrin::EepImageSize - 1] = 0x34;
        // The window starts both timers as it is built. With no port listed, Timer2 stops itself
        // on its first tick, which a loaded machine may reach before the window is exposed: the
        // timers are looked at before the event loop first turns.
        W.reset(CreateStartupWindows());
        QVERIFY(W->Timer1->isActive());
        QCOMPARE(W->Timer1->interval(), 10);
        QVERIFY(W->Timer2->isActive());
        QCOMPARE(W->Timer2->interval(), 100);
        QVERIFY(ShowBuiltWindow(*W));

        QCOMPARE(QString::fromStdString(ProgramDir), Dir->path() + QLatin1Char('/'));
        const auto lines = W->MemoLines();
        QCOMPARE(lines.size(), size_t{1});
        const std::string greeting = "Hello Tebrin200Zeq User!------" + ShortDateText();
        QVERIFY2(lines[0].rfind("> ", 0) == 0, lines[0].c_str());
        QVERIFY2(lines[0].size() > greeting.size() &&
                     lines[0].compare(lines[0].size() - greeting.size(), greeting.size(), greeting) == 0,
                 lines[0].c_str());
        QCOMPARE(W->MemoLineCount(), 1);

        const int eep = W->ViewPageCtrl->indexOf(W->TabSheetEep);
        QVERIFY(!W->ViewPageCtrl->isTabVisible(eep));
        QCOMPARE(W->ViewPageCtrl->currentWidget(), W->TabSheetChip);
        W->ViewPageCtrl->setCurrentIndex(eep);
        QVERIFY(W->ViewPageCtrl->currentIndex() != eep);
        // Shown, chosen, hidden again: another page takes its place.
        W->ViewPageCtrl->setTabVisible(eep, true);
        W->ViewPageCtrl->setCurrentIndex(eep);
        QCOMPARE(W->ViewPageCtrl->currentIndex(), eep);
        W->ViewPageCtrl->setTabVisible(eep, false);
        QVERIFY(W->ViewPageCtrl->currentIndex() != eep);
        W->ViewPageCtrl->setCurrentWidget(W->TabSheetChip);

        QVERIFY(std::all_of(FlashImage, FlashImage + tebrin::FlashImageSize, [](uint8_t b) { return b == 0xFF; }));
        QVERIFY(std::all_of(EepImage, EepImage + tebrin::EepImageSize, [](uint8_t b) { return b == 0; }));
        QVERIFY(!QFile::exists(Path("ResDW.Txt")));
        QVERIFY(QDir(Path("Log")).exists());

        QCOMPARE(CurChip.PageCount, uint16_t{8});
        QCOMPARE(Ctrl.AutoDetect, uint8_t{15});
        QCOMPARE(Ctrl.PowerStable, uint8_t{5});
        QCOMPARE(CurChip.CrpWord, 0xFFFFFFFFu);
        QCOMPARE(CommandLineMode, uint8_t{0});
        QCOMPARE(UnattendedOff, uint8_t{0});
        QCOMPARE(Channels[0].ChannelComms, W->SPxComm1);
        QCOMPARE(Channels[3].ChannelComms, W->SPxComm4);
        QCOMPARE(Ui().ChannelGauges(2), &W->Gauge3->Model);

        for (QTableView *v : {W->HexViewer, W->EEPView}) {
            QCOMPARE(v->model()->columnCount(), 18);
            QCOMPARE(v->columnWidth(0), 70);
            QCOMPARE(v->columnWidth(17), 130);
            QCOMPARE(v->model()->headerData(1, Qt::Horizontal).toString(), QString("  0"));
            QCOMPARE(v->model()->headerData(11, Qt::Horizontal).toString(), QString("  A"));
            QCOMPARE(v->model()->headerData(16, Qt::Horizontal).toString(), QString("  F"));
        }
        QCOMPARE(&Ui(), static_cast<TUiSink *>(W.get()));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("off");
        QTest::addColumn<QString>("project");
        QTest::newRow("none") << QStringList{} << 0 << 0 << QString();
        QTest::newRow("project") << QStringList{"a.TVK"} << 1 << 0 << QString("a.TVK");
        QTest::newRow("project off") << QStringList{"a.TVK", "off"} << 1 << 1 << QString("a.TVK");
        QTest::newRow("project Off extra") << QStringList{"a.TVK", "Off", "x"} << 1 << 1 << QString("a.TVK");
        QTest::newRow("project other") << QStringList{"a.TVK", "ON"} << 1 << 0 << QString("a.TVK");
        QTest::newRow("OFF alone is a path") << QStringList{"OFF"} << 1 << 0 << QString("OFF");
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, mode);
        QFETCH(int, off);
        QFETCH(QString, project);
        std::vector<std::string> a;
        for (const QString &s : args)
            a.push_back(s.toStdString());
        DownloadsDone = 9;
        Start(a);
        QCOMPARE(int(CommandLineMode), mode);
        QCOMPARE(int(UnattendedOff), off);
        QCOMPARE(QString::fromStdString(ProjectPath), project);
        QCOMPARE(int(DownloadsDone), mode ? 0 : 9);
    }

    void shutdownLog_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("saved");
        QTest::newRow("6 lines are not saved") << 6 << false;
        QTest::newRow("7 lines are saved") << 7 << true;
    }

    void shutdownLog()
    {
        QFETCH(int, lines);
        QFETCH(bool, saved);
        Start();
        while (W->MemoLineCount() < lines)
            W->AddLogLine("line " + std::to_string(W->MemoLineCount()));
        const auto memo = W->MemoLines();
        W->SpdBtnExitClick();
        QVERIFY(!W->isVisible());
        QVERIFY(Boxes.empty());
        const QStringList files = LogFiles();
        QCOMPARE(files.size(), saved ? 1 : 0);
        if (!saved)
            return;
        QVERIFY(files[0].endsWith(".log"));
        QVERIFY(!files[0].contains(':') && !files[0].contains('/') && !files[0].contains('-'));
        QFile f(Path("Log/" + files[0]));
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList written = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(written.size(), lines);
        for (int i = 0; i < lines; ++i)
            QCOMPARE(written[i].toStdString(), memo[size_t(i)]);
    }

    // A run killed between writing a file and giving it its name leaves a hidden temporary; the
    // next start removes those of the program folder and its log folder, and none of the user's
    // files, whatever their names.
    void startupRemovesLeftoversOfKilledSavesOnly()
    {
        const QStringList leftovers{".ResDW.Txt.tebrin-a1B2c3", ".RAzURAZ_2026_12_08_09_13_22.log.tebrin-ZZZZZZ",
                                    "Log/.NXP_2026_12_08_10_05_03.log.tebrin-000000"};
        const QStringList kept{"ResDW.backup", "ResDW.Orig12", "ResDW.a1B2c3", "Log/ResDW.a1B2c3"};
        QVERIFY(QDir().mkdir(Path("Log")));
        for (const QString &name : leftovers + kept) {
            QFile f(Path(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Written an hour ago: no save still under way.
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        Start();
        for (const QString &name : leftovers)
            QVERIFY2(!QFile::exists(Path(name)), qPrintable(name));
        for (const QString &name : kept)
            QVERIFY2(QFile::exists(Path(name)), qPrintable(name));
    }

    void shutdownLogFailureShowsErrorBoxAndStillCloses()
    {
        Start();
        // "Log" replaced by a plain file: the log cannot be created.
        QVERIFY(BlockLogFolder(Dir->path()));
        for (int i = 0; i < 7; ++i)
            W->AddLogLine("x");
        W->close();
        QVERIFY(!W->isVisible());
        QCOMPARE(Boxes.size(), size_t{1});
        QVERIFY(Boxes[0].IsError);
        QVERIFY2(Boxes[0].Text.find("Cannot create file") != std::string::npos, Boxes[0].Text.c_str());
    }

    // A log folder that cannot take the log is said at start, with the system's reason and what
    // it costs, not first found out when the log is lost. Root writes into any folder: a plain
    // file where the folder belongs stops every account.
    void logFolderThatCannotTakeTheLogIsSaidAtStart()
    {
        QVERIFY(BlockLogFolder(Dir->path()));
        Start();
        const std::string line = "The log folder " + Path("Log").toStdString() + " cannot take files (" +
                                 std::strerror(ENOTDIR) + "): this run's log will be lost when the program ends! "
                                 "Set TEBRIN_PROGRAM_DIR to a folder this account may write.";
        QCOMPARE(LogLinesEndingWith(*W, line), 1);
        QCOMPARE(W->MemoLineCount(), 2);
    }

    // SIGTERM, SIGINT (Ctrl-C) and SIGHUP (a closed terminal, a dropped ssh session) close the
    // window as its title-bar close does (the log saved when it can be) and end every event loop
    // with the signal's status, whatever box is open: none, a command's box, or the close's own
    // error box. Once the signal came no box waits, not even the one of the close that the signal
    // makes.
    void terminationSignalEndsEveryLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("openBox");   // the box open when the signal comes
        QTest::addColumn<bool>("logBlocked");
        QTest::newRow("no box") << int(SIGTERM) << QString() << false;
        QTest::newRow("a command's box") << int(SIGTERM) << QString("command") << false;
        QTest::newRow("the close's error box") << int(SIGTERM) << QString("close") << true;
        QTest::newRow("the signal's close cannot save the log") << int(SIGTERM) << QString() << true;
        QTest::newRow("SIGINT, no box") << int(SIGINT) << QString() << false;
        QTest::newRow("SIGHUP, no box") << int(SIGHUP) << QString() << false;
        QTest::newRow("SIGHUP, a command's box") << int(SIGHUP) << QString("command") << false;
    }

    void terminationSignalEndsEveryLoop()
    {
        QFETCH(int, signal);
        QFETCH(QString, openBox);
        QFETCH(bool, logBlocked);
        Start();
        for (int i = 0; i < 7; ++i)
            W->AddLogLine("busy");
        if (logBlocked)
            QVERIFY(BlockLogFolder(Dir->path()));
        CloseWindowOnSignals(W.get());
        // Real boxes, each with its own event loop.
        SetMessageBoxHook(nullptr);
        bool boxSeen = false;
        bool leftOpen = false;
        WhenModalShown<QMessageBox>(W.get(), [&](QMessageBox &b) {
            boxSeen = true;
            if (openBox.isEmpty()) {
                b.reject();
                return;
            }
            std::raise(signal);
            // A box the signal does not end fails the test, well before the signal's deadline
            // would end this process.
            QTimer::singleShot(SignalEndSeconds * 1000 / 2, &b, [&leftOpen, &b] {
                leftOpen = true;
                b.reject();
            });
        });
        if (openBox == "command")
            ShowMessageBox("Waits for OK");
        else if (openBox == "close")
            W->close();
        else
            std::raise(signal);
        QTRY_VERIFY(!W->isVisible());
        QVERIFY(!leftOpen);
        QCOMPARE(boxSeen, !openBox.isEmpty());
        QCOMPARE(SignalExitStatus(), 128 + signal);
        QCOMPARE(LogFiles().size(), logBlocked ? 0 : 1);
    }

    // A signal that came while no event loop ran (the window's first show, busy in the start-up
    // search) is handled before the application's loop starts: the window closes, saving its log.
    void signalBeforeTheLoopStillClosesTheWindow()
    {
        Start();
        for (int i = 0; i < 7; ++i)
            W->AddLogLine("busy");
        CloseWindowOnSignals(W.get());
        std::raise(SIGTERM);
        QCOMPARE(RunUntilWindowCloses(W.get(), [] { return 7; }), 128 + SIGTERM);
        QVERIFY(!W->isVisible());
        QCOMPARE(LogFiles().size(), 1);
    }

    // A close that hangs (a port that does not close, a disk that does not answer) runs no event
    // loop: the deadline ends the process, with the first signal's status. A second signal, of
    // whatever kind, neither ends it sooner nor changes its status: a close once begun saves what
    // it can.
    void deadlineEndsAHungCloseWhateverSignalFollows_data()
    {
        QTest::addColumn<int>("secondSignal");   // 0: none
        QTest::newRow("no second signal") << 0;
        QTest::newRow("SIGINT during the close") << int(SIGINT);
    }

    void deadlineEndsAHungCloseWhateverSignalFollows()
    {
        QFETCH(int, secondSignal);
        Start();
        CloseWindowOnSignals(W.get());
        QElapsedTimer clock;
        clock.start();
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The copy has this thread only: nothing but async-signal-safe calls.
            std::raise(SIGTERM);
            if (secondSignal != 0)
                std::raise(secondSignal);
            ::sleep(SignalEndSeconds * 4);
            ::_exit(0);
        }
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && clock.elapsed() < SignalEndSeconds * 8000)
            QThread::msleep(20);
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        QCOMPARE(ended, child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 128 + SIGTERM);
        QVERIFY2(clock.elapsed() >= (SignalEndSeconds - 1) * 1000, "the close ended before its deadline");
    }

    // The program ends with its main window (the end of an unattended run closes it by itself)
    // even when a window it does not own, such as a box without a parent, is still open; with
    // the status the window gives. The window's own boxes and dialogs close with it anyway.
    void programEndsWithItsWindow()
    {
        Start();
        bool leftOpen = false;
        WhenModalShown<QMessageBox>(W.get(), [&](QMessageBox &b) {
            W->close();
            QTimer::singleShot(3000, &b, [&leftOpen, &b] {
                leftOpen = true;
                b.reject();
            });
        });
        QTimer::singleShot(0, W.get(), [] {
            QMessageBox box(QMessageBox::NoIcon, "Other", "Not the window's own", QMessageBox::Ok);
            box.exec();
        });
        // Should the loop not end, the test fails instead of hanging.
        QTimer stop;
        stop.setSingleShot(true);
        connect(&stop, &QTimer::timeout, [] { QCoreApplication::exit(0); });
        stop.start(6000);
        QCOMPARE(RunUntilWindowCloses(W.get(), [] { return 7; }), 7);
        stop.stop();
        QVERIFY(!leftOpen);
        QVERIFY(!W->isVisible());
    }

    // A second program on a folder that one already runs on says so and does not start; a
    // folder that cannot hold the lock file (read-only, missing) does not stop the program.
    void secondInstanceOnTheFolderSaysSo()
    {
        const std::string dir = Path("").toStdString();
        const TFolderLock first = LockFolder(dir);
        QCOMPARE(first.State, TFolderLockState::Held);
        QVERIFY(!HoldProgramFolder());
        QCOMPARE(Boxes.size(), size_t{1});
        QVERIFY2(Boxes[0].Text.find("already running with this program folder:\n" + dir + "\n") != std::string::npos,
                 Boxes[0].Text.c_str());
        QVERIFY(!QDir(Path("Log")).exists());

        // The box as the operator sees it.
        SetMessageBoxHook(nullptr);
        bool shot = false;
        WhenModalShown<QMessageBox>(this, [&shot](QMessageBox &box) {
            shot = SaveScreenshot(&box, QStringLiteral("second_instance_box"));
            box.accept();
        });
        QVERIFY(!HoldProgramFolder());
        QVERIFY(shot);
        RecordBoxes();
        ::close(first.Fd);

        qputenv("TEBRIN_PROGRAM_DIR", Path("missing").toUtf8());
        QCOMPARE(LockFolder(Path("missing/").toStdString()).State, TFolderLockState::Unavailable);
        QVERIFY(HoldProgramFolder());
        QVERIFY(Boxes.empty());
    }

    void clearInformation()
    {
        Start();
        W->AddLogLine("more");
        W->ClearInformation1->trigger();
        QCOMPARE(W->MemoLineCount(), 0);
        QVERIFY(W->MemoLines().empty());
        W->AddLogLine("again");
        QCOMPARE(W->MemoLineCount(), 1);
    }

    // The memo is a view of the log: it shows the rows in sight, follows the newest line while
    // it stands at the end (and stays where the operator scrolled it otherwise), copies the
    // selected lines with Ctrl+C, each with its line end, and "Clear Information" empties both.
    void memoShowsTheLog()
    {
        Start();
        W->ClearInformation1->trigger();
        TLogView *memo = W->InfoMemo;
        QScrollBar *bar = memo->verticalScrollBar();
        const int rows = memo->VisibleRowCount();
        QVERIFY(rows >= 5);
        for (int i = 0; i < 3 * rows; ++i)
            W->MemoAppend("> line " + std::to_string(i));
        QCoreApplication::processEvents();   // the memo takes new lines when the loop turns
        QCOMPARE(bar->maximum(), 2 * rows);
        QCOMPARE(memo->FirstVisibleRow(), 2 * rows);    // the newest line is the last in sight
        QCOMPARE(memo->RowAt(memo->viewport()->height() - TLogView::Margin - 1), 3 * rows - 1);
        QVERIFY(SaveScreenshot(W.get(), QStringLiteral("main_window_log")));

        bar->setValue(3);
        W->MemoAppend("> line " + std::to_string(3 * rows));
        QCoreApplication::processEvents();
        QCOMPARE(memo->FirstVisibleRow(), 3);
        QCOMPARE(memo->RowAt(TLogView::Margin), 3);
        bar->setValue(bar->maximum());
        W->MemoAppend("> line " + std::to_string(3 * rows + 1));
        QCoreApplication::processEvents();
        QCOMPARE(memo->FirstVisibleRow(), 2 * rows + 2);

        // A click at the start of a line and a shift-click at the start of another, then Ctrl+C.
        const int top = memo->FirstVisibleRow();
        const auto rowPoint = [&](int row) { return QPoint(TLogView::Margin, TLogView::Margin + (row - top) * memo->RowHeight() + 2); };
        memo->setFocus();
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, rowPoint(top + 1));
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(top + 4));
        QVERIFY(memo->Anchor() == (TLogPos{top + 1, 0}));
        QVERIFY(memo->Caret() == (TLogPos{top + 4, 0}));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString("> line %1\n> line %2\n> line %3\n").arg(top + 1).arg(top + 2).arg(top + 3));
        // A shift-click within a line ends the selection there, by character.
        const QPoint within = rowPoint(top + 4) + QPoint(memo->fontMetrics().horizontalAdvance("> li") + 1, 0);
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::ShiftModifier, within);
        QCOMPARE(memo->SelectedText(), QString("> line %1\n> line %2\n> line %3\n> li").arg(top + 1).arg(top + 2).arg(top + 3));
        QVERIFY(SaveScreenshot(W.get(), QStringLiteral("main_window_log_selected")));

        W->ClearInformation1->trigger();
        QCOMPARE(W->MemoLineCount(), 0);
        QCOMPARE(bar->maximum(), 0);
        QVERIFY(!memo->HasSelection());
        QCOMPARE(memo->RowAt(TLogView::Margin), -1);
        W->AddLogLine("again");
        QCoreApplication::processEvents();
        QCOMPARE(W->MemoLineCount(), 1);
        QCOMPARE(memo->RowAt(TLogView::Margin), 0);

        // A line wider than the memo wraps onto the rows below it, as in an edit box.
        std::string wide;
        while (wide.size() < 300)
            wide += "Start Auto-Programming, ";
        W->MemoAppend(wide);
        W->MemoAppend("short");
        QCoreApplication::processEvents();
        const int h = memo->RowHeight();
        QCOMPARE(memo->RowAt(TLogView::Margin + h + 1), 1);
        QCOMPARE(memo->RowAt(TLogView::Margin + 2 * h + 1), 1);
        QCOMPARE(memo->RowAt(TLogView::Margin + 4 * h + 1), 1);   // 300 characters take five rows or more
        QCOMPARE(memo->horizontalScrollBar()->maximum(), 0);
    }

    // The close's save of a memo far larger than one write: every line as the memo shows it,
    // in UTF-8, empty lines included, each ended by CR LF, and nothing more.
    void shutdownLogHoldsTheWholeMemoByteForByte()
    {
        Start();
        W->MemoClear();
        std::string want;
        for (int i = 0; i < 6000; ++i) {
            const std::string line = i % 3 == 2 ? std::string()
                                   : i % 3 == 1 ? "> 09:13:22 C" + std::to_string(i % 4 + 1) + ": 串口接收超时！ " + std::to_string(i)
                                                : "> Total OK Number is : " + std::to_string(i) + ", NG is 0";
            W->MemoAppend(line);
            want += line + "\r\n";
        }
        W->SpdBtnExitClick();
        QVERIFY(Boxes.empty());
        const QStringList files = LogFiles();
        QCOMPARE(files.size(), 1);
        QFile f(Path("Log/" + files[0]));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        QVERIFY(written.size() > 128 * 1024);
        QVERIFY(written == QByteArray::fromStdString(want));
        QCOMPARE(QDir(Path("Log")).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
    }

    void hiddenReadChipIdAnswersCtrlI()
    {
        Start();
        QVERIFY(!W->ReadChipIDInfo1->isVisible());
        QVERIFY(!W->ReadChipInfoMemory1->isVisible());
        QVERIFY(W->ReadChipInfoMemory1->shortcut().isEmpty());
        W->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(W.get()));
        QSignalSpy viaShortcut(W->ReadChipIDShortcut, &QShortcut::activated);
        QSignalSpy viaAction(W->ReadChipIDInfo1, &QAction::triggered);
        QTest::keyClick(W->MCUNameEdit, Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(viaShortcut.count() + viaAction.count(), 1);

        // A function key in any control runs the command of its tool-bar button.
        QSignalSpy prog(W->Programming1, &QAction::triggered);
        QTest::keyClick(W->OptionControl<QSpinBox>("SpinEditPwr"), Qt::Key_F8);
        QCOMPARE(prog.count(), 1);

        // Every menu shortcut but the editing key Ctrl+X reaches its item from a field being typed in.
        W->SNEdit->setEnabled(true);
        const std::pair<QAction *, QKeyCombination> keys[] = {
            {W->LoadFile1, Qt::CTRL | Qt::Key_L},     {W->SaveFile1, Qt::CTRL | Qt::Key_S},
            {W->AutoProgram1, QKeyCombination(Qt::Key_F5)}, {W->Download1, Qt::CTRL | Qt::Key_D},
            {W->ChipBlankCheck1, QKeyCombination(Qt::Key_F6)}, {W->EraseChip1, QKeyCombination(Qt::Key_F7)},
            {W->Programming1, QKeyCombination(Qt::Key_F8)}, {W->Verification1, QKeyCombination(Qt::Key_F9)},
            {W->ReadChipMemory1, Qt::CTRL | Qt::Key_R},
        };
        for (const auto &[action, key] : keys) {
            for (QWidget *field : std::initializer_list<QWidget *>{W->SNEdit, W->SpinEditIn, W->ComboBoxCOM}) {
                field->setFocus();
                QSignalSpy spy(action, &QAction::triggered);
                QTest::keyClick(field, key.key(), key.keyboardModifiers());
                QVERIFY2(spy.count() == 1, qPrintable(action->text() + " in " + field->objectName()));
            }
        }

        // Shown, the item answers through its own action and the stand-in is off.
        W->ReadChipIDInfo1->setVisible(true);
        QVERIFY(!W->ReadChipIDShortcut->isEnabled());
        W->ReadChipIDInfo1->setVisible(false);
        QVERIFY(W->ReadChipIDShortcut->isEnabled());
    }

    // An error raised in a handler ends it at the binding, in the default error box; the window
    // and the event loop go on.
    void defaultErrorBoxCatchesHandlerErrors()
    {
        Start();
        const std::string missing = Path("missing.hex").toStdString();
        SetFileDialogHook([missing](TFileDialog &d) {
            d.FileName = missing;
            return true;
        });
        QTest::mouseClick(W->SpdBtnOpen, Qt::LeftButton);
        QCOMPARE(Boxes.size(), size_t{1});
        QVERIFY(Boxes[0].IsError);
        QCOMPARE(Boxes[0].Type, mtError);
        QCOMPARE(Boxes[0].Text, "Cannot open file \"" + missing + "\". No such file or directory.");
        QCOMPARE(QString::fromStdString(Boxes[0].Title), QString("Tebrin200Zeq Programmer Wizard"));

        // The same handler through its menu item and shortcut, and a timer's guarded handler.
        W->LoadFile1->trigger();
        QCOMPARE(Boxes.size(), size_t{2});
        QTimer::singleShot(0, W.get(), tebrin::Guarded([] { tebrin::StrToInt("abc"); }));
        QTRY_COMPARE(Boxes.size(), size_t{3});
        QCOMPARE(QString::fromStdString(Boxes[2].Text), QString("'abc' is not a valid integer value."));
        QVERIFY(W->isVisible());

        // The window still works afterwards.
        W->ClearInformation1->trigger();
        QCOMPARE(W->MemoLineCount(), 0);
    }

    void messageBoxesGoThroughTheHook()
    {
        Start();
        BoxAnswer = mrAbort;
        Ui().ShowMessage("plain");
        QCOMPARE(Ui().MessageDlg("ask", mtConfirmation, mbAbort | mbIgnore), int(mrAbort));
        QCOMPARE(Boxes.size(), size_t{2});
        QCOMPARE(QString::fromStdString(Boxes[0].Text), QString("plain"));
        QCOMPARE(Boxes[1].Type, mtConfirmation);
        QCOMPARE(Boxes[1].Buttons, unsigned(mbAbort | mbIgnore));
        Ui().SetStatusPanel(2, "file.hex");
        QCOMPARE(W->StatusPanels[2]->text(), QString("file.hex"));
        Ui().SetInfoPanel("Device = X");
        QCOMPARE(W->InfoPanel->text(), QString("Device = X"));
    }

    // Each control as the window's first showing leaves it: a row names the control and what it
    // shows ("checked", a spin box's "min..max step s = value", an edit's text), then whether it
    // is shown and enabled.
    void initialControls_data()
    {
        QTest::addColumn<QString>("expected");
        const std::pair<const char *, const char *> rows[] = {
            {"CheckBoxBLK", "unchecked shown enabled"},
            {"ChkBoxEnEep", "unchecked shown enabled"},
            {"ChkBoxFlshDrv", "checked hidden enabled"},
            {"ChkPCFxProt", "checked hidden enabled"},
            {"ChkBoxSNEE", "unchecked hidden enabled"},
            {"ChkBoxVfyO", "unchecked hidden enabled"},
            {"CheckBoxSN", "unchecked shown enabled"},
            {"ChkBoCuSN", "unchecked shown disabled"},
            {"ChkBoxPCSN", "unchecked shown disabled"},
            {"ChkBoxSNDP", "unchecked shown disabled"},
            {"SNOrderChk", "unchecked shown disabled"},
            {"ChkBoxStrSN", "unchecked shown disabled"},
            {"CheckBoxCtrl", "unchecked shown enabled"},
            {"ChkBoxShutPow", "checked shown enabled"},
            {"ChkBoxStrChip", "unchecked hidden enabled"},
            {"ChkBoxMute", "unchecked hidden enabled"},
            {"ChkBoxErsRST", "unchecked hidden enabled"},
            {"ChkBoxErsMD", "unchecked hidden enabled"},
            {"ChkBoxPSDN", "unchecked hidden enabled"},
            {"CheckBoxAut", "unchecked shown enabled"},
            {"SpinEditGain", "1..99 step 1 = 1 shown enabled"},
            {"SpinEditSNL", "0..8 step 1 = 4 shown enabled"},
            {"SpinEditPwr", "10..1000 step 10 = 100 shown enabled"},
            {"SpinEditNum", "0..999999999 step 100 = 0 shown disabled"},
            {"SpinEditMKV", "0..63 step 1 = 12 hidden enabled"},
            {"SpinEditSync", "50..1000 step 10 = 200 hidden enabled"},
            {"SpinEditIn", "300..1500 step 10 = 500 shown enabled"},
            {"SpinEditOut", "300..2000 step 10 = 500 shown enabled"},
            {"MCUNameEdit", "\"Please select chip type...\" shown enabled"},
            {"SNEdit", "\"0x00000000\" shown disabled"},
            {"EditSNHW", "\"0x00000000\" shown disabled"},
            {"AddrEdit", "\"0x0000FFF0\" shown disabled"},
        };
        for (const auto &[control, expected] : rows)
            QTest::newRow(control) << QString::fromUtf8(expected);
    }

    void initialControls()
    {
        QFETCH(QString, expected);
        Start();
        const QString name = QString::fromUtf8(QTest::currentDataTag());
        const QWidget *control = W->findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable(name + " not found"));
        QString shows;
        if (auto *box = qobject_cast<const QCheckBox *>(control))
            shows = box->isChecked() ? "checked" : "unchecked";
        else if (auto *spin = qobject_cast<const QSpinBox *>(control))
            shows = QString("%1..%2 step %3 = %4")
                        .arg(spin->minimum())
                        .arg(spin->maximum())
                        .arg(spin->singleStep())
                        .arg(spin->value());
        else if (auto *edit = qobject_cast<const QLineEdit *>(control))
            shows = '"' + edit->text() + '"';
        const QString actual = shows + (control->isVisible() ? " shown" : " hidden") +
                               (control->isEnabled() ? " enabled" : " disabled");
        QCOMPARE(actual, expected);
    }

    void initialSettings()
    {
        Start();
        QVERIFY(W->MCUNameEdit->isReadOnly());
        QCOMPARE(W->RadioGpVolt->ItemIndex(), 0);
        QCOMPARE(W->RadioGpVolt->Items(), QStringList({"3.3V", "5.0V"}));
        QCOMPARE(W->OptionControl<QComboBox>("ComBoxSpdCLK")->count(), 6);
        QCOMPARE(W->OptionControl<QComboBox>("ComBoxSpdCLK")->currentText(), QString("SCLK = 2MHz"));
        QVERIFY(!W->OptionControl<QComboBox>("ComBoxSpdCLK")->isVisible());
        QVERIFY(!W->SpdBtnConfig->isVisible());
        QVERIFY(!W->PanelMCX->isVisible());
        // The start-up search found no port.
        QCOMPARE(W->ComboBoxCOM->currentText(), QString("No Device Availiable!"));
        QCOMPARE(W->InfoPanel->text(), QString("Device = ??????"));
        QCOMPARE(W->lbFlashSize->text(), QString("xxxxKB"));
        QCOMPARE(W->StatusPanels[0]->text(), QString("AccSum:"));
        QCOMPARE(W->StatusPanels[1]->text(), QString("CRCSum:"));
        QCOMPARE(W->StatusPanels[2]->text(), QString(""));
        QCOMPARE(W->StatusPanels[3]->text(), QString("联机计数：0"));
        QCOMPARE(W->windowTitle(), QString("Tebrin200Zeq for NXF Chips."));
        QCOMPARE(W->CheckBoxSN->toolTip(), QString("序列号只存储于Flash区域！"));
        for (TGaugeWidget *g : {W->Gauge1, W->Gauge2, W->Gauge3, W->Gauge4})
            QVERIFY(!g->Model.Enabled());

        // Shortcuts as the menus store them.
        QCOMPARE(W->LoadFile1->shortcut(), QKeySequence("Ctrl+L"));
        QCOMPARE(W->Exit1->shortcut(), QKeySequence("Ctrl+X"));
        QCOMPARE(W->AutoProgram1->shortcut(), QKeySequence("F5"));
        QCOMPARE(W->Programming1->shortcut(), QKeySequence("F8"));
        QCOMPARE(W->ReadChipMemory1->shortcut(), QKeySequence("Ctrl+R"));
        QCOMPARE(W->ReadChipIDInfo1->shortcut(), QKeySequence("Ctrl+I"));

        // Serial ports as the window sets them.
        QCOMPARE(W->SPxComm1->BaudRate(), 1000000u);
        QCOMPARE(W->SPxComm1->ReadIntervalTimeout(), 3u);
        QCOMPARE(W->SPxComm2->ReadIntervalTimeout(), 5u);
        QCOMPARE(W->SPxComm4->XonLimit(), uint16_t{10});
        QCOMPARE(W->SPxComm3->XoffChar(), uint8_t{'0'});
        QVERIFY(W->SPxComm4->StopBits() == TStopBits::_2);
        QVERIFY(W->SPxComm4->OnReceiveData && W->SPxComm4->OnReceiveError && W->SPxComm4->OnRequestHangup);
        QVERIFY(!W->SPxComm1->OnModemStateChange && !W->SPxComm1->OnSendDataEmpty);

        // File dialogs.
        QCOMPARE(W->OpenDialog1.FilterIndex, 5);
        QVERIFY(W->OpenDialog1.QtSelectedFilter().startsWith("All Hex/Binary Files (*.Hex,*.S*,*.Bin,*.MOT;) ("));
        QVERIFY(W->OpenDialog1.QtSelectedFilter().contains("*.hex"));
        QCOMPARE(W->SaveDialogPrj.DefaultSuffix(), QString("TVK"));
        QCOMPARE(W->SaveDialog1.DefaultSuffix(), QString("bin"));
        QCOMPARE(DelphiFilterToQt("All Files(*.*)|*.*|Bin|*.Bin"),
                 QString("All Files(*.*) (*);;Bin (*.Bin *.bin *.BIN)"));
    }

    void menusAndToolBar()
    {
        Start();
        // Caption, shortcut and visibility of every item in order; "-" is a separator.
        auto items = [](QMenu *m) {
            QStringList out;
            for (QAction *a : m->actions())
                out << (a->isSeparator() ? QStringLiteral("-")
                                         : a->text() + QLatin1Char('|') + a->shortcut().toString() +
                                               (a->isVisible() ? QString() : QStringLiteral("|hidden")));
            return out;
        };
        QCOMPARE(items(W->File1), QStringList({"&Load File|Ctrl+L", "&Save File|Ctrl+S", "-", "Load EEP Data|",
                                               "Save EEP Data|", "-", "Open Project File|", "Save as Project File|",
                                               "-", "E&xit|Ctrl+X"}));
        QCOMPARE(items(W->Command1),
                 QStringList({"&Auto Program|F5", "-", "&Download|Ctrl+D", "Chip &Blank Check|F6", "&Erase Chip|F7",
                              "&Programming|F8", "&Verification|F9", "-", "Protect Chip|", "-",
                              "&Read Chip Memory|Ctrl+R", "Read Chip Info Memory||hidden", "Read Chip ID|Ctrl+I|hidden",
                              "-", "Write Chip EEP Data|", "Read Chip EEP Data|", "Verify Chip EEP Data|", "-",
                              "Read Specified Address|"}));
        QCOMPARE(items(W->Help1), QStringList({"About|"}));
        QStringList top;
        for (QAction *a : W->menuBar()->actions())
            top << a->text();
        QCOMPARE(top, QStringList({"&File", "&Command", "Off-Line-Monitor", "启动扫码烧写", "&Help"}));
        QCOMPARE(W->OffLineMonitor1->menu(), nullptr);
        QCOMPARE(W->s1->menu(), nullptr);
        QCOMPARE(items(W->PopupMenu2), QStringList({"Clear Information|"}));
        QCOMPARE(items(W->PopupMenuEEP), QStringList({"Load EEP Data form File|", "Save EEP Data to File|"}));

        // Tool bar, left to right: caption and hint.
        QStringList buttons;
        for (QToolButton *b : W->Panel1->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
            buttons << b->objectName() + QLatin1Char('|') + b->text() + QLatin1Char('|') + b->toolTip();
        std::sort(buttons.begin(), buttons.end(), [this](const QString &a, const QString &b) {
            return W->Panel1->findChild<QWidget *>(a.section('|', 0, 0))->x() <
                   W->Panel1->findChild<QWidget *>(b.section('|', 0, 0))->x();
        });
        QCOMPARE(buttons,
                 QStringList({"SpdBtnExit|Exit|Exit Application", "SpdBtnOpen|&Load|Load Object File",
                              "SpeedButtonLdM|&Load More|Load Object File", "SpdBtnOpenPrj|&Open Project|Open Project",
                              "SpdBtnDownLoad|&Download|Download all data and setup to programmer",
                              "SpeedButtonRD|&Read|Read data from chip",
                              "AutoSpdBtn|&Auto|Auto Programming (Blank,Erase,Programing, Verify and Lock if enabled)",
                              "SpdBtnBlank|&Blank|Chip Blank Check", "SpdBtnErase|&Erase|Chip erase",
                              "SpdBtnProg|&Prog|Chip Programming", "SpdBtnVerify|&Verify|Chip verify and write lock data"}));

        // Page captions and the texts beside the options.
        QCOMPARE(W->ViewPageCtrl->count(), 3);
        QCOMPARE(W->ViewPageCtrl->tabText(0), QString("Chip Setup"));
        QCOMPARE(W->ViewPageCtrl->tabText(1), QString("Main Data"));
        QCOMPARE(W->ViewPageCtrl->tabText(2), QString("EEP Data"));
        QVERIFY(W->FileLabel->text().isEmpty());
        const std::pair<QWidget *, const char *> captions[] = {
            {W->LabelSelDev, "Select Device: "},
            {W->BitBtnFresh, "Fresh Device"},
            {W->BitBtnFindCOM, "Find Device"},
            {W->CaptionOf("MCUNameEdit"), "Chip Type:   "},
            {W->CaptionOf("lbFlashSize"), "Chip Information: "},
            {W->CheckBoxBLK, "Anti-PaggyBack Enabled"},
            {W->RadioGpVolt, "I/F Voltage"},
            {W->ChkBoxEnEep, "Enable Prog. EEP  "},
            {W->SpdBtnConfig, "Chip Configuration Setup"},
            {W->ChkBoxFlshDrv, "Use Flash Loader"},
            {W->ChkPCFxProt, "Protect Chip (For PCFxx)"},
            {W->ChkBoxSNEE, "SN In EEP Area"},
            {W->ChkBoxVfyO, "脱机只校验"},
            {W->CaptionOf("SNEdit"), "S/N Initial: "},
            {W->CheckBoxSN, "Enable S/N function"},
            {W->CaptionOf("EditSNHW"), "S/N High Word: "},
            {W->ChkBoCuSN, "Customer Defined SN"},
            {W->ChkBoxPCSN, "Enable On-Line S/N"},
            {W->CaptionOf("SpinEditGain"), "Gain: "},
            {W->CaptionOf("SpinEditSNL"), "Length: "},
            {W->ChkBoxSNDP, "S/N Decimal Display"},
            {W->CaptionOf("AddrEdit"), "S/N Address: "},
            {W->SNOrderChk, "S/N Big Endian Stored"},
            {W->ChkBoxStrSN, "Use ASCII Digital SN"},
            {W->ButtonFILL, "Fill Data"},
            {W->CaptionOf("SpinEditPwr"), "Power On Stable Time (ms):  "},
            {W->CheckBoxCtrl, "Enable Number Control "},
            {W->CaptionOf("SpinEditNum"), "Max. Numb: "},
            {W->OptionControl<QCheckBox>("ChkBoxShutPow"), "Shut VO after programming"},
            {W->ChkBoxStrChip, "Run chip after programming"},
            {W->OptionControl<QCheckBox>("ChkBoxMute"), "Mute Buzzer"},
            {W->CaptionOf("SpinEditMKV"), "FDIV Set: "},
            {W->LabelSync, "SyncTim:  "},
            {W->ChkBoxErsRST, "ReEnter SWD after Chip Erase"},
            {W->ChkBoxErsMD, "Use MDM to Erase Chip"},
            {W->ChkBoxPSDN, "扫码烧写模式"},
            {W->CaptionOf("ComBoxSpdCLK"), "Speed (CLK):"},
            {W->CheckBoxAut, "Auto-Chip Detect"},
            {W->CaptionOf("SpinEditIn"), "Chip In-Time(ms):  "},
            {W->CaptionOf("SpinEditOut"), "Chip Off-Time(ms):  "},
        };
        for (const auto &[w, text] : captions) {
            QString shown;
            if (auto *l = qobject_cast<QLabel *>(w))
                shown = l->text();
            else if (auto *b = qobject_cast<QAbstractButton *>(w))
                shown = b->text();
            else if (auto *g = qobject_cast<QGroupBox *>(w))
                shown = g->title();
            QVERIFY2(shown == QString::fromUtf8(text), text);
        }
        QCOMPARE(W->RadioGpVolt->Columns(), 2);
        QVERIFY(W->SpinEditMKV->parentWidget() == W->PanelMCX && W->SpinEditSync->parentWidget() == W->PanelMCX);
        QVERIFY(W->LabelSync->isHidden() && W->SpinEditSync->isHidden() && W->CaptionOf("ComBoxSpdCLK")->isHidden());
        QStringList clocks;
        for (int i = 0; i < W->OptionControl<QComboBox>("ComBoxSpdCLK")->count(); ++i)
            clocks << W->OptionControl<QComboBox>("ComBoxSpdCLK")->itemText(i);
        QCOMPARE(clocks, QStringList({"SCLK = 2MHz", "SCLK = 1MHz", "SCLK = 750KHz", "SCLK = 500KHz",
                                      "SCLK = 200KHz", "SCLK = 100KHz"}));

        // File dialogs as stored.
        QCOMPARE(QString::fromStdString(W->OpenDialog1.DefaultExt), QString("*.Hex;*.S1*;*.Bin"));
        QCOMPARE(QString::fromStdString(W->OpenDialog1.Filter),
                 QString("All Files (*.*)|*.*|All Binary Files (*.Bin)|*.Bin|All Intel Hex Files (*.Hex)|*.Hex|"
                         "All Motorola Hex Files(*.S*,,*.mot,*.Sxx)|*.S19;*.MOT;*.S*|"
                         "All Hex/Binary Files (*.Hex,*.S*,*.Bin,*.MOT;)|*.Hex;*.S*;*.Bin;*.MOT"));
        QCOMPARE(QString::fromStdString(W->SaveDialog1.DefaultExt), QString("*.bin"));
        QCOMPARE(QString::fromStdString(W->SaveDialog1.Filter), QString("All Binary Files(*.BIN)|*.BIN"));
        QCOMPARE(QString::fromStdString(W->SaveDialogPrj.Filter),
                 QString("Tebrinxx Project File(*.TVK)|*.TVK|All Files(*.*)|*.*"));
        QCOMPARE(QString::fromStdString(W->SaveDialogPrj.Title), QString("Save to Tebrin200xx Project File"));
        QCOMPARE(QString::fromStdString(W->OpenDialogPrj.DefaultExt), QString("*.TVK"));
        QCOMPARE(QString::fromStdString(W->OpenDialogPrj.Filter),
                 QString("Tebrinxx Project Files(*.TVK)|*.TVK|All Files(*.*)|*.*"));
        QCOMPARE(QString::fromStdString(W->OpenDialogPrj.Title), QString("Open Tebrin200xx Project File"));
        QCOMPARE(W->OpenDialogPrj.Kind, TFileDialog::Open);
        QCOMPARE(W->SaveDialogPrj.Kind, TFileDialog::Save);
    }

    void typedTextKeepsToTheFieldLengths()
    {
        Start();
        W->SpinEditNum->setEnabled(true);
        W->SpinEditNum->setFocus();
        W->SpinEditNum->selectAll();
        QTest::keyClicks(W->SpinEditNum, "123456789");
        QCOMPARE(W->SpinEditNum->text(), QString("12345678"));
        // The arrows still reach the top of the range, shown in full.
        W->SpinEditNum->setValue(999999900);
        W->SpinEditNum->stepUp();
        QCOMPARE(W->SpinEditNum->value(), 999999999);
        QCOMPARE(W->SpinEditNum->text(), QString("999999999"));
        W->OptionControl<QSpinBox>("SpinEditPwr")->setFocus();
        QCOMPARE(W->SpinEditNum->value(), 999999999);

        W->SNEdit->setEnabled(true);
        W->SNEdit->setFocus();
        W->SNEdit->selectAll();
        QTest::keyClicks(W->SNEdit, "0x123456789");
        QCOMPARE(W->SNEdit->text(), QString("0x12345678"));
    }

    void portListIsSorted()
    {
        Start();
        W->ComboBoxCOM->addItem("COM3");
        W->ComboBoxCOM->addItem("COM10");
        W->ComboBoxCOM->addItem("COM1");
        QCOMPARE(W->ComboBoxCOM->itemText(0), QString("COM1"));
        QCOMPARE(W->ComboBoxCOM->itemText(1), QString("COM10"));
        QCOMPARE(W->ComboBoxCOM->itemText(2), QString("COM3"));
        QCOMPARE(W->ComboBoxCOM->currentText(), QString("No Device Availiable!"));
        W->ComboBoxCOM->setCurrentIndex(2);
        W->ComboBoxCOM->addItem("COM2");
        QCOMPARE(W->ComboBoxCOM->itemText(2), QString("COM2"));
        QCOMPARE(W->ComboBoxCOM->currentText(), QString("COM3"));
        W->ComboBoxCOM->clear();
        W->ComboBoxCOM->setEditText("No Device Availiable!");
        QCOMPARE(W->ComboBoxCOM->currentText(), QString("No Device Availiable!"));
    }

    void startupDialogsExistWithTheirControls()
    {
        Start();
        QVERIFY(SetAddressForm && FormOfsAddr && FormBlkDatST && FilDataFrm);
        QCOMPARE(SetAddressForm->windowTitle(), QString("Specify Read Address"));
        QCOMPARE(SetAddressForm->EditAddr->text(), QString(" 0x00000000"));
        QCOMPARE(SetAddressForm->SpinEditRD->minimum(), 16);
        QCOMPARE(SetAddressForm->SpinEditRD->maximum(), 4096);
        QCOMPARE(SetAddressForm->SpinEditRD->singleStep(), 16);
        QCOMPARE(SetAddressForm->SpinEditRD->value(), 1024);
        QVERIFY(SetAddressForm->BitBtnOK->isDefault());
        QCOMPARE(FormOfsAddr->windowTitle(), QString("设置BIN文件偏移地址"));
        QCOMPARE(FormOfsAddr->EditOfsAddr->text(), QString("0x00008000"));
        QCOMPARE(FormBlkDatST->windowTitle(), QString("Blank Data Config"));
        QVERIFY(FormBlkDatST->RadioBtn00H->isChecked());
        QCOMPARE(FilDataFrm->windowTitle(), QString("Config S/N Constant"));
        QCOMPARE(FilDataFrm->AddrEditSN->text(), QString("0x00000000"));
        QCOMPARE(FilDataFrm->RadioGrpSN->ItemIndex(), 0);
        QCOMPARE(FilDataFrm->RadioGrpSN->Columns(), 2);
        QCOMPARE(FilDataFrm->RadioGrpDT->Items().size(), 2);
        QVERIFY(FilDataFrm->ChkBoxSNEndin->isHidden());
        for (QWidget *d : std::initializer_list<QWidget *>{SetAddressForm, FormOfsAddr, FormBlkDatST, FilDataFrm}) {
            QCOMPARE(d->parentWidget(), static_cast<QWidget *>(W.get()));
            QVERIFY(!d->isVisible());
        }
        W.reset();
        QVERIFY(!SetAddressForm && !FormOfsAddr && !FormBlkDatST && !FilDataFrm);
    }

    void aboutBoxShowsModallyAndIsFreed()
    {
        Start();
        QString title, product, version;
        bool pictures = false, fixedSize = false;
        QTimer::singleShot(0, [&] {
            auto *about = qobject_cast<TAboutForm *>(QApplication::activeModalWidget());
            if (!about)
                return;
            title = about->windowTitle();
            product = about->ProductName->text();
            version = about->Version->text();
            pictures = !about->Image1->pixmap().isNull() && !about->Image2->pixmap().isNull();
            fixedSize = about->minimumSize() == about->maximumSize();
            QVERIFY(SaveScreenshot(about, QStringLiteral("about_box")));
            about->OKButton->click();
        });
        W->About1->trigger();
        QCOMPARE(title, QString("About"));
        QCOMPARE(product, QString("Tebrin200Zeq Programmer for NXP Chips"));
        QCOMPARE(version, QString("Version V5.9"));
        QVERIFY(pictures);
        QVERIFY(fixedSize);
        QVERIFY(W->findChildren<TAboutForm *>().isEmpty());
    }

    void editKeyFilter()
    {
        Start();
        const struct {
            char16_t In;
            char16_t Out;
        } cases[] = {{u'5', u'5'}, {u'a', u'a'}, {u'F', u'F'}, {u'g', 7}, {u' ', 7}, {u':', 7}, {8, 8}, {13, 13}};
        for (const auto &c : cases) {
            QChar k(c.In);
            W->EditKey1KeyPress(k);
            QCOMPARE(k.unicode(), c.Out);
        }
    }

    // The percentage reads at 4.5:1 or better (WCAG contrast) on the blue and the red fill and on
    // the empty part, judged from the rendered pixels: the most contrasting pixel of the text over
    // each background is its full ink. The states are rendered one under another for a look.
    void gaugePercentageReadsOnEveryPartOfTheBar()
    {
        Start();
        TGaugeWidget *g = W->Gauge1;
        const auto luminance = [](QRgb c) {
            double sum = 0;
            const double weights[3] = {0.2126, 0.7152, 0.0722};
            const int channels[3] = {qRed(c), qGreen(c), qBlue(c)};
            for (int i = 0; i < 3; ++i) {
                const double v = channels[i] / 255.0;
                sum += weights[i] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
            }
            return sum;
        };
        const auto contrast = [&](QRgb a, QRgb b) {
            const double x = luminance(a) + 0.05, y = luminance(b) + 0.05;
            return x > y ? x / y : y / x;
        };
        const struct {
            const char *name;
            uint32_t colour;
            int progress;
            bool enabled;
        } cases[] = {
            {"blue", clBlue, 0, true}, {"blue", clBlue, 50, true}, {"blue", clBlue, 100, true},
            {"red", clRed, 50, true},  {"red", clRed, 100, true},  {"disabled blue", clBlue, 0, false},
        };
        QImage sheet(g->width(), g->height() * int(std::size(cases)), QImage::Format_RGB32);
        QPainter sheetPainter(&sheet);
        int row = 0;
        for (const auto &c : cases) {
            g->Model.SetMaxValue(100);
            g->Model.SetProgress(c.progress);
            g->Model.SetForeColor(c.colour);
            g->Model.SetEnabled(c.enabled);
            const QImage img = g->grab().toImage().convertToFormat(QImage::Format_RGB32);
            sheetPainter.drawImage(0, g->height() * row++, img);
            // Each column's background is its pixel just inside the frame; the text lies between.
            // The last column shows the empty part's background unless the bar is full.
            const QRgb empty = img.pixel(img.width() - 2, 1);
            double best[2] = {0, 0};   // over the fill, over the empty part
            for (int x = 1; x < img.width() - 1; ++x) {
                const QRgb background = img.pixel(x, 1);
                const int part = c.progress < 100 && background == empty ? 1 : 0;
                for (int y = 2; y < img.height() - 2; ++y)
                    best[part] = std::max(best[part], contrast(img.pixel(x, y), background));
            }
            const QString what = QString("%1 at %2%").arg(c.name).arg(c.progress);
            if (c.progress > 0)
                QVERIFY2(best[0] >= 4.5, qPrintable(what + QString(": %1:1 over the fill").arg(best[0])));
            if (c.progress < 100)
                QVERIFY2(best[1] >= 4.5, qPrintable(what + QString(": %1:1 over the empty part").arg(best[1])));
        }
        sheetPainter.end();
        QVERIFY(SaveRendering(sheet.scaled(sheet.size() * 3), QStringLiteral("gauges")));
    }

    // Renders the window as an operator reaches it: a part chosen in the chip dialog (itself
    // rendered with the choice made), a file loaded; then the start page with every option a
    // family may show must still hold them all.
    void screenshots()
    {
        Start();
        bool chosen = false;
        WhenModalShown<TChipSelectForm>(W.get(), [&chosen](TChipSelectForm &form) {
            form.ListBoxSeries->setCurrentRow(4);
            form.ListBoxChips->setCurrentRow(24);   // MKE14Z128VLL7: flash and data flash
            chosen = SaveScreenshot(&form, QStringLiteral("chip_select_dialog"));
            form.BitBtnOK->click();
        });
        W->DevButton->click();
        QVERIFY(chosen);
        QCOMPARE(W->MCUNameEdit->text(), QString("MKE14Z128VLL7"));

        QFile hex(Path("app.hex"));
        QVERIFY(hex.open(QIODevice::WriteOnly));
        hex.write(":10000000000000204D0100005501000057010000E8\r\n:00000001FF\r\n");
        hex.close();
        const std::string file = Path("app.hex").toStdString();
        SetFileDialogHook([file](TFileDialog &d) {
            d.FileName = file;
            return true;
        });
        W->SpdBtnOpen->click();
        QCOMPARE(FileLoaded, uint8_t{1});
        QCOMPARE(W->size(), QSize(941, 658));
        QVERIFY(SaveScreenshot(W.get(), QStringLiteral("main_window_chip_setup")));

        // Every option a chip family may show, at once: the page must still hold them.
        for (QWidget *w : std::initializer_list<QWidget *>{
                 W->ChkBoxFlshDrv, W->ChkBoxStrChip, W->ChkPCFxProt, W->ChkBoxSNEE, W->OptionControl<QCheckBox>("ChkBoxMute"), W->ChkBoxVfyO,
                 W->PanelMCX, W->LabelSync, W->SpinEditSync, W->CaptionOf("ComBoxSpdCLK"), W->OptionControl<QComboBox>("ComBoxSpdCLK"), W->ChkBoxErsRST,
                 W->ChkBoxErsMD, W->ChkBoxPSDN, W->SpdBtnConfig})
            w->setVisible(true);
        QTest::qWait(50);
        QCOMPARE(W->size(), QSize(941, 658));
        QVERIFY(W->SpinEditOut->geometry().bottom() < W->GroupBox2->contentsRect().bottom());
        QVERIFY(SaveScreenshot(W.get(), QStringLiteral("main_window_all_options")));
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Tebrin200Zeq Programmer Wizard"));
    // The signal tests raise these; a runner started under nohup or in a script's background
    // would have them ignored, and the program keeps an ignore it was started with.
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        std::signal(sig, SIG_DFL);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
