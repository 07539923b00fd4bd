#include "app/load_offset_dialog.h"

#include "base/handler_guard.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormOfsAddr *FormOfsAddr = nullptr;

TFormOfsAddr::~TFormOfsAddr()
{
    if (FormOfsAddr == this)
        FormOfsAddr = nullptr;
}

TFormOfsAddr::TFormOfsAddr(QWidget *parent) : QDialog(parent)
{
    setObjectName("FormOfsAddr");
    setWindowTitle(QStringLiteral("设置BIN文件偏移地址"));
    auto *grid = new QGridLayout(this);
    Label1 = new QLabel(QStringLiteral("设置BIN文件偏移地址：         "), this);
    EditOfsAddr = new QLineEdit(QStringLiteral("0x00008000"), this);
    EditOfsAddr->setObjectName("EditOfsAddr");
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(EditOfsAddr, 0, 1);
    grid->addWidget(BitBtn1, 1, 1, Qt::AlignRight);
    connect(BitBtn1, &QPushButton::clicked, this, tebrin::Guarded([this] { BitBtn1Click(); }));
}

void TFormOfsAddr::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    tebrin::CallGuarded([this] { FormShow(); });
}

// The offset handling comes with the object-file load; until then the dialog only shows and closes.
void TFormOfsAddr::FormShow() {}

void TFormOfsAddr::BitBtn1Click()
{
    accept();
}
