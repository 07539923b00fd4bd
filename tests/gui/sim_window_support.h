// Set-up shared by the tests of the operator window against simulated programmers: the window
// test's usual start, the simulator's ports listed for the window's search, the simulator channel
// behind a window channel, a small part with an image loaded, and what a failed test prints.
#pragma once

#include "serial/comm.h"
#include "sim/progsim.h"
#include "support/file_fixtures.h"
#include "function_deadline.h"
#include "screenshot_support.h"
#include "window_test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

// Holds what each test builds; the test class calls Prepare() from init() and Release() from
// cleanup().
class TSimWindowTest : protected TWindowTest {
protected:
    std::unique_ptr<progsim::ProgrammerSim> Sim;
    TFunctionDeadline Deadline;

    QString Path(const QString &name) const { return Dir->path() + QLatin1Char('/') + name; }
    int Lines(const std::string &tail) const { return LogLinesEndingWith(*W, tail); }
    int LinesWith(const std::string &part) const { return LogLinesContaining(*W, part); }

    // Message boxes recorded, file dialogs declined, a fresh program folder, the function's
    // deadline armed; false when the folder could not be made.
    bool Prepare()
    {
        Deadline.Arm();
        return PrepareWindow();
    }

    // A running simulator of n channels, listed for the window's search: the first vcp as
    // virtual COM ports (every channel when vcp is negative), the rest as other serial ports.
    void StartSim(int n, int vcp = -1)
    {
        Sim = std::make_unique<progsim::ProgrammerSim>(n);
        Sim->Start();
        qputenv("TEBRIN_SERIALCOMM", QByteArray::fromStdString(Sim->PortMap(vcp)));
    }

    // Shows the window, whose start-up searches the listed ports, and waits for `found` answers.
    void StartWindow(int found)
    {
        QVERIFY(ShowStartupWindow(W));
        QTRY_COMPARE_WITH_TIMEOUT(int(DevicesFound), found, 5000);
    }

    // The simulator channel behind a window channel (-1: none).
    int SimOf(int ch) const
    {
        for (int j = 0; j < Sim->Channels(); ++j)
            if (Channels[ch].ChannelComms->CommName() == Sim->PortName(j))
                return j;
        return -1;
    }

    // The window channel of a simulator channel (-1: none).
    int ChannelOf(int j) const
    {
        for (int ch = 0; ch < tebrin::ChannelCount; ++ch)
            if (Channels[ch].ChannelComms->CommName() == Sim->PortName(j))
                return ch;
        return -1;
    }

    // MKE02Z64VLD4 (64 KB of flash, 256 bytes of EEPROM) with a loaded image.
    void SmallPart()
    {
        QVERIFY(ChoosePartInWindow(*W, 1, 20));
        QCOMPARE(CurChip.FlashSizeKB, uint16_t{64});
        const std::string path = Path("small.hex").toStdString();
        tebrin::test::WriteText(path, tebrin::test::HexFileText(tebrin::test::KinetisImageBytes(64 * 1024, 7)));
        W->LoadObjectFile(path);
        QCOMPARE(FileLoaded, uint8_t{1});
    }

    void Shot(const char *name) { QVERIFY(SaveScreenshot(W.get(), QString::fromLatin1(name))); }

    // After a failed test the window's log, the boxes and every channel's state are printed.
    // The window and the simulator go; the hooks, the program folder and the port list are undone.
    void Release()
    {
        Deadline.Disarm();
        if (QTest::currentTestFailed() && W) {
            for (const auto &l : W->MemoLines())
                qInfo("%s", l.c_str());
            for (const auto &b : Boxes)
                qInfo("box: %s", b.Text.c_str());
            for (const auto &c : Channels)
                qInfo("connected %d busy %d state %d ticks %d open %d", c.Connected, c.Busy, c.OpState,
                      c.TimeoutTicks, c.ChannelComms && c.ChannelComms->CommHandle() != 0);
        }
        W.reset();
        if (Sim)
            Sim->Stop();
        Sim.reset();
        ReleaseWindow();
        qunsetenv("TEBRIN_SERIALCOMM");
    }
};
