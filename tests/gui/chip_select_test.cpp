/*
 * Tests the chip selection dialog on its own and through the main window's chip button, checking
 * what a confirmed choice writes into the shared CurChip and Ctrl records and which option
 * controls the window then shows or hides. init prepares the window and calls ResetChipSelection
 * before each test function, and cleanup releases the window. Dialog-level tests build a
 * TChipSelectForm directly, optionally with a QLineEdit that takes the committed name.
 * Window-level tests go through ChooseInWindow, which registers a WhenModalShown handler and then
 * clicks DevButton, so the modal dialog is driven from inside its own event loop.
 */
#include "app/chip_select_form.h"
#include "app/delphi_widgets.h"
#include "app/main_zeq.h"
#include "shell/message_boxes.h"
#include "chips/family_setup.h"
#include "chips/part_geometry.h"
#include "state/defin_zeq.h"
#include "state/ui_sink.h"
#include "modal_support.h"
#include "window_test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

class ChipSelectTest : public QObject, private TWindowTest {
    Q_OBJECT

private:
    // Set only by the modal handler, so that ChooseInWindow can fail when the chip button opened
    // no dialog; it is cleared first so a true left over from an earlier call cannot pass.
    bool DialogSeen = false;

    // Runs the chip button; once its dialog is up, picks (series, index) and confirms or
    // cancels it.
    void ChooseInWindow(int series, int index, bool ok = true)
    {
        DialogSeen = false;
        // Registered before the click because the dialog runs modally: the click does not return
        // until the dialog closes, so nothing after it could reach the form.
        WhenModalShown<TChipSelectForm>(W.get(), [this, series, index, ok](TChipSelectForm &form) {
            DialogSeen = true;
            Pick(form, series, index);
            if (ok)
                form.BitBtnOK->click();
            else
                form.BitBtnCancel->click();
        });
        // The modal run ends inside this click, after the handler's OK or Cancel.
        W->DevButton->click();
        QVERIFY(DialogSeen);
    }

    // Gives an empty string for an empty memo, so the prefix and suffix checks fail instead of
    // calling back() on an empty vector.
    std::string LastMemoLine() const
    {
        const auto lines = W->MemoLines();
        return lines.empty() ? std::string() : lines.back();
    }

    static bool EndsWith(const std::string &s, const std::string &tail)
    {
        // The size check comes first so that s.size() - tail.size() cannot wrap around: for "ab"
        // against "abc" it returns false without calling compare.
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }

    // Tests the tab's visibility flag through indexOf, not whether the EEPROM page is the current
    // tab.
    bool EepPageShown() const { return W->ViewPageCtrl->isTabVisible(W->ViewPageCtrl->indexOf(W->TabSheetEep)); }

    // Picks a part the way the operator does: a click on the series, then on the part.
    static void Pick(TChipSelectForm &form, int series, int index)
    {
        // The series comes first: changing it refills the part list and moves it to row 0 (see
        // everySeriesListsItsParts), so a part row set before it would be lost.
        form.ListBoxSeries->setCurrentRow(series);
        form.ListBoxChips->setCurrentRow(index);
    }

private slots:
    void init()
    {
        QVERIFY(PrepareWindow());
        // Each function starts from the same chip state, because the tests read and write the
        // shared CurChip and Ctrl records.
        ResetChipSelection();
    }

    void cleanup() { ReleaseWindow(); }

    void freshDialogShowsTheFirstPcfPart()
    {
        // The field's starting text is not a part name, so the commit below has to overwrite it.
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

        // OK writes the geometry: PageSize 32 × PageCount 128 = 4096 bytes, matching FlashSizeKB
        // 4, and EepEnd 0x1FF = EepStart 0 + 512 - 1.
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
        // One expected part count for each of the 23 series, in list order.
        const int counts[] = {12, 23, 19, 8, 41, 39, 60, 55, 23, 11, 5, 23,
                              12, 18, 8, 22, 32, 24, 24, 40, 41, 16, 21};
        for (int s = 0; s < 23; ++s) {
            form.ListBoxSeries->setCurrentRow(s);
            QCOMPARE(form.ListBoxChips->count(), counts[s]);
            // Each series change resets the part list to its first row.
            QCOMPARE(form.ListBoxChips->currentRow(), 0);
        }
    }

