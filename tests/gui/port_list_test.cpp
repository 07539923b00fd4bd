// The port list of the main window: discovery of the virtual COM ports into a sorted combo box,
// and the hang-up of a channel's port taking the first entry off it.
#include "screenshot_support.h"
#include "app/app_windows.h"
#include "app/delphi_widgets.h"
#include "app/main_zeq.h"
#include "shell/message_boxes.h"
#include "app/port_discovery.h"
#include "platform/serial_port_calls.h"
#include "platform/serial_port_map.h"
#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "protocol/operation_control.h"
#include "protocol/reply_dispatch.h"
#include "serial/comm.h"
#include "window_test_support.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <pty.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <memory>

namespace {

struct Pty {
    int Master = -1;
    int Slave = -1;
    QString Name;
    Pty()
    {
        if (::openpty(&Master, &Slave, nullptr, nullptr, nullptr) == 0)
            Name = QString::fromLatin1(::ptsname(Master)).mid(5);
    }
    ~Pty()
    {
        CloseMaster();
        ::close(Slave);
    }
    void CloseMaster()
    {
        if (Master >= 0)
            ::close(Master);
        Master = -1;
    }
};

QStringList Items(const QComboBox &box)
{
    QStringList out;
    for (int i = 0; i < box.count(); ++i)
        out << box.itemText(i);
    return out;
}

} // namespace

class PortListTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("TEBRIN_SERIALCOMM"); }

    void sortedAsText()
    {
        QComboBox box;
        for (const char *name : {"COM9", "COM10", "COM1", "COM2"})
            AddPortSorted(&box, QString::fromLatin1(name));
        QCOMPARE(Items(box), (QStringList{"COM1", "COM10", "COM2", "COM9"}));
    }

    void findsThePortsThatOpen()
    {
        Pty a, b, c;
        QVERIFY(!c.Name.isEmpty());
        const int holder = tebrin::port::OpenSerialPort(b.Name.toStdString());
        QVERIFY(holder > 0);
        // c before a in the map; the list is sorted all the same.
        const QString first = std::min(a.Name, c.Name);
        const QString last = std::max(a.Name, c.Name);
        qputenv("TEBRIN_SERIALCOMM", ("\\Device\\VCP0=" + last + ";\\Device\\VCP1=" + b.Name +
                                      ";\\Device\\VCP5=pts/999999;\\Device\\Serial0=ttyS0;\\Device\\VCP2=" +
                                      first + ";\\Device\\VCP3=null").toUtf8());
        QComboBox box;
        box.setEditable(true);
        // Every port left out has its line, in the order of the list: the port held here (the
        // holder is this process, which a search never names, as it is no other program), one
        // that does not exist and one that is no terminal, each with the system's own words.
        const TPortListing listing = FindVcpPorts(&box, 4);
        const std::string held = "Port " + b.Name.toStdString() + " is held by another program and is left out!";
        const std::string missing =
            std::string("Port pts/999999 cannot be opened (") + std::strerror(ENOENT) + ") and is left out!";
        const std::string noTerminal =
            std::string("Port null cannot be opened (") + std::strerror(ENOTTY) + ") and is left out!";
        std::vector<std::string> lines;
        for (const TLeftOutPort &p : listing.LeftOut)
            lines.push_back(p.Line);
        QCOMPARE(lines, (std::vector<std::string>{noTerminal, held, missing}));
        QCOMPARE(Items(box), (QStringList{first, last}));
        QCOMPARE(box.currentText(), last);
        // By name, "null" and the three pseudo-terminals come first: channels 1 to 4 would have
        // been theirs. pts/999999 sorts after them and would have had none.
        QCOMPARE(listing.ChannelPortsLeftOut, (std::vector<std::string>{"null", b.Name.toStdString()}));
        QCOMPARE(FindVcpPorts(&box, 1).ChannelPortsLeftOut, std::vector<std::string>{"null"});
        tebrin::port::CloseSerialPort(holder);

        QComboBox empty;
        empty.setEditable(true);
        qputenv("TEBRIN_SERIALCOMM", "\\Device\\Serial0=" + a.Name.toUtf8());
        QVERIFY(FindVcpPorts(&empty, 4).LeftOut.empty());
        QCOMPARE(empty.count(), 0);
        QCOMPARE(empty.currentText(), QStringLiteral("No Device Availiable!"));
    }

    // An operator whose account may open none of the ports (here: none of them exists) sees
    // "No Device Availiable!" and, in the log, every port with the reason it was left out: once
    // per search, and the start-up searches twice.
    void windowLogSaysWhyNoDeviceIsAvailable()
    {
        QTemporaryDir dir;
        qputenv("TEBRIN_PROGRAM_DIR", dir.path().toUtf8());
        qputenv("TEBRIN_SERIALCOMM", "\\Device\\VCP0=serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1AB1-if00-port0;"
                                     "\\Device\\VCP1=pts/999999");
        SetMessageBoxHook([](const TMessageBoxRequest &) { return static_cast<int>(mrOk); });
        ResetSharedState();
        std::unique_ptr<TProgrammerZeq> w;
        QVERIFY(ShowStartupWindow(w));
        QCOMPARE(w->ComboBoxCOM->count(), 0);
        QCOMPARE(w->ComboBoxCOM->currentText(), QStringLiteral("No Device Availiable!"));
        const std::string why = std::string(" cannot be opened (") + std::strerror(ENOENT) + ") and is left out!";
        QCOMPARE(LogLinesEndingWith(*w, "Port pts/999999" + why), 2);
        QCOMPARE(LogLinesEndingWith(*w, "Port serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1AB1-if00-port0" + why), 2);
        QVERIFY(SaveScreenshot(w.get(), QStringLiteral("port_list_left_out")));
        w.reset();
        SetMessageBoxHook(nullptr);
        qunsetenv("TEBRIN_PROGRAM_DIR");
    }

    void heldPortLineNamesTheHolders()
    {
        using tebrin::port::TPortHolder;
        const struct {
            std::vector<TPortHolder> holders;
            const char *want;
        } cases[] = {
            {{}, "Port ttyUSB1 is held by another program and is left out!"},
            {{{4242, "minicom"}}, "Port ttyUSB1 is held by minicom (pid 4242) and is left out!"},
            {{{77, ""}, {78, "cat"}}, "Port ttyUSB1 is held by pid 77, cat (pid 78) and is left out!"},
            {{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}},
             "Port ttyUSB1 is held by a (pid 1), b (pid 2), c (pid 3) and 2 more and is left out!"},
        };
        for (const auto &c : cases)
            QCOMPARE(HeldPortLine({"ttyUSB1", c.holders}), std::string(c.want));
    }

    void hangupTakesTheFirstEntry()
    {
        QTemporaryDir dir;
        qputenv("TEBRIN_PROGRAM_DIR", dir.path().toUtf8());
        qputenv("TEBRIN_SERIALCOMM", "");
        SetMessageBoxHook([](const TMessageBoxRequest &) { return static_cast<int>(mrOk); });
        ResetSharedState();
        std::unique_ptr<TProgrammerZeq> w;
        QVERIFY(ShowStartupWindow(w));

        Pty port3, port4;
        w->ComboBoxCOM->clear();
        for (const QString &name : {port4.Name, port3.Name})
            AddPortSorted(w->ComboBoxCOM, name);
        w->SPxComm3->SetCommName(port3.Name.toStdString());
        w->SPxComm3->OpenCommPort();
        w->SPxComm4->SetCommName(port4.Name.toStdString());
        w->SPxComm4->OpenCommPort();
        Channels[2].Connected = 1;
        Channels[3].Connected = 1;
        w->Gauge3->Model.SetEnabled(true);
        // Channel 3 is in the middle of a barcode write when its port goes, channel 4 in the
        // middle of a program step when its own goes.
        StartOperation(500, true, 2);
        Channels[2].OpState = osBarcodeWrite;
        StartOperation(500, true, 3);
        Channels[3].OpState = osProgram;
        TimeoutFlag = 0;
        const QString second = w->ComboBoxCOM->itemText(1);

        // Channel 3's programmer is unplugged: its port closes and the first entry goes, even
        // though channel 3 had the other one; both threads notice, but it counts once.
        port3.CloseMaster();
        QTRY_COMPARE_WITH_TIMEOUT(w->SPxComm3->CommHandle(), intptr_t{0}, 10000);
        QTest::qWait(200);
        QCOMPARE(Items(*w->ComboBoxCOM), QStringList{second});
        QCOMPARE(Channels[2].Connected, uint8_t{0});
        QVERIFY(!w->Gauge3->Model.Enabled());
        QCOMPARE(Channels[3].Connected, uint8_t{1});
        // No reply can come any more: the write ended as failed with the loss, and the barcode
        // window stops waiting; the other channel's step runs on.
        QCOMPARE(Channels[2].Busy, uint8_t{0});
        QCOMPARE(Channels[2].OpState, uint8_t{osFinished});
        QCOMPARE(w->Gauge3->Model.ForeColor(), clRed);
        QCOMPARE(TimeoutFlag, uint8_t{1});
        QCOMPARE(Channels[3].Busy, uint8_t{1});

        port4.CloseMaster();
        QTRY_COMPARE_WITH_TIMEOUT(w->SPxComm4->CommHandle(), intptr_t{0}, 10000);
        QCOMPARE(w->ComboBoxCOM->count(), 0);
        QCOMPARE(w->ComboBoxCOM->currentText(), QStringLiteral("Please connect the device......"));
        QCOMPARE(Channels[3].Busy, uint8_t{0});
        QCOMPARE(w->Gauge4->Model.ForeColor(), clRed);
        // However long the ticks run, neither lost channel times out afterwards.
        for (int tick = 0; tick <= 1000; ++tick)
            w->Timer1Timer();
        QCOMPARE(LogLinesContaining(*w, "Operation Time Out!"), 0);

        QVERIFY(SaveScreenshot(w.get(), QStringLiteral("port_list_hangup")));
        w.reset();
        SetMessageBoxHook(nullptr);
        qunsetenv("TEBRIN_PROGRAM_DIR");
    }
};

QTEST_MAIN(PortListTest)
#include "port_list_test.moc"
