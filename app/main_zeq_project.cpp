// Project commands of the main window: saving the current part, options and data as a project,
// opening one, the project load (also for the project named on the command line) and the copy
// of the stored settings back into the option controls.
#include "app/main_zeq.h"
#include "chips/chip_catalogue.h"

#include "app/delphi_widgets.h"
#include "base/format.h"
#include "base/regular_file.h"
#include "chips/family_setup.h"
#include "chips/part_geometry.h"
#include "data/project_file.h"
#include "state/defin_zeq.h"
#include "state/log_text.h"
#include "protocol/operation_commands.h"
#include "state/option_bits.h"
#include "protocol/option_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

void TProgrammerZeq::OpenProjectFile1Click()
{
    if (!OpenDialogPrj.Execute(this))
        return;
    LoadProject(OpenDialogPrj.FileName);
}

void TProgrammerZeq::SaveasProjectFile1Click()
{
    if (!CurChip.ChipSelected) {
        MessageDlg("未选择芯片型号！", mtInformation, mbOK);
        return;
    }
    if (!FileLoaded) {
        MessageDlg("未加载目标文件！", mtInformation, mbOK);
        return;
    }
    if (!SaveDialogPrj.Execute(this))
        return;
    const std::string path = SaveDialogPrj.FileName;

    const TControlInputs in = ControlInputs();
    CollectProjectFlags(in);
    ::CollectControlSettings(in);
    WriteProjectFile(path, tebrin::ProtocolByteChosen);
}

bool TProgrammerZeq::LoadProject(const std::string &path, uint8_t *resultOut)
{
    AddLogLine(Format("Load Zorvik Project file of \"%s\" at ", path) + ShortDateText());
    const uint8_t result = tebrin::FileExists(path) ? ReadProjectFile(path) : uint8_t(tebrin::prjNoEep);
    if (resultOut)
        *resultOut = result;
    if (result != tebrin::prjOk)
        return false;

    DecodeChipRecord();
    // Another part name runs the chip-change reaction, which resets some settings; the second
    // decode brings them back from the project.
    MCUNameEdit->setText(QString::fromStdString(CurChip.ChipName));
    DecodeChipRecord();
    // The stored size may be one the flash-driver trim cut down; the next trim (after "Load
    // More") must scan the project part's whole flash, not the previous part's.
    const uint16_t fullKB = CatalogueFlashKB(CurChip.ChipFamily, CurChip.ChipName);
    CurChip.FlashSizeKBFull = fullKB ? fullKB : CurChip.FlashSizeKB;
    ApplySettingsToForm();
    ReportWithheldDriver();
    if (IsKinetisRange(CurChip.ChipFamily) || IsS08Range(CurChip.ChipFamily))
        ShowSecurityData();
    ReportObjectFile();
    RefreshChecksumsAndViews();
    FileLoaded = 1;
    if (Md5Text[0] != '\0')
        AddLogLine(std::string("File MD5 Check is : ") + Md5Text);
    SetStatusPanel(2, LoadedFileName);
    SetStatusPanel(0, Format("Chip CRC Sum: 0x%0.4x", Sums.ChipCrcSum));
    SetStatusPanel(1, Format("Chip ACC Sum: 0x%0.4x", Sums.ChipAccSum));
    return true;
}

// Order matters: a check box whose state changes runs its click reaction at once, and that
// reaction sees the values written before it.
void TProgrammerZeq::ApplySettingsToForm()
{
    const uint8_t pf = Ctrl.ProjectFlags;
    CurChip.FprotOption = (pf & PrjFlag::FprotOption) ? 1 : 0;
    CurChip.Lpc55DriverFlag = (pf & PrjFlag::Lpc55Driver) ? 1 : 0;
    CurChip.Lpc80Flag = (pf & PrjFlag::Lpc80) ? 1 : 0;
    ApplyOptions(TOptionGroup::ProjectFlags);
    ApplyOptions(TOptionGroup::Timing);
    ApplyOptions(TOptionGroup::OptFlags1);
    ApplyOptions(TOptionGroup::OptFlags2);
    ApplyOptions(TOptionGroup::OptFlags3);
    ApplyOptions(TOptionGroup::Count);
    CheckBoxSN->setChecked(Sn.SnFlags != 0);
    // Read after the S/N box's own reaction, which may have rewritten SnFlags.
    ApplyOptions(TOptionGroup::SnBoxes);
    ApplyOptions(TOptionGroup::SnSize);
    if (Sn.SnFlags != 0) {
        SNEdit->setText(QString::fromStdString(Format("0x%0.8x", static_cast<uint32_t>(Sn.SnValue))));
        EditSNHW->setText(QString::fromStdString(Format("0x%0.8x", static_cast<uint32_t>(Sn.SnHighWord))));
        AddrEdit->setText(QString::fromStdString(Format("0x%0.8x", Sn.SnAddress)));
    } else {
        SNEdit->setText(QStringLiteral("0x00000000"));
        EditSNHW->setText(QString::fromStdString(Format("0x%0.8x", static_cast<uint32_t>(Sn.SnHighWord))));
        AddrEdit->setText(QStringLiteral("0x0003F0"));
    }
    ApplyOptions(TOptionGroup::S08);
    ApplyOptions(TOptionGroup::Scan);
}