    void pickedPartIsCommittedWithItsGeometry()
    {
        QLineEdit field;
        // The field starts empty, so a commit of a new name must raise exactly one textChanged.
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
        // EepDataLen 0x10000 = 65536 bytes, the "64 KB" shown in EditEEP above.
        QCOMPARE(CurChip.EepDataLen, 0x10000u);
    }

    void clickOnTheSelectedSeriesStartsItAgain()
    {
        TChipSelectForm form(nullptr, nullptr);
        form.show();
        // A real mouse click needs the window exposed so the item's rectangle has a position.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Pick(form, 4, 30);   // MKE14F256VLxx
        QListWidget *series = form.ListBoxSeries;
        // Scrolls so the item's rectangle lies inside the viewport where the click lands. The
        // click is a mouse click rather than setCurrentRow because row 4 is already current.
        series->scrollToItem(series->item(4));
        QTest::mouseClick(series->viewport(), Qt::LeftButton, {},
                          series->visualItemRect(series->item(4)).center());
        QCOMPARE(form.ListBoxChips->currentRow(), 0);
        QCOMPARE(form.EditSelChip->text(), QString("MKE12Z128VLF"));
        QCOMPARE(form.EditROM->text(), QString("128 KB"));
        QCOMPARE(form.EditEEP->text(), QString("0 Bytes"));

        // OK right after the series click commits its first part.
        form.BitBtnOK->click();
        QCOMPARE(CurChip.ChipName, std::string("MKE12Z128VLF"));
        QCOMPARE(CurChip.ChipFamily, uint8_t(0x82));
        QCOMPARE(CurChip.ChipType, uint8_t(0));
        QCOMPARE(CurChip.FlashSizeKB, uint16_t(128));
        QCOMPARE(CurChip.EepSize, uint16_t(0));
    }

    void cancelCommitsNothing()
    {
        // Known values set beforehand, so that any write made by the browsing below would show up.
        CurChip.ChipName = "PCF7921xx";
        CurChip.FlashSizeKB = 4;
        Ctrl.FdivValue = 33;
        CurChip.FprotOption = 0;
        QLineEdit field("PCF7921xx");
        QSignalSpy changes(&field, &QLineEdit::textChanged);
        TChipSelectForm form(nullptr, &field);
        form.show();
        Pick(form, 1, 3);    // MKE02: would set divider and protection option
        // A second browse, so that both picks have to be thrown away by Cancel.
        Pick(form, 19, 35);
        form.BitBtnCancel->click();
        QCOMPARE(form.result(), int(QDialog::Rejected));
        // No textChanged shows that the field was never written.
        QCOMPARE(changes.count(), 0);
        QCOMPARE(CurChip.ChipName, std::string("PCF7921xx"));
        QCOMPARE(CurChip.FlashSizeKB, uint16_t(4));
        QCOMPARE(Ctrl.FdivValue, uint8_t(33));
        QCOMPARE(CurChip.FprotOption, uint8_t(0));
    }

    void confirmingTheShownPartRaisesNoChange()
    {
        // The field already holds the name of the part picked below.
        QLineEdit field("LPC802M001JDH16");
        QSignalSpy changes(&field, &QLineEdit::textChanged);
        TChipSelectForm form(nullptr, &field);
        form.show();
        Pick(form, 16, 0);
        form.BitBtnOK->click();
        // With the name unchanged the field raises no textChanged, yet the part's settings such as
        // Lpc80Flag and ChipType are still written.
        QCOMPARE(changes.count(), 0);
        QCOMPARE(CurChip.Lpc80Flag, uint8_t(1));
        QCOMPARE(CurChip.ChipType, uint8_t(4));
    }
    // --- the main window's side ---

