// The S/N options of the main window: how the controls enable and preset each other, the S/N
// address check before a download and the advance after a good chip.
#include "app/app_windows.h"
#include "app/main_zeq.h"
#include "app/main_zeq_sn.h"
#include "shell/message_boxes.h"
#include "base/format.h"
#include "protocol/command_builders.h"
#include "state/defin_zeq.h"
#include "protocol/packet_check.h"
#include "protocol/receive_path.h"
#include "protocol/reply_dispatch.h"
#include "protocol/serial_ledger.h"
#include "support/chip_choice.h"
#include "window_test_support.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <memory>

namespace {

// The programmer's acknowledgement of the last program block on a channel, as it arrives.
void LastBlockAcknowledged(int ch)
{
    TChannelState &c = Channels[ch];
    c.Connected = 1;
    c.Busy = 1;
    c.OpState = osProgram;
    c.AutoSeq = 0;
    c.BlockCount = 4;
    c.BlockIndex = 0;
    std::vector<uint8_t> p = {0x95, 0, 0, 0, 0, 0, 1, 0, 0};   // status 0
    const uint16_t crc = PacketCrc16(p.data(), 0, static_cast<uint32_t>(p.size() - 1));
    p.push_back(static_cast<uint8_t>(crc));
    p.push_back(static_cast<uint8_t>(crc >> 8));
    std::vector<uint8_t> frame(p.size() * 2 + 8);
    frame.resize(SlipEncode(p.data(), frame.data(), static_cast<uint16_t>(p.size())));
    ReceiveBlock(ch, frame.data(), static_cast<uint32_t>(frame.size()));
}

// The programmers on channels 0 .. n-1 acknowledged a block built from the settings of now (their
// frames go to a hook in place of ports, until the test's cleanup).
void HoldBlocks(int n)
{
    SendFrameHook = [](int, const uint8_t *, uint16_t) { return true; };
    for (int ch = 0; ch < n; ++ch)
        Channels[ch].Connected = 1;
    for (int ch = 0; ch < n; ++ch) {
        SnLedgerBlockSent(ch);
        SnLedgerBlockAcknowledged(ch);
    }
}

} // namespace

class MainZeqSnTest : public QObject, private TWindowTest {
    Q_OBJECT

private:

    QString SnText() const { return W->SNEdit->text(); }
    QString High() const { return W->EditSNHW->text(); }

private slots:
    void init()
    {
        QVERIFY(PrepareWindow());
        W.reset(CreateStartupWindows());
    }

    void cleanup()
    {
        SendFrameHook = nullptr;
        ReleaseWindow();
    }

    void snSwitchEnablesItsControlsAndSetsTheFlags()
    {
        const QList<QWidget *> controls = {W->AddrEdit,   W->SNEdit,     W->ChkBoCuSN,   W->ChkBoxSNDP,
                                           W->SNOrderChk, W->ChkBoxPCSN, W->ChkBoxStrSN, W->EditSNHW,
                                           W->SpinEditSNL, W->SpinEditGain};
        W->CheckBoxSN->setChecked(true);
        for (QWidget *c : controls)
            QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
        QCOMPARE(::Sn.SnFlags, uint8_t{0x0F});
        W->CheckBoxSN->setChecked(false);
        for (QWidget *c : controls)
            QVERIFY(!c->isEnabled());
        QCOMPARE(::Sn.SnFlags, uint8_t{0});
    }

    void decimalDisplayTurnsBothNumbersBackAndForth()
    {
        W->CheckBoxSN->setChecked(true);
        const struct {
            const char *sn, *high, *decimalSn, *decimalHigh, *hexSn, *hexHigh;
        } cases[] = {
            {"0x0000FFFF", "0x00000000", "65535", "0", "0x0000FFFF", "0x00000000"},
            {"$ABCDEF01", "x1", "2882400001", "1", "0xABCDEF01", "0x00000001"},
            // Read as 64 bits, of which the low 32 are kept.
            {"0x1FFFFFFFF", "4294967295", "4294967295", "4294967295", "0xFFFFFFFF", "0xFFFFFFFF"},
        };
        for (const auto &c : cases) {
            W->SNEdit->setText(c.sn);
            W->EditSNHW->setText(c.high);
            W->ChkBoxSNDP->setChecked(true);
            QCOMPARE(SnText(), QString(c.decimalSn));
            QCOMPARE(High(), QString(c.decimalHigh));
            W->ChkBoxSNDP->setChecked(false);
            QCOMPARE(SnText(), QString(c.hexSn));
            QCOMPARE(High(), QString(c.hexHigh));
        }
        QVERIFY(Boxes.empty());

        // A field that holds no number: the conversion error box, and neither text changes.
        W->SNEdit->setText("12");
        W->EditSNHW->setText("S/N");
        W->ChkBoxSNDP->setChecked(true);
        QCOMPARE(Boxes.size(), size_t{1});
        QVERIFY(Boxes[0].IsError);
        QCOMPARE(Boxes[0].Text, std::string("'S/N' is not a valid integer value."));
        QCOMPARE(SnText(), QString("12"));
        QCOMPARE(High(), QString("S/N"));
    }

