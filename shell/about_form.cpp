/*
 * Builds the fixed-size About dialog: two pictures painted in code, the product name in bold, the
 * version line, and an OK button that accepts the dialog.
 */
#include "shell/about_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {

// A programmer box with four channel sockets.
QPixmap ProgrammerPicture()
{
    QPixmap pm(96, 72);
    // A transparent fill lets the dialog background show around the rounded box.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 50, 90), 2));
    p.setBrush(QColor(70, 110, 180));
    p.drawRoundedRect(QRectF(4, 10, 88, 52), 6, 6);
    p.setBrush(QColor(220, 230, 245));
    p.drawRect(QRectF(12, 18, 44, 16));
    // Four indicators alternate green and red in a 2×2 grid; four sockets sit in a row below.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i % 2 ? QColor(240, 80, 60) : QColor(90, 220, 90));
        // For i = 3 the indicator lands at (80, 34).
        p.drawEllipse(QPointF(66 + (i % 2) * 14, 22 + (i / 2) * 12), 4, 4);
        p.setBrush(QColor(40, 40, 40));
        p.drawRect(QRectF(12 + i * 18, 42, 12, 12));
    }
    return pm;
}

// A chip in a QFP package.
QPixmap ChipPicture()
{
    QPixmap pm(72, 72);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(160, 160, 160), 2));
    // Six pins per side, 7.2 px apart from 18, reaching 54 along each edge of the 44 px body.
    for (int i = 0; i < 6; ++i) {
        const qreal c = 18 + i * 7.2;
        p.drawLine(QPointF(c, 4), QPointF(c, 14));
        p.drawLine(QPointF(c, 58), QPointF(c, 68));
        p.drawLine(QPointF(4, c), QPointF(14, c));
        p.drawLine(QPointF(58, c), QPointF(68, c));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(35, 35, 40));
    p.drawRect(QRectF(14, 14, 44, 44));
    p.setBrush(QColor(200, 200, 200));
    p.drawEllipse(QPointF(22, 22), 3, 3);
    p.setPen(QColor(230, 230, 230));
    QFont f = p.font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(14, 14, 44, 44), Qt::AlignCenter, QStringLiteral("NXP"));
    return pm;
}

} // namespace

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("AboutForm");
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto *grid = new QGridLayout(this);
    // The fixed size constraint keeps the dialog at its layout's size.
    grid->setSizeConstraint(QLayout::SetFixedSize);   // a dialog border: not resizable
    Image1 = new QLabel(this);
    Image1->setPixmap(ProgrammerPicture());
    Image2 = new QLabel(this);
    Image2->setPixmap(ChipPicture());
    ProductName = new QLabel(QStringLiteral("Tebrin200Zeq Programmer for NXP Chips"), this);
    QFont f = ProductName->font();
    f.setBold(true);
    ProductName->setFont(f);
    Version = new QLabel(QStringLiteral("Version V5.9"), this);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setDefault(true);
    // The pictures span rows 0–1 on either side of the text; OK sits centred in row 2.
    grid->addWidget(Image1, 0, 0, 2, 1);
    grid->addWidget(ProductName, 0, 1);
    grid->addWidget(Version, 1, 1);
    grid->addWidget(Image2, 0, 2, 2, 1);
    grid->addWidget(OKButton, 2, 1, Qt::AlignCenter);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}
