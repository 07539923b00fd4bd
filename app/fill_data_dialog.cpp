/*
 * Builds the fill-data dialog and wires its controls. Each show runs FormShow, which resets the
 * texts and locks the area choice to flash when the current chip has no EEPROM. Choosing an area
 * puts that area's start into the address field, and the date button fills in a date code. OK
 * checks that data was typed, then ApplySnData reads the address, writes the text as ASCII or hex
 * into the flash or EEPROM image and redraws the rows it touched.
 */
#include "app/fill_data_dialog.h"

#include "base/handler_guard.h"
#include "app/delphi_widgets.h"
#include "shell/message_boxes.h"
#include "app/upper_case_validator.h"
#include "base/format.h"
#include "data/serial_number.h"
#include "state/defin_zeq.h"
#include "state/ui_sink.h"

#include <QCheckBox>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The destructor clears this pointer only when it points at the dialog being destroyed, so
// destroying some other instance leaves it set.
TFilDataFrm *FilDataFrm = nullptr;

TFilDataFrm::~TFilDataFrm()
{
    if (FilDataFrm == this)
        FilDataFrm = nullptr;
}

TFilDataFrm::TFilDataFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName("FilDataFrm");
    setWindowTitle(QStringLiteral("Config S/N Constant"));
    auto *grid = new QGridLayout(this);
    Label6 = new QLabel(QStringLiteral("数据存储首地址：   "), this);
    AddrEditSN = new QLineEdit(QStringLiteral("0x00000000"), this);
    AddrEditSN->setObjectName("AddrEditSN");
    // Ten characters is "0x" followed by eight hex digits.
    AddrEditSN->setMaxLength(10);
    // The form holds the older name of the data area; showing the window puts in the current one.
    RadioGrpSN = new TRadioGroup(QStringLiteral(" SN地址区域 "),
                                 {QStringLiteral("主数据地址区"), QStringLiteral("EEP数据地址区")}, 2, this);
    RadioGrpSN->setObjectName("RadioGrpSN");
    RadioGrpSN->SetItemIndex(0);
    RadioGrpDT = new TRadioGroup(QStringLiteral("数据类型"),
                                 {QStringLiteral("ASCII字符数据"), QStringLiteral("16进制数据（如：11 22..,空格分隔）")}, 2, this);
    RadioGrpDT->setObjectName("RadioGrpDT");
    RadioGrpDT->SetItemIndex(0);
    SpeedButton1 = new QPushButton(QStringLiteral("填充当前日期（年月日）"), this);
    SpeedButton1->setObjectName("SpeedButton1");
    Label1 = new QLabel(QStringLiteral("数据内容：   "), this);
    EditDataSN = new QLineEdit(this);
    EditDataSN->setObjectName("EditDataSN");
    EditDataSN->setMaxLength(255);
    EditDataSN->setValidator(new TUpperCaseValidator(EditDataSN));
    ChkBoxSNEndin = new QCheckBox(QStringLiteral("数据保存为大端模式"), this);
    ChkBoxSNEndin->setObjectName("ChkBoxSNEndin");
    // Hidden, and ApplySnData does not read its state.
    ChkBoxSNEndin->setVisible(false);
    BitBtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtnCancel->setObjectName("BitBtnCancel");
    BitBtnOK = new QPushButton(QStringLiteral("OK"), this);
    BitBtnOK->setObjectName("BitBtnOK");
    BitBtnOK->setDefault(true);

    grid->addWidget(Label6, 0, 0);
    grid->addWidget(AddrEditSN, 0, 1);
    grid->addWidget(RadioGrpSN, 1, 0, 1, 2);
    grid->addWidget(RadioGrpDT, 2, 0, 1, 2);
    grid->addWidget(SpeedButton1, 3, 0, 1, 2);
    grid->addWidget(Label1, 4, 0);
    grid->addWidget(EditDataSN, 4, 1);
    grid->addWidget(ChkBoxSNEndin, 5, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnCancel);
    grid->addLayout(buttons, 6, 0, 1, 2);

    // The connection is made after the constructor's SetItemIndex(0), so the address keeps
    // "0x00000000" until the area choice changes.
    connect(RadioGrpSN, &TRadioGroup::Changed, this, tebrin::Guarded([this] { RadioGrpSNClick(); }));
    connect(SpeedButton1, &QPushButton::clicked, this, tebrin::Guarded([this] { SpeedButton1Click(); }));
    connect(BitBtnOK, &QPushButton::clicked, this, tebrin::Guarded([this] { BitBtnOKClick(); }));
    // Cancel closes the dialog through reject with no handler of its own.
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFilDataFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs on every show because the same dialog is reused, after the base class has handled the
    // event.
    tebrin::CallGuarded([this] { FormShow(); });
}