    void chipButtonCommitsAnS08PartAndShowsItsPanels()
    {
        // Each window-level test builds a fresh main window.
        W = std::make_unique<TProgrammerZeq>();
        W->CheckBoxCtrl->setChecked(true);
        W->CheckBoxBLK->setChecked(true);
        CurChip.FlashStart = 0x1234;   // the previous part's range start
        // A loaded file and filled views, so the test can check that a new chip choice clears
        // them.
        FileLoaded = 1;
        W->HexViewerModel->setRowCount(5);
        W->EEPViewModel->setRowCount(5);

        ChooseInWindow(19, 21);   // MC9S08QL8xxx
        QCOMPARE(W->MCUNameEdit->text(), QString("MC9S08QL8xxx"));
        QVERIFY(EndsWith(LastMemoLine(), " Chip \"MC9S08QL8xxx\" is selectd."));
        // The memo line starts with "> " and ends with the selection message.
        QVERIFY(LastMemoLine().rfind("> ", 0) == 0);
        QCOMPARE(FileLoaded, uint8_t(0));
        QCOMPARE(W->HexViewerModel->rowCount(), 0);
        QCOMPARE(W->EEPViewModel->rowCount(), 0);
        QCOMPARE(Ctrl.BinOffset, 0x1234);   // taken before the new range is set up
        QVERIFY(!W->CheckBoxCtrl->isChecked());
        QVERIFY(!W->CheckBoxBLK->isChecked());

        QCOMPARE(CurChip.ChipFamily, uint8_t(0xE0));
        QCOMPARE(CurChip.FlashSizeKB, uint16_t(8));
        // 0xE000 through 0xFFFF is 0x2000 = 8192 bytes, the 8 KB of this part.
        QCOMPARE(CurChip.FlashStart, 0xE000u);
        QCOMPARE(CurChip.FlashEnd, 0xFFFFu);
        QCOMPARE(CurChip.NvOptOffset, uint8_t(127));
        QCOMPARE(Ctrl.FdivValue, uint8_t(19));
        QCOMPARE(Ctrl.SyncTime, uint16_t(2000));
        QCOMPARE(W->SpinEditMKV->value(), 19);
        // Ctrl.SyncTime 2000 is shown on the sync spin box as 200.
        QCOMPARE(W->SpinEditSync->value(), 200);

        QVERIFY(!W->PanelMCX->isHidden());
        QVERIFY(!W->SpinEditSync->isHidden());
        QVERIFY(!W->LabelSync->isHidden());
        QVERIFY(!W->ChkBoxVfyO->isHidden());
        QVERIFY(!W->ChkBoxPSDN->isHidden());
        QVERIFY(!W->ChkBoxPSDN->isChecked());
        QVERIFY(!W->RadioGpVolt->isHidden());
        QCOMPARE(W->RadioGpVolt->ItemIndex(), 0);   // 3.3V
        QVERIFY(W->ChkBoxFlshDrv->isHidden());
        QVERIFY(W->ChkBoxSNEE->isHidden());
        QVERIFY(W->ChkPCFxProt->isHidden());
        QVERIFY(!W->ChkBoxStrChip->isHidden());
        QVERIFY(W->ChkBoxErsMD->isHidden());
        QVERIFY(W->ChkBoxErsRST->isHidden());
        QVERIFY(W->SpdBtnConfig->isHidden());
        QVERIFY(!W->ChkBoxEnEep->isEnabled());
        QVERIFY(!EepPageShown());
        QCOMPARE(W->lbFlashSize->text(), QString("Flash Size=8KB, EEP Byte=0B "));

        // The reaction itself shows the scan-code box unticked, also when no dialog ran before
        // it (a project that names the part).
        W->ChkBoxPSDN->setChecked(true);
        // Calls the reaction directly, with no dialog run before it.
        W->MCUNameEditChange();
        QVERIFY(!W->ChkBoxPSDN->isHidden());
        QVERIFY(!W->ChkBoxPSDN->isChecked());

        ChooseInWindow(19, 6);    // MC9S08PT16xxx: 5.0V, 256 bytes of EEPROM
        QCOMPARE(W->RadioGpVolt->ItemIndex(), 1);
        // A 16 KB part ends at 0xFFFF, so it starts at 0x10000 - 0x4000 = 0xC000.
        QCOMPARE(CurChip.FlashStart, 0xC000u);
        // 256 bytes of EEPROM enable the EEPROM box, the EEPROM read and write actions and the
        // EEPROM tab.
        QVERIFY(W->ChkBoxEnEep->isEnabled());
        QVERIFY(W->WriteChipEepData1->isVisible());
        QVERIFY(W->ReadChipEepData1->isVisible());
        QVERIFY(EepPageShown());
        QCOMPARE(W->lbFlashSize->text(), QString("Flash Size=16KB, EEP Byte=256B "));
    }

