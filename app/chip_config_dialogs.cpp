// The chip protection dialogs and their modal runs for the main window's configuration button.
#include "app/chip_config_dialogs.h"
#include "chips/chip_catalogue.h"

#include "app/main_zeq.h"
#include "app/main_zeq_chip.h"
#include "shell/message_boxes.h"
#include "base/format.h"
#include "base/handler_guard.h"
#include "data/object_load.h"
#include "state/defin_zeq.h"
#include "state/ui_sink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// Security byte fields: two bits each, "10" being the value that unlocks the feature.
constexpr uint8_t FieldOn = 2;
// The security field uses its two values the other way round: protected writes this value ("11")
// and unprotected writes FieldOn.
constexpr uint8_t FieldOff = 3;

// Index of the security byte in FsecConfig: byte 14 for family 0x80, byte 12 above it.
int SecurityByteIndex()
{
    return CurChip.ChipFamily == ChipFam::KE0x ? 14 : 12;
}

// The LPC boot ROMs' code-read-protection patterns, by list item.
constexpr uint32_t CrpPatterns[] = {0xFFFFFFFF, 0x4E697370, 0x12345678, 0x87654321, 0x43218765};

void CentreOn(QWidget *dialog)
{
    // Centres the dialog on the owner's top-level frame. A dialog without an owner stays where it
    // opens.
    if (QWidget *owner = dialog->parentWidget())
        dialog->move(owner->window()->frameGeometry().center() - dialog->rect().center());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Kinetis flash security

TMKxCfgSetForm::TMKxCfgSetForm(const QString &chipName, QWidget *parent) : QDialog(parent), FChipName(chipName)
{
    setObjectName("MKxCfgSetForm");
    setWindowTitle(QStringLiteral("Chip Configuration Setup Dialog"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    auto *grid = new QGridLayout(this);
    LabelFPROT = new QLabel(QStringLiteral("Flash Protection: "), this);
    ComBoxFPROT = new QComboBox(this);
    ComBoxFPROT->setObjectName("ComBoxFPROT");
    ComBoxFPROT->addItems({QStringLiteral("0 0 0 Unprotected high and low ranges"),
                           QStringLiteral("0 0 1 Unprotected high range"), QStringLiteral("0 1 0 Unprotected low range"),
                           QStringLiteral("0 1 1 Full flash memory protected"),
                           QStringLiteral("1 0 0 Protected high and low ranges"),
                           QStringLiteral("1 0 1 Protected high range"), QStringLiteral("1 1 0 Protected low range"),
                           QStringLiteral("1 1 1 No flash protection")});
    // Item 7 is only the default until FormShow loads the stored bits.
    ComBoxFPROT->setCurrentIndex(7);
    ChkBoxMESE = new QCheckBox(QStringLiteral("Mass erase is disabled"), this);
    ChkBoxMESE->setObjectName("ChkBoxMESE");
    ChkBoxKeyEn = new QCheckBox(QStringLiteral("Backdoor key access enabled"), this);
    ChkBoxKeyEn->setObjectName("ChkBoxKeyEn");
    ChkBoxProt = new QCheckBox(QStringLiteral("Protect Chip after Verified"), this);
    ChkBoxProt->setObjectName("ChkBoxProt");
    ChkBoxProt->setChecked(true);
    BitBtnOK = new QPushButton(QStringLiteral("OK"), this);
    BitBtnOK->setObjectName("BitBtnOK");
    BitBtnOK->setDefault(true);
    BitBtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtnCancel->setObjectName("BitBtnCancel");

    grid->addWidget(LabelFPROT, 0, 0);
    grid->addWidget(ComBoxFPROT, 0, 1);
    grid->addWidget(ChkBoxMESE, 1, 0, 1, 2);
    grid->addWidget(ChkBoxKeyEn, 2, 0, 1, 2);
    grid->addWidget(ChkBoxProt, 3, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnCancel);
    grid->addLayout(buttons, 4, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // A state set by the program runs the reaction as a click does.
    connect(ChkBoxMESE, &QCheckBox::toggled, this, tebrin::Guarded([this] { ChkBoxMESEClick(); }));
    // OK stores the choices first and closes with mrOk only if that step returns normally.
    connect(BitBtnOK, &QPushButton::clicked, this, tebrin::Guarded([this] {
        BitBtnOKClick();
        done(mrOk);
    }));
    // Cancel closes with mrCancel and leaves FsecConfig untouched.
    connect(BitBtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TMKxCfgSetForm::showEvent(QShowEvent *event)
{
    // FormShow runs before the base show, so the widgets hold the stored state before the dialog
    // appears.
    tebrin::CallGuarded([this] { FormShow(); });
    QDialog::showEvent(event);
    CentreOn(this);
}

void TMKxCfgSetForm::FormShow()
{
    const uint8_t family = CurChip.ChipFamily;
    ChkBoxKeyEn->setVisible(true);
    ChkBoxProt->setVisible(true);
    // The mass-erase box is shown only for families that IsAfterKE1x accepts, and the range list
    // only when the part has FprotOption.
    ChkBoxMESE->setVisible(IsAfterKE1x(family));
    LabelFPROT->setVisible(CurChip.FprotOption != 0);
    ComBoxFPROT->setVisible(CurChip.FprotOption != 0);

    // Decodes the security byte: bits 7-6 give key access, bits 5-4 mass erase, and bits 1-0
    // security. For example, 0xBE (10 11 11 10) gives key access on, mass erase off and the
    // protect box unchecked.
    const uint8_t b = FsecConfig[SecurityByteIndex()];
    // The low three bits of byte 13 pick the list item directly, 0 to 7 in list order.
    ComBoxFPROT->setCurrentIndex(FsecConfig[13] & 7);
    ChkBoxKeyEn->setChecked(((b >> 6) & 3) == FieldOn);
    // Checking the box here fires toggled, so the warning also appears when the stored byte
    // already has this field on.
    ChkBoxMESE->setChecked(((b >> 4) & 3) == FieldOn);
    ChkBoxProt->setChecked((b & 3) != FieldOn);
    setWindowTitle(QStringLiteral("Chip Configuration Setup Dialog ---") + FChipName);
}

void TMKxCfgSetForm::ChkBoxMESEClick()
{
    if (ChkBoxMESE->isChecked())
        MessageDlgBox("If Enabled, Chip Could not be Erased!", mtWarning, mbOK);
}

void TMKxCfgSetForm::BitBtnOKClick()
{
    // Protected chip: the security field is "11" (secured); unprotected: "10".
    const uint8_t b = static_cast<uint8_t>((ChkBoxProt->isChecked() ? FieldOff : FieldOn) | (3 << 2) |
                                           ((ChkBoxMESE->isChecked() ? FieldOn : FieldOff) << 4) |
                                           ((ChkBoxKeyEn->isChecked() ? FieldOn : FieldOff) << 6));
    FsecConfig[SecurityByteIndex()] = b;
    Ui().MemoAppend(Format("> Chip FSEC Set=0x%0.2x", b));
    if (CurChip.FprotOption) {
        // currentIndex is -1 when nothing is selected; it is clamped to item 0.
        const int item = std::max(ComBoxFPROT->currentIndex(), 0);
        // Keeps the upper five bits of byte 13 and puts the item in the lower three. For example,
        // 0xFF with item 3 gives 0xFB.
        FsecConfig[13] = static_cast<uint8_t>((FsecConfig[13] & 0xF8) + item);
        // Bytes 12 and 15 get these fixed values each time the range is written.
        FsecConfig[12] = 0xFF;
        FsecConfig[15] = 0xFE;
    }
}

// ---------------------------------------------------------------------------------------------
// LPC code-read protection

TLPCxCfgSetFrm::TLPCxCfgSetFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName("LPCxCfgSetFrm");
    setWindowTitle(QStringLiteral("LPCxCfgSetFrm"));
    auto *grid = new QGridLayout(this);
    Label1 = new QLabel(QStringLiteral("Code Read Out Protection :  "), this);
    ComBoxCRP = new QComboBox(this);
    ComBoxCRP->setObjectName("ComBoxCRP");
    ComBoxCRP->addItems({QStringLiteral("No CRP : No Code Protection"), QStringLiteral("NO ISP : Prevent ISP Entry."),
                         QStringLiteral("CRP1: Access via SWD is Disabled,ISP is Limited."),
                         QStringLiteral("CRP2: Access via SWD is Disabled,ISP is Limited."),
                         QStringLiteral("CRP3: Access via SWD is Disabled,ISP is Disabled")});
    ComBoxCRP->setCurrentIndex(0);
    BitBtnNO = new QPushButton(QStringLiteral("Abort"), this);
    BitBtnNO->setObjectName("BitBtnNO");
    BitBtnOK = new QPushButton(QStringLiteral("OK"), this);
    BitBtnOK->setObjectName("BitBtnOK");
    BitBtnOK->setDefault(true);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(ComBoxCRP, 0, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnNO);
    grid->addLayout(buttons, 1, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(BitBtnOK, &QPushButton::clicked, this, tebrin::Guarded([this] {
        BitBtnOKClick();
        done(mrOk);
    }));
    // Abort gives mrAbort. Closing from the title bar gives the dialog's reject code instead.
    connect(BitBtnNO, &QPushButton::clicked, this, [this] { done(mrAbort); });
}

void TLPCxCfgSetFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreOn(this);
}

void TLPCxCfgSetFrm::BitBtnOKClick()
{
    const int item = ComBoxCRP->currentIndex();
    // An index outside the table, such as -1 with no selection, falls back to the first pattern.
    CurChip.CrpWord = item >= 0 && item < static_cast<int>(std::size(CrpPatterns)) ? CrpPatterns[item] : 0xFFFFFFFF;
}

// ---------------------------------------------------------------------------------------------
// Modal runs for the main window

int ExecLpcCfgSetDialog(QWidget *owner)
{
    // The dialog is freed when the function returns, whatever exec gave.
    auto form = std::make_unique<TLPCxCfgSetFrm>(owner);
    const int result = form->exec();
    // Three outcomes: OK, Abort, or anything else (such as the close box) as mrCancel.
    return result == mrOk ? mrOk : (result == mrAbort ? mrAbort : mrCancel);
}

int ExecMkxCfgSetDialog(QWidget *owner)
{
    QString name;
    // The caption takes the chip name only when the owner is the main window; otherwise the name
    // stays empty.
    if (auto *w = qobject_cast<TProgrammerZeq *>(owner))
        name = w->MCUNameEdit->text();
    auto form = std::make_unique<TMKxCfgSetForm>(name, owner);
    const int result = form->exec();
    return result == mrOk ? mrOk : mrCancel;
}

// After either dialog, whatever its answer: the whole-image figures, as after a file load.
void ReportConfigChecksums()
{
    tebrin::ComputeAndLogImageChecksum();
}
