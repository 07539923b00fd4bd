// Chip choice on the "Chip Setup" page: the chip button and its dialog, the chip-change reaction
// with the family's option controls and the size label, and the small chip-option handlers.
#include "app/main_zeq_chip.h"
#include "chips/chip_catalogue.h"

#include "app/chip_select_form.h"
#include "app/delphi_widgets.h"
#include "app/main_zeq.h"
#include "chips/chip_panels.h"
#include "chips/family_setup.h"
#include "protocol/lpc55_driver_tables.h"
#include "state/defin_zeq.h"
#include "base/format.h"
#include "state/ui_sink.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

TFamilyOptionControls TProgrammerZeq::FamilyOptionControls() const
{
    TFamilyOptionControls c;
    c.UseFlashLoader = ChkBoxFlshDrv->isChecked();
    c.ProtectPcf = ChkPCFxProt->isChecked();
    c.SnInEepArea = ChkBoxSNEE->isChecked();
    return c;
}

void TProgrammerZeq::ShowS08Timing(int fdiv, int syncTenths)
{
    SpinEditMKV->setValue(fdiv);
    SpinEditSync->setValue(syncTenths);
}

void TProgrammerZeq::DevButtonClick()
{
    // Focus moves to the tool bar panel before the chip dialog opens.
    Panel1->setFocus();
    int result;
    {
        auto form = std::make_unique<TChipSelectForm>(this, MCUNameEdit);
        result = form->exec();
    }
    // A cancelled dialog leaves the scan mode, the scan-code box and the family settings as they
    // were.
    if (result != QDialog::Accepted)
        return;
    // An accepted choice always starts with scan-code programming off: the mode is cleared and its
    // box unticked before the family set-up reads them.
    Ctrl.ScanMode = 0;
    ChkBoxPSDN->setChecked(false);
    RunFamilySetup();
    ReportWithheldDriver();
}

void TProgrammerZeq::ReportWithheldDriver()
{
    // Nothing is logged when this build has the driver.
    if (Lpc55DriverWithheld())
        AddLogLine(Lpc55DriverWithheldLine);
}

void TProgrammerZeq::MCUNameEditChange()
{
    CurChip.ChipSelected = 1;
    // Both views are emptied as well, so no data of the previous part stays on screen.
    FileLoaded = 0;   // a newly chosen part needs its data loaded again

    HexViewerModel->setRowCount(0);
    EEPViewModel->setRowCount(0);

    AddLogLine(Format("Chip \"%s\" is selectd.", MCUNameEdit->text().toStdString()));
    // The binary offset follows the part's flash start, so a part whose flash begins at 0x08000000
    // gets that offset.
    Ctrl.BinOffset = static_cast<int32_t>(CurChip.FlashStart);

    // Every family-specific control is hidden and unticked first; the panel table then shows only
    // those the new part has, so a control of the previous part never stays.
    PanelMCX->setVisible(false);
    ChkBoxErsMD->setVisible(false);
    LabelSync->setVisible(false);
    SpinEditSync->setVisible(false);
    ChkBoxVfyO->setVisible(false);
    ChkBoxVfyO->setChecked(false);
    ChkBoxErsMD->setChecked(false);
    ChkBoxErsRST->setVisible(false);
    ChkBoxErsRST->setChecked(false);
    ChkBoxPSDN->setVisible(false);

    const TChipPanels p = ChipPanelsFor();
    ChkBoxEnEep->setEnabled(p.EepEnabled);
    WriteChipEepData1->setVisible(p.EepEnabled);
    ReadChipEepData1->setVisible(p.EepEnabled);
    ViewPageCtrl->setTabVisible(ViewPageCtrl->indexOf(TabSheetEep), p.EepEnabled);

    SpdBtnConfig->setVisible(p.ConfigShown);
    RadioGpVolt->setVisible(p.VoltShown);
    // A negative choice keeps the radio group's current selection.
    if (p.VoltChoice >= 0)
        RadioGpVolt->SetItemIndex(p.VoltChoice);
    ChkBoxFlshDrv->setVisible(p.FlashLoaderShown);
    CheckBoxCtrl->setChecked(false);
    ChkBoxSNEE->setVisible(p.SnInEepShown);
    ChkPCFxProt->setVisible(p.PcfProtectShown);
    ChkBoxStrChip->setVisible(p.RunChipShown);
    if (p.MdmEraseShown) {
        ChkBoxErsMD->setVisible(true);
        ChkBoxErsMD->setChecked(p.MdmEraseTicked);
    }
    if (p.ReEnterSwdShown) {
        ChkBoxErsRST->setVisible(true);
        ChkBoxErsRST->setChecked(p.ReEnterSwdTicked);
    }
    if (p.SyncShown) {
        SpinEditSync->setVisible(true);
        LabelSync->setVisible(true);
        SpinEditSync->setValue(p.SyncValue);
    }
    if (p.VerifyOnlyShown)
        ChkBoxVfyO->setVisible(true);
    if (p.FdivPanelShown) {
        PanelMCX->setVisible(true);
        SpinEditMKV->setValue(p.FdivValue);
    }
    if (p.ScanModeShown) {
        // Scan-code programming starts off for every newly shown part.
        ChkBoxPSDN->setVisible(true);
        ChkBoxPSDN->setChecked(false);
    }

    // The blank-check box is unticked for every new part.
    lbFlashSize->setText(QString::fromStdString(p.SizeLabel));
    CheckBoxBLK->setChecked(false);
}

void TProgrammerZeq::CheckBoxAutClick()
{
    // The in and out spin edits are enabled only while the box is ticked.
    const bool on = CheckBoxAut->isChecked();
    SpinEditIn->setEnabled(on);
    SpinEditOut->setEnabled(on);
}

void TProgrammerZeq::SpdBtnConfigClick()
{
    const uint8_t f = CurChip.ChipFamily;
    // S08 parts get no dialog and no checksum report.
    if (IsS08Range(f))
        return;
    if (!IsKinetisRange(f)) {
        // On OK the CRP word is stored little-endian at 0x2FC to 0x2FF; for example, 0x12345678
        // becomes bytes 78 56 34 12. Row 0x2F0 is the row that holds those bytes.
        if (ExecLpcCfgSetDialog(this) == mrOk) {
            for (int k = 0; k < 4; ++k)
                FlashImage[0x2FC + k] = static_cast<uint8_t>(CurChip.CrpWord >> (8 * k));
            // Redrawing the rows also recomputes the chip checksums.
            Ui().RedrawFlashRowsAt(0x2F0);
        }
    } else {
        ExecMkxCfgSetDialog(this);
    }
    // The checksums are reported after a cancelled dialog too.
    ReportConfigChecksums();
}

// Bound to no control: the protection box has no click reaction of its own.
void TProgrammerZeq::ChkBoxProtClick()
{
    // The advice appears only for a PCF part whose protection box is unticked.
    if (IsPcfFamily(CurChip.ChipFamily) && !ChkPCFxProt->isChecked())
        Ui().ShowMessage("For Mass Product, We sugest to Protect/LOCK the Chip!");
}