    void optionPanelsOfTheOtherFamilyRanges()
    {
        W = std::make_unique<TProgrammerZeq>();
        ChooseInWindow(19, 0);    // S08 first, so its panels have something to hide
        // Switching from an S08 part must hide the S08-only controls shown by the first choice.
        ChooseInWindow(4, 30);    // MKE14F256VLxx
        QVERIFY(W->PanelMCX->isHidden());
        QVERIFY(W->SpinEditSync->isHidden());
        QVERIFY(W->ChkBoxVfyO->isHidden());
        QVERIFY(W->ChkBoxPSDN->isHidden());
        QVERIFY(!W->ChkBoxErsMD->isHidden());
        QVERIFY(W->ChkBoxErsMD->isChecked());
        // The set-up sets bit 3 of OptFlags3 after the reaction: the box stays clear.
        QVERIFY(!W->ChkBoxErsRST->isHidden());
        QVERIFY(!W->ChkBoxErsRST->isChecked());
        // 8 is bit 3 alone.
        QCOMPARE(Ctrl.OptFlags3, uint8_t(8));
        QVERIFY(!W->ChkBoxFlshDrv->isHidden());
        QVERIFY(!W->RadioGpVolt->isHidden());
        QCOMPARE(W->lbFlashSize->text(), QString("Flash Size=256KB, EEP Byte=64KB "));

        ChooseInWindow(4, 24);    // MKE14Z128VLL7: no MDM erase
        QVERIFY(!W->ChkBoxErsMD->isChecked());

        // This part has no EEPROM, so the EEPROM controls and tab go away again.
        ChooseInWindow(16, 0);    // LPC802: no EEPROM
        QVERIFY(W->ChkBoxErsMD->isHidden());
        QVERIFY(W->ChkBoxErsRST->isHidden());
        QVERIFY(!W->ChkBoxFlshDrv->isHidden());
        QVERIFY(!W->ChkBoxEnEep->isEnabled());
        QVERIFY(!W->WriteChipEepData1->isVisible());
        QVERIFY(!W->ReadChipEepData1->isVisible());
        QVERIFY(!EepPageShown());
        QCOMPARE(W->lbFlashSize->text(), QString("Flash Size=16KB, EEP Byte=0B "));
        // Lpc80Flag is set for this LPC802 part.
        QCOMPARE(CurChip.Lpc80Flag, uint8_t(1));

        ChooseInWindow(17, 0);    // LPC54605J256ETxxx: 17 characters, kept whole
        QCOMPARE(W->MCUNameEdit->text(), QString("LPC54605J256ETxxx"));
        // A part with 16384 bytes of EEPROM data is labelled in bytes, not KB.
        QCOMPARE(W->lbFlashSize->text(), QString("Flash Size=256KB, EEP Byte=16384B "));

        ChooseInWindow(0, 2);     // PCF7922xx
        QVERIFY(!W->ChkBoxSNEE->isHidden());
        QVERIFY(!W->ChkPCFxProt->isHidden());
        QVERIFY(W->RadioGpVolt->isHidden());
        QVERIFY(W->ChkBoxFlshDrv->isHidden());
        QVERIFY(W->ChkBoxStrChip->isHidden());
        QVERIFY(W->SpdBtnConfig->isHidden());
        // 16 is bit 4 alone, in place of the earlier bit 3.
        QCOMPARE(Ctrl.OptFlags3, uint8_t(16));
        QCOMPARE(W->lbFlashSize->text(), QString("Flash Size=16KB, EEP Byte=512B "));
    }

