// Project commands of the main window: saving the current part, options and data as a project,
// opening one, the project load (also for the project named on the command line) and the copy
// of the stored settings back into the option controls.
#include "app/main_zeq.h"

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

namespace {

// Clock codes of the clock list's items, in item order.
constexpr uint8_t ClockCodes[] = {0, 1, 3, 7, 15, 31};

int ClockItemFor(uint8_t code)
{
    for (int i = 0; i < 6; ++i)
        if (ClockCodes[i] == code)
            return i;
    return -1;   // no item of the list stands for any other code
}

// The catalogue's flash size of a part, as the chip choice derives it (0 for a name the
// catalogue does not hold). The chip dialog's record is left as it was.
uint16_t CatalogueFlashKB(TChipFamily family, const std::string &name)
{
    for (int s = 0; s < ChipSeriesCount; ++s) {
        if (ChipSeries(s)->Family != family)
            continue;
        for (int i = 0; i < ChipSeriesPartCount(s); ++i) {
            if (name != ChipPartName(s, i))
                continue;
            const TChipSelRecord saved = ChipSel;
            SelectSeriesFamily(family);
            DerivePartGeometry(i, name);
            const uint16_t kb = ChipSel.SelFlashKB;
            ChipSel = saved;
            return kb;
        }
    }
    return 0;
}

// Sets the restored controls of one option byte from its bits. The table names the controls;
// the voltage group's "5.0V" is its second item.
void ApplyOptionBits(QWidget *window, uint8_t TControlSettings::*byte)
{
    for (const TOptionControlBit &row : OptionControlBits()) {
        if (row.Byte != byte || !row.Restored)
            continue;
        const bool on = ((Ctrl.*byte & row.Bit) != 0) != row.Inverse;
        const QString name = QLatin1String(row.Control);
        if (auto *box = window->findChild<QCheckBox *>(name))
            box->setChecked(on);
        else if (auto *group = window->findChild<TRadioGroup *>(name))
            group->SetItemIndex(on ? 1 : 0);
    }
}

} // namespace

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
    WriteProjectFile(path, 0x16);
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
    if (CurChip.ChipFamily >= 0x80)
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
    ApplyOptionBits(this, &TControlSettings::ProjectFlags);

    // Spin edits bring a value outside their range to the nearer bound.
    SpinEditIn->setValue(Ctrl.InTime * 30);
    SpinEditOut->setValue(Ctrl.OffTime * 30);
    SpinEditPwr->setValue(Ctrl.PowerStable * 10);
    ComBoxSpdCLK->setCurrentIndex(ClockItemFor(Ctrl.ClockCode));
    CheckBoxAut->setChecked(Ctrl.AutoDetect != 0);
    ApplyOptionBits(this, &TControlSettings::OptFlags1);
    ApplyOptionBits(this, &TControlSettings::OptFlags2);
    ApplyOptionBits(this, &TControlSettings::OptFlags3);
    SpinEditNum->setValue(Ctrl.MaxCount);
    CheckBoxCtrl->setChecked((Ctrl.CountControl & 0xFF) != 0);
    CheckBoxSN->setChecked(Sn.SnFlags != 0);
    // Read after the S/N box's own reaction, which may have rewritten SnFlags.
    ChkBoxSNEE->setChecked(Sn.SnFlags & SnFlag::InEepArea);
    ChkBoCuSN->setChecked(Sn.SnFlags & SnFlag::CustomerDefined);
    SpinEditGain->setValue(Sn.SnGain);
    SpinEditSNL->setValue(Sn.SnLength);
    if (Sn.SnFlags != 0) {
        SNEdit->setText(QString::fromStdString(Format("0x%0.8x", static_cast<uint32_t>(Sn.SnValue))));
        EditSNHW->setText(QString::fromStdString(Format("0x%0.8x", static_cast<uint32_t>(Sn.SnHighWord))));
        AddrEdit->setText(QString::fromStdString(Format("0x%0.8x", Sn.SnAddress)));
    } else {
        SNEdit->setText(QStringLiteral("0x00000000"));
        EditSNHW->setText(QString::fromStdString(Format("0x%0.8x", static_cast<uint32_t>(Sn.SnHighWord))));
        AddrEdit->setText(QStringLiteral("0x0003F0"));
    }
    SpinEditMKV->setValue(Ctrl.FdivValue);
    ChkBoxPSDN->setChecked(Ctrl.ScanMode != 0);
}
