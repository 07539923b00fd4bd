#include "app/chip_select_form.h"
#include "chips/part_geometry.h"
#include "protocol/defin_zeq.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class ChipSelectTest : public QObject {
    Q_OBJECT

private:
    // Picks a part the way the operator does: a click on the series, then on the part.
    static void Pick(TChipSelectForm &form, int series, int index)
    {
        form.ListBoxSeries->setCurrentRow(series);
        form.ListBoxChips->setCurrentRow(index);
    }

private slots:
    void init()
    {
        ResetSharedState();
        ResetChipSelection();
    }

    void freshDialogShowsTheFirstPcfPart()
    {
        QLineEdit field("Please select chip type...");
        TChipSelectForm form(nullptr, &field);
        form.show();
        QCOMPARE(form.windowTitle(), QString("Chip Selection Dialog"));
        QCOMPARE(form.ListBoxSeries->count(), 23);
        QCOMPARE(form.ListBoxSeries->currentItem()->text(), QString("PCFxx Series"));
        QCOMPARE(form.ListBoxChips->count(), 12);
        QCOMPARE(form.EditSelChip->text(), QString("PCF7921xx"));
        QCOMPARE(form.EditROM->text(), QString("4 KB"));
        QCOMPARE(form.EditEEP->text(), QString("512 Bytes"));

        form.BitBtnOK->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(field.text(), QString("PCF7921xx"));
        QCOMPARE(CurChip.ChipName, std::string("PCF7921xx"));
        QCOMPARE(CurChip.ChipFamily, uint8_t(0));
        QCOMPARE(CurChip.ChipType, uint8_t(0));
        QCOMPARE(CurChip.FlashSizeKB, uint16_t(4));
        QCOMPARE(CurChip.PageSize, uint16_t(32));
        QCOMPARE(CurChip.PageCount, uint16_t(128));
        QCOMPARE(CurChip.EepSize, uint16_t(512));
        QCOMPARE(CurChip.EepStart, 0u);
        QCOMPARE(CurChip.EepEnd, 0x1FFu);
        QCOMPARE(CurChip.ProtocolByte, uint8_t(0x16));
    }

    void everySeriesListsItsParts()
    {
        TChipSelectForm form(nullptr, nullptr);
        form.show();
        const int counts[] = {12, 23, 19, 8, 41, 39, 60, 55, 23, 11, 5, 23,
                              12, 18, 8, 22, 32, 24, 24, 40, 41, 16, 21};
        for (int s = 0; s < 23; ++s) {
            form.ListBoxSeries->setCurrentRow(s);
            QCOMPARE(form.ListBoxChips->count(), counts[s]);
            QCOMPARE(form.ListBoxChips->currentRow(), 0);
        }
    }

    void pickedPartIsCommittedWithItsGeometry()
    {
        QLineEdit field;
        QSignalSpy changes(&field, &QLineEdit::textChanged);
        TChipSelectForm form(nullptr, &field);
        form.show();
        Pick(form, 4, 30);   // MKE14F256VLxx
        QCOMPARE(form.EditSelChip->text(), QString("MKE14F256VLxx"));
        QCOMPARE(form.EditROM->text(), QString("256 KB"));
        QCOMPARE(form.EditEEP->text(), QString("64 KB"));
        form.BitBtnOK->click();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(CurChip.ChipFamily, uint8_t(0x82));
        QCOMPARE(CurChip.ChipType, uint8_t(30));
        QCOMPARE(CurChip.EepSize, uint16_t(0x8040));
        QCOMPARE(CurChip.EepDataLen, 0x10000u);
    }

    void cancelCommitsNothing()
    {
        CurChip.ChipName = "PCF7921xx";
        CurChip.FlashSizeKB = 4;
        Ctrl.FdivValue = 33;
        CurChip.FprotOption = 0;
        QLineEdit field("PCF7921xx");
        QSignalSpy changes(&field, &QLineEdit::textChanged);
        TChipSelectForm form(nullptr, &field);
        form.show();
        Pick(form, 1, 3);    // MKE02: would set divider and protection option
        Pick(form, 19, 35);
        form.BitBtnCancel->click();
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(changes.count(), 0);
        QCOMPARE(CurChip.ChipName, std::string("PCF7921xx"));
        QCOMPARE(CurChip.FlashSizeKB, uint16_t(4));
        QCOMPARE(Ctrl.FdivValue, uint8_t(33));
        QCOMPARE(CurChip.FprotOption, uint8_t(0));
    }

    void confirmingTheShownPartRaisesNoChange()
    {
        QLineEdit field("LPC802M001JDH16");
        QSignalSpy changes(&field, &QLineEdit::textChanged);
        TChipSelectForm form(nullptr, &field);
        form.show();
        Pick(form, 16, 0);
        form.BitBtnOK->click();
        QCOMPARE(changes.count(), 0);
        QCOMPARE(CurChip.Lpc80Flag, uint8_t(1));
        QCOMPARE(CurChip.ChipType, uint8_t(4));
    }
};

QTEST_MAIN(ChipSelectTest)
#include "chip_select_test.moc"