    void cancelLeavesEverythingUnchanged()
    {
        W = std::make_unique<TProgrammerZeq>();
        // A committed choice first, so the snapshot below holds a real part.
        ChooseInWindow(2, 0);     // MKE04Z8VTG4(R)
        // Changed after the commit, so a second run of the chip reaction would overwrite them.
        Ctrl.FdivValue = 33;
        FileLoaded = 1;
        const auto memo = W->MemoLines();
        const std::string name = CurChip.ChipName;
        const uint32_t end = CurChip.FlashEnd;
        const QString label = W->lbFlashSize->text();

        // Browses to another series and cancels: the memo, the chip record, the file flag, the
        // name field and the label must all match the snapshot.
        ChooseInWindow(15, 0, false);   // KEA browsed, then Cancel
        QCOMPARE(W->MemoLines(), memo);
        QCOMPARE(CurChip.ChipName, name);
        QCOMPARE(CurChip.FlashEnd, end);
        QCOMPARE(Ctrl.FdivValue, uint8_t(33));
        QCOMPARE(CurChip.FprotOption, uint8_t(0));
        QCOMPARE(FileLoaded, uint8_t(1));
        QCOMPARE(W->MCUNameEdit->text(), QString::fromStdString(name));
        QCOMPARE(W->lbFlashSize->text(), label);
    }

    void confirmingTheShownPartRunsOnlyTheSetUp()
    {
        W = std::make_unique<TProgrammerZeq>();
        // The same part is committed twice; the second time, only its set-up may run.
        ChooseInWindow(21, 14);   // MC9S12G240xxx
        FileLoaded = 1;
        W->HexViewerModel->setRowCount(3);
        const auto memo = W->MemoLines();
        // Changed by hand so that the set-up's rerun can be seen writing the part's own divider
        // back.
        Ctrl.FdivValue = 40;
        W->SpinEditMKV->setValue(40);

        ChooseInWindow(21, 14);
        QCOMPARE(W->MemoLines(), memo);
        QCOMPARE(FileLoaded, uint8_t(1));
        QCOMPARE(W->HexViewerModel->rowCount(), 3);
        // The divider goes from 40 back to the part's 5, while the memo, the file flag and the hex
        // view are left as they were.
        QCOMPARE(Ctrl.FdivValue, uint8_t(5));
        QCOMPARE(W->SpinEditMKV->value(), 5);
        QCOMPARE(W->SpinEditSync->value(), 500);
        QCOMPARE(CurChip.FlashStart, 0x4000u);
    }

    // SetFamilyOptions reads ChkBoxFlshDrv into OptFlags2: 0x10 unticked and 0x14 ticked, so the
    // box controls 0x04.
    void familyOptionsReadTheWindowsBoxes()
    {
        W = std::make_unique<TProgrammerZeq>();
        ChooseInWindow(18, 0);    // LPC5512JBD64
        W->ChkBoxFlshDrv->setChecked(false);
        SetFamilyOptions();
        QCOMPARE(Ctrl.OptFlags2, uint8_t(0x10));
        W->ChkBoxFlshDrv->setChecked(true);
        SetFamilyOptions();
        QCOMPARE(Ctrl.OptFlags2, uint8_t(0x14));
        // Without the window, the set-up reads the headless controls instead.
        W.reset();
        // Without the window the set-up answers with the boxes' start-up states.
        HeadlessUi().FamilyControls = TFamilyOptionControls{};
        SetFamilyOptions();
        // The default headless controls give 0x14, the same result as a ticked flash-driver box.
        QCOMPARE(Ctrl.OptFlags2, uint8_t(0x14));
    }

    void smallChipOptionHandlers()
    {
        W = std::make_unique<TProgrammerZeq>();
        W->CheckBoxAut->setChecked(true);
        // The automatic box enables and disables both timing spin boxes together.
        QVERIFY(W->SpinEditIn->isEnabled() && W->SpinEditOut->isEnabled());
        W->CheckBoxAut->setChecked(false);
        QVERIFY(!W->SpinEditIn->isEnabled() && !W->SpinEditOut->isEnabled());

        // A PCF part, so the protection box is shown for the handler below.
        ChooseInWindow(0, 0);
        W->ChkPCFxProt->setChecked(false);   // unbound: no advice on its own
        QVERIFY(Boxes.empty());
        // Calling the handler with the box unticked posts one advice box.
        W->ChkBoxProtClick();
        QCOMPARE(Boxes.size(), size_t(1));
        QCOMPARE(Boxes[0].Text, std::string("For Mass Product, We sugest to Protect/LOCK the Chip!"));
        W->ChkPCFxProt->setChecked(true);
        W->ChkBoxProtClick();
        // With the box ticked, the handler adds no further box.
        QCOMPARE(Boxes.size(), size_t(1));
    }
};

QTEST_MAIN(ChipSelectTest)
#include "chip_select_test.moc"
