// The main window's side of the data to be programmed: object and EEPROM files, the flash and
// EEPROM saves, checksums, the MD5 line and the two hex views.
#include "app/main_zeq.h"
#include "chips/chip_catalogue.h"

#include "app/fill_data_dialog.h"
#include "app/hex_view_model.h"
#include "app/load_offset_dialog.h"
#include "chips/family_setup.h"
#include "data/object_load.h"
#include "state/defin_zeq.h"
#include "base/format.h"

#include <QCheckBox>

namespace {

// The family's own steps after a file has been read.
void RunFamilyStepsAfterLoad()
{
    if (CurChip.Lpc55DriverFlag)
        TrimFlashSize();
    const uint8_t family = CurChip.ChipFamily;
    if (IsS08Range(family))
        AfterLoadS08();
    else if (IsKinetisRange(family))
        ShowSecurityData();
    else if (family == ChipFam::Lpc8 || family == ChipFam::Lpc54)
        LpcVectorChecksum();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Handlers

void TProgrammerZeq::FileOpenBtnClick()
{
    if (!OpenDialog1.Execute(this))
        return;
    const std::string path = OpenDialog1.FileName;
    tebrin::ClearImagesForNewLoad();
    ForceUnsecure();
    LoadObjectFile(path);
    // Asked for even when the file's extension was refused.
    tebrin::ComputeAndLogFileMd5(path);
}

void TProgrammerZeq::SpeedButtonLdMClick()
{
    if (!OpenDialog1.Execute(this))
        return;
    LoadObjectFile(OpenDialog1.FileName);
}

void TProgrammerZeq::FileSaveBtnClick()
{
    if (!FileLoaded || !SaveDialog1.Execute(this)) {
        ShowMessage("No data to be saved!");
        return;
    }
    const std::string path = SaveDialog1.FileName;
    tebrin::SaveFlashRangeFile(path);
    ShowMessage(Format("File \"%s\" has saved", path));
}

void TProgrammerZeq::LoadEepData1Click()
{
    if (!OpenDialog1.Execute(this))
        return;
    tebrin::ReadEepDataFile(OpenDialog1.FileName);
    ChkBoxEnEep->setChecked(true);
    ComputeEepChecksums();
    ShowEepView();   // sets the box again from the content
}

void TProgrammerZeq::SaveEepData1Click()
{
    if (!SaveDialog1.Execute(this))
        return;
    const std::string path = SaveDialog1.FileName;
    tebrin::SaveEepDataFile(path);
    ShowMessage(Format("EEP dtat has been saved to file of \"%s\"!", path));
}

void TProgrammerZeq::ButtonFILLClick()
{
    if (FileLoaded && CurChip.ChipSelected) {
        if (FilDataFrm)
            FilDataFrm->exec();
    } else {
        ShowMessage("Please Select Chip and Load File First!");
    }
}

// ---------------------------------------------------------------------------------------------
// Operations other parts of the window call

void TProgrammerZeq::LoadObjectFile(const std::string &path)
{
    tebrin::ReadObjectFileByExtension(path, [] {
        if (FormOfsAddr)
            FormOfsAddr->exec();   // sets BinOffset; its result is not looked at
    });
    // The family steps and the reports run after a refused file as well.
    RunFamilyStepsAfterLoad();
    ReportObjectFile();
    RefreshChecksumsAndViews();
    ReportChipChecksum();
}

void TProgrammerZeq::ReportObjectFile()
{
    tebrin::LogObjectFileReport();
}

void TProgrammerZeq::ComputeChipChecksums(uint32_t start, uint32_t end)
{
    tebrin::ComputeAndLogChipChecksums(start, end);
}

void TProgrammerZeq::ComputeEepChecksums()
{
    tebrin::ComputeAndLogEepChecksums();
}

void TProgrammerZeq::RefreshChecksumsAndViews()
{
    ComputeChipChecksums(CurChip.FlashStart & tebrin::FlashAddrMask, CurChip.FlashEnd & tebrin::FlashAddrMask);
    ShowFlashView(CurChip.FlashStart, CurChip.FlashEnd);
    if (CurChip.EepSize != 0)
        RefreshEepChecksumAndView();
}

void TProgrammerZeq::RefreshEepChecksumAndView()
{
    ComputeEepChecksums();
    ShowEepView();
}

void TProgrammerZeq::ReportChipChecksum()
{
    tebrin::ComputeAndLogImageChecksum();
}

void TProgrammerZeq::ShowFlashView(uint32_t start, uint32_t end)
{
    const tebrin::TFlashViewLayout l = tebrin::FlashViewLayout(start, end);
    HexViewerModel->Rebuild(FlashImage, l.FirstImageRow, l.FirstAddress, l.Rows);
}

void TProgrammerZeq::ShowEepView()
{
    const uint32_t rows = tebrin::EepViewRows();
    EEPViewModel->Rebuild(EepImage, 0, CurChip.EepStart, rows);
    ChkBoxEnEep->setChecked(tebrin::EepRowsHoldData(0, rows));
}

void TProgrammerZeq::RefreshFlashView()
{
    RefreshChecksumsAndViews();
}

void TProgrammerZeq::RefreshEepView()
{
    RefreshEepChecksumAndView();
}

void TProgrammerZeq::RedrawFlashRowsAt(uint32_t address)
{
    // Rows outside the view are left alone.
    HexViewerModel->RedrawRows((address - CurChip.FlashStart) / 16, 3);
    ComputeChipChecksums(CurChip.FlashStart & tebrin::FlashAddrMask, CurChip.FlashEnd & tebrin::FlashAddrMask);
}

void TProgrammerZeq::RedrawEepRowsAt(uint32_t address)
{
    const uint32_t row = (address - CurChip.EepStart) / 16;
    EEPViewModel->RedrawRows(row, 3);
    ChkBoxEnEep->setChecked(tebrin::EepRowsHoldData(row, 3));
    ComputeEepChecksums();
}
