#include "app/read_address_dialog.h"

#include "shell/message_boxes.h"
#include "base/format.h"
#include "base/handler_guard.h"
#include "state/defin_zeq.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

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
    SpinEditRD->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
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

void TSetAddressForm::BitBtnOKClick()
{
    try {
        // The read starts on a 16-byte row.
        const uint32_t addr = tebrin::StrToUInt(EditAddr->text().toStdString()) & ~0xFu;
        // Read from the text, so a length typed and confirmed with Enter while the field still
        // has the focus counts too; the read and its dump expect 16 to 4096.
        bool ok = false;
        int len = SpinEditRD->cleanText().trimmed().toInt(&ok);
        if (!ok)
            len = 16;
        len = std::clamp(len, 16, 4096);
        SpinEditRD->setValue(len);
        Ctrl.ReadAddr = addr;
        Ctrl.ReadLen = static_cast<uint16_t>(len);
    } catch (const tebrin::EConvertError &e) {
        // Both values stay as they were; the dialog still closes with OK.
        ShowErrorBox(e.what());
    }
    accept();
}