    void asciiDigitsPresetTheFieldsAndLockTheNumberKinds()
    {
        W->CheckBoxSN->setChecked(true);
        W->SNEdit->setText("0x0000FFFF");
        W->ChkBoxSNDP->setChecked(true);
        W->ChkBoCuSN->setChecked(true);
        QCOMPARE(SnText(), QString("65535"));

        W->ChkBoxStrSN->setChecked(true);
        QVERIFY(!W->ChkBoxSNDP->isChecked());
        QVERIFY(!W->ChkBoxSNDP->isEnabled());
        QVERIFY(!W->ChkBoCuSN->isChecked());
        QVERIFY(!W->ChkBoCuSN->isEnabled());
        QCOMPARE(SnText(), QString("000000"));
        QCOMPARE(High(), QString("000000"));
        QCOMPARE(W->SpinEditSNL->value(), 5);

        W->ChkBoxStrSN->setChecked(false);
        QVERIFY(W->ChkBoxSNDP->isEnabled());
        QVERIFY(W->ChkBoCuSN->isEnabled());
        QVERIFY(!W->ChkBoxSNDP->isChecked());
        QCOMPARE(SnText(), QString("0x00000000"));
        QCOMPARE(High(), QString("0x00000000"));
        QCOMPARE(W->SpinEditSNL->value(), 4);
        QVERIFY(Boxes.empty());
    }

    void customerNumberTicksTheEepromBoxes()
    {
        W->CheckBoxSN->setChecked(true);
        W->ChkBoCuSN->setChecked(true);
        QVERIFY(W->ChkBoxSNEE->isChecked());
        QVERIFY(W->ChkBoxEnEep->isChecked());
        W->ChkBoCuSN->setChecked(false);
        QVERIFY(W->ChkBoxSNEE->isChecked());
        QVERIFY(W->ChkBoxEnEep->isChecked());
    }

    void numberControlSetsTheLowByteOfTheCountControl()
    {
        Ctrl.CountControl = 0x1200;
        W->CheckBoxCtrl->setChecked(true);
        QVERIFY(W->SpinEditNum->isEnabled());
        QCOMPARE(Ctrl.CountControl, int32_t{0x120F});
        W->CheckBoxCtrl->setChecked(false);
        QVERIFY(!W->SpinEditNum->isEnabled());
        QCOMPARE(Ctrl.CountControl, int32_t{0x1200});
    }

    void snAddressMustLieInsideARangeBeforeItsLastAddress()
    {
        QVERIFY(tebrin::test::ChoosePart("MKE02Z64VLD4(R)"));   // flash 0 to 0xFFFF, EEPROM 0x10000000 to 0x100000FF
        W->AddrEdit->setText("0xFFFF");
        QVERIFY(W->IsSnAddressValid());   // S/N off: no check at all
        W->CheckBoxSN->setChecked(true);
        QVERIFY(!W->IsSnAddressValid());
        W->AddrEdit->setText("65534");
        QVERIFY(W->IsSnAddressValid());
        W->AddrEdit->setText("0x100000FF");
        QVERIFY(!W->IsSnAddressValid());
        W->AddrEdit->setText("$100000FE");
        QVERIFY(W->IsSnAddressValid());
        W->AddrEdit->setText("S/N");
        QVERIFY_THROWS_EXCEPTION(tebrin::EConvertError, W->IsSnAddressValid());
    }

    void advanceNeedsOnLineSnAndShowsTheNewValue()
    {
        W->CheckBoxSN->setChecked(true);
        W->AddrEdit->setText("0x00000000");
        W->SpinEditGain->setValue(2);
        W->SNEdit->setText("0x0000FFFE");
        W->CollectControlSettings();
        HoldBlocks(1);
        AdvanceSerialNumber(0);
        QCOMPARE(SnText(), QString("0x0000FFFE"));   // on-line S/N off: nothing moves
        QCOMPARE(::Sn.SnValue, int32_t{0xFFFE});

        // The chip made meanwhile took a number too: the advance passes both.
        W->ChkBoxPCSN->setChecked(true);
        AdvanceSerialNumber(0);
        QCOMPARE(SnText(), QString("0x00010002"));
        W->ChkBoxSNDP->setChecked(true);
        AdvanceSerialNumber(0);
        QCOMPARE(SnText(), QString("65540"));

        // 32-bit wrap, from a number the operator types: the numbers taken before are theirs.
        W->SNEdit->clear();
        QTest::keyClicks(W->SNEdit, "4294967295");
        W->CollectControlSettings();
        HoldBlocks(1);
        AdvanceSerialNumber(0);
        QCOMPARE(SnText(), QString("1"));

        W->CheckBoxSN->setChecked(false);
        AdvanceSerialNumber(0);
        QCOMPARE(::Sn.SnValue, int32_t{1});
        QCOMPARE(SnText(), QString("1"));
    }

