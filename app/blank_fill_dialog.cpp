/*
 * A two-choice dialog that mirrors the global BlankFill00. Each showing sets the radio buttons
 * from it. OK writes back 1 for 00 or 0 for FF and closes, while any other way of closing leaves
 * the global unchanged.
 */
#include "app/blank_fill_dialog.h"

#include "base/handler_guard.h"
#include "state/defin_zeq.h"

#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFormBlkDatST *FormBlkDatST = nullptr;

TFormBlkDatST::~TFormBlkDatST()
{
    // Clears the global only if it still points here, so a newer instance is not lost.
    if (FormBlkDatST == this)
        FormBlkDatST = nullptr;
}

TFormBlkDatST::TFormBlkDatST(QWidget *parent) : QDialog(parent)
{
    setObjectName("FormBlkDatST");
    setWindowTitle(QStringLiteral("Blank Data Config"));
    auto *box = new QVBoxLayout(this);
    RadioBtn00H = new QRadioButton(QStringLiteral("空白数据填00"), this);
    RadioBtn00H->setObjectName("RadioBtn00H");
    RadioBtn00H->setChecked(true);
    RadioBtnFFH = new QRadioButton(QStringLiteral("空白数据填FF"), this);
    RadioBtnFFH->setObjectName("RadioBtnFFH");
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName("BitBtn1");
    box->addWidget(RadioBtn00H);
    box->addWidget(RadioBtnFFH);
    box->addWidget(BitBtn1, 0, Qt::AlignRight);
    connect(BitBtn1, &QPushButton::clicked, this, tebrin::Guarded([this] { BitBtn1Click(); }));
}

void TFormBlkDatST::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    tebrin::CallGuarded([this] { FormShow(); });
}

void TFormBlkDatST::FormShow()
{
    // Any value other than 1 shows the FF choice.
    if (BlankFill00 == 1)
        RadioBtn00H->setChecked(true);
    else
        RadioBtnFFH->setChecked(true);
}

void TFormBlkDatST::BitBtn1Click()
{
    BlankFill00 = RadioBtn00H->isChecked() ? 1 : 0;
    accept();
}