void TFilDataFrm::FormShow()
{
    Label1->setText(QStringLiteral("数据内容：   "));
    Label6->setText(QStringLiteral("数据存储首地址：   "));
    RadioGrpSN->setTitle(QStringLiteral(" SN地址区域 "));
    ChkBoxSNEndin->setText(QStringLiteral("数据保存为大端模式"));
    RadioGrpSN->SetItemText(0, QStringLiteral("主数据地址区"));
    // The second item's text is rewritten on each show, whatever the constructor set.
    RadioGrpSN->SetItemText(1, QStringLiteral("Data数据地址区"));
    // A part without EEPROM has only the flash area: an EEPROM area chosen for an earlier part
    // would refuse every OK with the group locked. Choosing the flash puts its start in the
    // address.
    if (CurChip.EepSize == 0)
        RadioGrpSN->SetItemIndex(0);
    // The group is usable exactly when the chip has EEPROM.
    RadioGrpSN->setEnabled(CurChip.EepSize != 0);
}

void TFilDataFrm::RadioGrpSNClick()
{
    // Index 1 selects EepStart and anything else, including -1 for no choice, selects FlashStart;
    // a start of 0x4000 shows as "0x00004000".
    const uint32_t start = RadioGrpSN->ItemIndex() == 1 ? CurChip.EepStart : CurChip.FlashStart;
    AddrEditSN->setText(QString::fromStdString(Format("0x%0.8x", start)));
}

void TFilDataFrm::SpeedButton1Click()
{
    const QDate today = QDate::currentDate();
    // Replaces whatever data was typed with the date code.
    EditDataSN->setText(QString::fromStdString(tebrin::DateCodeText(today.year(), today.month(), today.day())));
}

void TFilDataFrm::BitBtnOKClick()
{
    // An empty data field is refused before the address is read, and the dialog stays open.
    if (EditDataSN->text().isEmpty()) {
        ShowMessageBox("请输入有效的序列号数据!");
        EditDataSN->setFocus();
        return;
    }
    try {
        if (!ApplySnData())
            return;   // refused: the window stays open for another address
    } catch (const tebrin::EConvertError &e) {
        // The address is read before any byte is written.
        ShowErrorBox(e.what());
        // Unlike a refusal from ApplySnData, an address that cannot be converted closes the
        // dialog.
        reject();
        return;
    }
    accept();
}

bool TFilDataFrm::ApplySnData()
{
    // No chosen item counts as the flash area.
    const tebrin::TSnArea area = RadioGrpSN->ItemIndex() == 1 ? tebrin::TSnArea::Eep : tebrin::TSnArea::Flash;
    // An EConvertError raised here is caught by BitBtnOKClick.
    const uint32_t address = tebrin::StrToUInt(AddrEditSN->text().toStdString());
    const std::string text = EditDataSN->text().toLatin1().toStdString();   // one byte per character
    std::string refusal;
    // Index 1 of the type group writes the text as hex bytes and anything else writes it as ASCII;
    // on failure the callee fills refusal with the message shown below.
    const bool written = RadioGrpDT->ItemIndex() == 1 ? tebrin::PutHexSn(area, address, text, &refusal)
                                                      : tebrin::PutAsciiSn(area, address, text, &refusal);
    if (!written) {
        MessageDlgBox(refusal, mtWarning, mbOK);
        AddrEditSN->setFocus();
        return false;
    }
    // Only the image that was written is redrawn, starting at the row of the address.
    if (area == tebrin::TSnArea::Eep)
        Ui().RedrawEepRowsAt(address);
    else
        Ui().RedrawFlashRowsAt(address);
    return true;
}