    // The decimal display writes the number unsigned; the next command must read it back, also
    // past the signed range (a run that advanced there would otherwise stop every command).
    void decimalNumbersPastTheSignedRangeReachTheSettings()
    {
        W->CheckBoxSN->setChecked(true);
        W->ChkBoxPCSN->setChecked(true);
        W->ChkBoxSNDP->setChecked(true);
        W->AddrEdit->setText("0x00000000");
        W->SNEdit->setText("2147483647");
        W->CollectControlSettings();
        HoldBlocks(1);
        AdvanceSerialNumber(0);
        QCOMPARE(SnText(), QString("2147483648"));
        W->EditSNHW->setText("4294967295");
        W->CollectControlSettings();
        QCOMPARE(static_cast<uint32_t>(::Sn.SnValue), 0x80000000u);
        QCOMPARE(static_cast<uint32_t>(::Sn.SnHighWord), 0xFFFFFFFFu);
        // Wider than 32 bits: refused, not cut down to another number.
        W->SNEdit->setText("4294967296");
        QVERIFY_THROWS_EXCEPTION(tebrin::EConvertError, W->CollectControlSettings());
    }

    void everyGoodChipOnAnyChannelAdvancesOnce()
    {
        SendFrameHook = [](int, const uint8_t *, uint16_t) { return true; };
        CurChip.FlashSizeKB = 4;
        W->CheckBoxSN->setChecked(true);
        W->ChkBoxPCSN->setChecked(true);
        ::Sn.SnValue = 100;
        ::Sn.SnGain = 5;
        DevicesFound = 4;   // the four programmers step by 4 x 5
        HoldBlocks(4);
        for (int ch = 0; ch < tebrin::ChannelCount; ++ch)
            LastBlockAcknowledged(ch);
        QCOMPARE(::Sn.SnValue, int32_t{120});
        QCOMPARE(SnText(), QString("0x00000078"));

        // On-line S/N off: good chips leave the number.
        W->ChkBoxPCSN->setChecked(false);
        LastBlockAcknowledged(2);
        QCOMPARE(::Sn.SnValue, int32_t{120});
        SendFrameHook = nullptr;
    }

    // Chips made while on-line S/N was off took numbers: ticking it again moves the field past
    // them at once, so that a Download right after the tick hands none of them out again.
    void tickingOnLineSnAgainMovesTheFieldPastTheChipsMadeMeanwhile()
    {
        W->CheckBoxSN->setChecked(true);
        W->ChkBoxPCSN->setChecked(true);
        W->AddrEdit->setText("0x00000000");
        W->SNEdit->setText("0x00000020");
        DevicesFound = 4;   // the four programmers step by 4
        W->CollectControlSettings();
        HoldBlocks(4);

        W->ChkBoxPCSN->click();   // off
        for (int ch : {0, 2, 3})
            AdvanceSerialNumber(ch);
        QCOMPARE(SnText(), QString("0x00000020"));   // off: the field stands still
        W->ChkBoxPCSN->click();   // on again: past 0x20, 0x22 and 0x23, and the log says so
        QCOMPARE(SnText(), QString("0x00000024"));
        QCOMPARE(LogLinesEndingWith(*W, "S/N 0x00000020 was written already: S/N Initial moves on to 0x00000024."), 1);
        W->ChkBoxPCSN->click();   // unticking leaves it
        QCOMPARE(SnText(), QString("0x00000024"));
        QCOMPARE(LogLinesContaining(*W, "S/N Initial moves on"), 1);

        // The S/N function ticked again with on-line S/N on, in the decimal display.
        W->ChkBoxPCSN->click();
        W->ChkBoxSNDP->setChecked(true);
        W->CheckBoxSN->click();   // off
        AdvanceSerialNumber(0);   // channel 1's second chip: 0x24
        QCOMPARE(SnText(), QString("36"));
        W->CheckBoxSN->click();   // on
        QCOMPARE(SnText(), QString("40"));
        QCOMPARE(LogLinesEndingWith(*W, "S/N 0x00000024 was written already: S/N Initial moves on to 0x00000028."), 1);

        // A number the operator typed meanwhile is the operator's: the tick keeps it.
        W->ChkBoxPCSN->click();
        AdvanceSerialNumber(1);
        W->SNEdit->setText("256");
        W->ChkBoxPCSN->click();
        QCOMPARE(SnText(), QString("256"));
    }
};

QTEST_MAIN(MainZeqSnTest)
#include "main_zeq_sn_test.moc"
