// On-line serial numbers against four simulated programmers on the roads on which a channel and
// its programmer part: a search that finds one programmer fewer (the channels shift), a Download
// to channels the off-line monitor connected without identifying them, and on-line S/N ticked
// again after chips were made while it was off. The simulator lists every number each
// programmer wrote; none may be written twice.
#include "sim/progsim.h"

#include "app/main_zeq.h"
#include "state/defin_zeq.h"
#include "protocol/protocol_constants.h"
#include "serial/comm.h"
#include "../gui/sim_window_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class SerialNumbersE2eTest : public QObject, private TSimWindowTest {
    Q_OBJECT

private:
    int Good = 0;

    // Four programmers, gain 1, S/N Initial 0x10, S/N and on-line S/N ticked.
    void Start(int found)
    {
        StartSim(4);
        StartWindow(found);
        SerialNumbersOn();
    }

    // A small part loaded; gain 1, S/N Initial 0x10, S/N and on-line S/N ticked.
    void SerialNumbersOn()
    {
        SmallPart();
        W->CheckBoxSN->setChecked(true);
        W->ChkBoxPCSN->setChecked(true);
        W->AddrEdit->setText("0x00001000");
        W->SNEdit->setText("0x00000010");
        Good = 0;
    }

    void Download(int channels)
    {
        const int before = Lines("Download Success!");
        W->SpdBtnDownLoadClick();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("Download Success!") - before, channels, 30000);
        AllIdle();
    }

    // Every channel idle. A channel that kept its connected mark with no port behind it answers
    // nothing and ends by its time-out: once the channels with a port are idle, the window's
    // ticks bring that time-out on instead of ten seconds of the clock.
    void AllIdle()
    {
        const auto busy = [](bool withPortOnly) {
            return std::any_of(Channels, Channels + 4, [withPortOnly](const TChannelState &c) {
                return c.Busy && (!withPortOnly || (c.ChannelComms && c.ChannelComms->CommHandle() != 0));
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(!busy(true), 30000);
        for (int tick = 0; tick <= 1000 && busy(false); ++tick)
            W->Timer1Timer();
        QVERIFY(!busy(false));
    }

    // One Auto round; the window channels in failing make a bad chip (their verify fails).
    void Round(int channels, const std::vector<int> &failing = {})
    {
        progsim::ChannelFaults bad;
        bad.errorStatusFor = 52;
        bad.errorCommand = cmdOperation;
        bad.errorSubCode = subVerify;
        for (int ch : failing)
            Sim->SetFaults(SimOf(ch), bad);
        const int okBefore = LinesWith("Programming Success! Tot="), ngBefore = LinesWith("Chip checksum error!");
        W->AutoSpdBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(LinesWith("Programming Success! Tot=") - okBefore + LinesWith("Chip checksum error!") -
                                      ngBefore,
                                  channels, 60000);
        QCOMPARE(LinesWith("Programming Success! Tot=") - okBefore, channels - int(failing.size()));
        Good += channels - int(failing.size());
        AllIdle();
        for (int ch : failing)
            Sim->SetFaults(SimOf(ch), progsim::ChannelFaults{});
    }

    // Every number every programmer wrote, each once, and as many as good chips were made.
    void NoNumberTwice()
    {
        std::map<uint32_t, std::string> seen;
        int written = 0;
        for (int j = 0; j < Sim->Channels(); ++j)
            for (uint32_t v : Sim->SerialNumbers(j)) {
                ++written;
                const std::string who = "programmer " + std::to_string(j + 1);
                const auto [at, fresh] = seen.emplace(v, who);
                QVERIFY2(fresh, qPrintable(QString("0x%1 written by %2 and %3")
                                               .arg(v, 0, 16)
                                               .arg(QString::fromStdString(at->second), QString::fromStdString(who))));
            }
        QCOMPARE(written, Good);
    }

private slots:
    void init() { QVERIFY(Prepare()); }
    void cleanup() { Release(); }

    void searchThatShiftsTheChannels()
    {
        Start(4);
        Download(4);
        Round(4, {1});
        Round(4, {0, 1, 3});   // channel 3 alone is one chip ahead of every other
        QCOMPARE(W->SNEdit->text(), QString("0x00000018"));

        // The programmer of channel 2 is unplugged: the later ones move up by one channel.
        const int gone = SimOf(1);
        std::string map;
        for (int j = 0; j < Sim->Channels(); ++j)
            if (j != gone)
                map += (map.empty() ? "" : ";") + std::string("\\Device\\VCP") + std::to_string(j) + "=" +
                       Sim->PortName(j);
        qputenv("TEBRIN_SERIALCOMM", QByteArray::fromStdString(map));
        W->BitBtnFindCOMClick();
        QTRY_COMPARE_WITH_TIMEOUT(int(DevicesFound), 3, 20000);
        Round(3, {0, 2});   // only the programmer that made two chips makes a third
        const QString afterShift = W->SNEdit->text();
        // Channel 4 keeps its connected mark with no port behind it: the Download goes there as
        // well (and times out), so the three programmers step by 4 and skip the fourth's numbers.
        Download(3);
        Round(3);
        Round(3, {1});
        Shot("sn_search_shift");
        NoNumberTwice();
        QCOMPARE(afterShift, QString("0x0000001C"));
        // No programmer is there: its Auto goes nowhere and times out, it is no serial-number hold.
        QCOMPARE(LinesWith("C4: S/N"), 0);
        QVERIFY(LinesWith("C4: Operation Time Out!") >= 3);
    }

    void monitorConnectsProgrammersTheSearchDidNotIdentify()
    {
        StartSim(4);
        Sim->SetDeviceName("Unknown Box");   // no programmer answers the search as one
        StartWindow(0);
        QTRY_COMPARE_WITH_TIMEOUT(LinesWith("No device was found!"), 4, 20000);
        SerialNumbersOn();
        W->OffLineMonitor1Click();
        for (int ch = 0; ch < 4; ++ch)
            QCOMPARE(Channels[ch].Connected, uint8_t{1});
        Download(4);
        Round(4);
        Round(4, {2});
        NoNumberTwice();
        QCOMPARE(W->SNEdit->text(), QString("0x00000018"));
        std::vector<uint32_t> firsts;
        for (int j = 0; j < 4; ++j) {
            const auto job = Sim->StoredJob(j);
            QVERIFY(job.valid);
            QCOMPARE(job.snStep, uint16_t{4});
            firsts.push_back(job.snFirst);
        }
        std::sort(firsts.begin(), firsts.end());
        QCOMPARE(firsts, (std::vector<uint32_t>{0x10, 0x11, 0x12, 0x13}));
    }

    void onLineSnTickedAgainBeforeADownload()
    {
        Start(4);
        Download(4);
        W->ChkBoxPCSN->click();   // off: the field stands still, the programmers go on numbering
        Round(4, {1});
        QCOMPARE(W->SNEdit->text(), QString("0x00000010"));
        W->ChkBoxPCSN->click();   // on: past 0x10, 0x12 and 0x13 at once
        const QString afterTick = W->SNEdit->text();
        Download(4);
        Round(4);
        NoNumberTwice();
        QCOMPARE(afterTick, QString("0x00000014"));
    }

    // On-line S/N off: the field stands still over the chips, and the next Download moves past
    // them, shows the number it sent and says so in the log.
    void aDownloadWithOnLineSnOffMovesPastTheChips()
    {
        Start(4);
        Download(4);
        W->ChkBoxPCSN->click();   // off
        Round(4);
        QCOMPARE(W->SNEdit->text(), QString("0x00000010"));
        Download(4);
        QCOMPARE(W->SNEdit->text(), QString("0x00000014"));
        QCOMPARE(LinesWith("S/N 0x00000010 was written already: S/N Initial moves on to 0x00000014."), 1);
        Shot("sn_download_moves_past");
        Round(4);
        NoNumberTwice();
    }

    // The programmer on C2 answers the second Download's block with an error and keeps its old
    // block (0x11, 0x15, 0x19, ...) while C4's new block starts at 0x19: once C4 took 0x19, Auto
    // does not start C2 again until a Download reaches it.
    void aRefusedBlockNeverMeetsTheNewOnes()
    {
        Start(4);
        Download(4);
        W->SpinEditGain->setValue(3);
        progsim::ChannelFaults refuse;
        refuse.errorStatusFor = 0x31;
        refuse.errorCommand = 0x53;
        Sim->SetFaults(SimOf(1), refuse);
        const int refusedBefore = Lines("C2: Data verify error!");
        W->SpdBtnDownLoadClick();
        QTRY_COMPARE_WITH_TIMEOUT(Lines("Download Success!"), 4 + 3, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(Lines("C2: Data verify error!") - refusedBefore, 1, 30000);
        AllIdle();
        Sim->SetFaults(SimOf(1), progsim::ChannelFaults{});
        QCOMPARE(Sim->StoredJob(SimOf(1)).snStep, uint16_t{4});
        QCOMPARE(Sim->StoredJob(SimOf(3)).snFirst, uint32_t{0x19});
        Round(4);
        Round(4);
        Round(3);   // C2 would write 0x19
        QCOMPARE(LinesWith("C2: S/N 0x00000019 is written already: Download again!"), 1);
        NoNumberTwice();
        Shot("sn_refused_block");
    }
};

QTEST_MAIN(SerialNumbersE2eTest)
#include "serial_numbers_e2e_test.moc"
