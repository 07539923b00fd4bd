#include "app/read_address_dialog.h"

#include "base/handler_guard.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

TSetAddressForm *SetAddressForm = nullptr;

TSetAddressForm::~TSetAddressForm()
{
    if (SetAddressForm == this)
        SetAddressForm = nullptr;
}

TSetAddressForm::TSetAddressForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("SetAddressForm");
    setWindowTitle(QStringLiteral("Specify Read Address"));
    auto *grid = new QGridLayout(this);
    Label1 = new QLabel(QStringLiteral("设置需要读取的首地址：  "), this);
    EditAddr = new QLineEdit(QStringLiteral(" 0x00000000"), this);
    EditAddr->setObjectName("EditAddr");
    Label2 = new QLabel(QStringLiteral("设置需要读取的数据长度：  "), this);
    SpinEditRD = new QSpinBox(this);
    SpinEditRD->setObjectName("SpinEditRD");
    SpinEditRD->setRange(16, 4096);
    SpinEditRD->setSingleStep(16);
    SpinEditRD->setValue(1024);
    BitBtnOK = new QPushButton(QStringLiteral("OK"), this);
    BitBtnOK->setObjectName("BitBtnOK");
    BitBtnOK->setDefault(true);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(EditAddr, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(SpinEditRD, 1, 1);
    grid->addWidget(BitBtnOK, 2, 1, Qt::AlignRight);
    connect(BitBtnOK, &QPushButton::clicked, this, tebrin::Guarded([this] { BitBtnOKClick(); }));
}

// The storing of the values comes with the read command; until then OK only closes.
void TSetAddressForm::BitBtnOKClick()
{
    accept();
}
