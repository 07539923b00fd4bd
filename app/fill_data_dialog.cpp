#include "app/fill_data_dialog.h"

#include "base/handler_guard.h"
#include "app/delphi_widgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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
    connect(EditDataSN, &QLineEdit::textEdited, EditDataSN, [e = EditDataSN](const QString &t) {
        const int pos = e->cursorPosition();
        e->setText(t.toUpper());
        e->setCursorPosition(pos);
    });
    ChkBoxSNEndin = new QCheckBox(QStringLiteral("数据保存为大端模式"), this);
    ChkBoxSNEndin->setObjectName("ChkBoxSNEndin");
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

    connect(RadioGrpSN, &TRadioGroup::Changed, this, tebrin::Guarded([this] { RadioGrpSNClick(); }));
    connect(SpeedButton1, &QPushButton::clicked, this, tebrin::Guarded([this] { SpeedButton1Click(); }));
    connect(BitBtnOK, &QPushButton::clicked, this, tebrin::Guarded([this] { BitBtnOKClick(); }));
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFilDataFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    tebrin::CallGuarded([this] { FormShow(); });
}

// The data writing comes with the image dialogs; until then the window only shows and closes.
void TFilDataFrm::FormShow() {}
void TFilDataFrm::RadioGrpSNClick() {}
void TFilDataFrm::SpeedButton1Click() {}

void TFilDataFrm::BitBtnOKClick()
{
    accept();
}
