#include "app/delphi_widgets.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QPainter>
#include <QRadioButton>

TRadioGroup::TRadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(caption, parent), FItems(items), FColumns(columns < 1 ? 1 : columns)
{
    FGroup = new QButtonGroup(this);
    FGroup->setExclusive(true);
    FGrid = new QGridLayout(this);
    FGrid->setContentsMargins(6, 2, 6, 2);
    FGrid->setVerticalSpacing(0);
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            emit Changed();
    });
    Rebuild();
}

int TRadioGroup::ItemIndex() const
{
    return FGroup->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index == ItemIndex())
        return;
    if (index < 0 || index >= FButtons.size()) {
        // An exclusive group cannot uncheck its last button; lift exclusivity for a moment.
        if (QAbstractButton *b = FGroup->checkedButton()) {
            FGroup->setExclusive(false);
            b->setChecked(false);
            FGroup->setExclusive(true);
            emit Changed();
        }
        return;
    }
    FButtons[index]->setChecked(true);
}

void TRadioGroup::SetItems(const QStringList &items)
{
    FItems = items;
    Rebuild();
}

void TRadioGroup::SetItemText(int index, const QString &text)
{
    if (index < 0 || index >= FButtons.size())
        return;
    FItems[index] = text;
    FButtons[index]->setText(text);
}

QRadioButton *TRadioGroup::Button(int index) const
{
    return index >= 0 && index < FButtons.size() ? FButtons[index] : nullptr;
}

void TRadioGroup::Rebuild()
{
    const int keep = FGroup->checkedId();
    for (QRadioButton *b : FButtons) {
        FGroup->removeButton(b);
        delete b;
    }
    FButtons.clear();
    for (int i = 0; i < FItems.size(); ++i) {
        auto *b = new QRadioButton(FItems[i], this);
        FGroup->addButton(b, i);
        FGrid->addWidget(b, i / FColumns, i % FColumns);
        FButtons.push_back(b);
    }
    if (keep >= 0 && keep < FButtons.size()) {
        const QSignalBlocker block(FGroup);
        FButtons[keep]->setChecked(true);
    }
}

TGaugeWidget::TGaugeWidget(QWidget *parent) : QWidget(parent)
{
    Model.OnChange = [this] {
        setEnabled(Model.Enabled());
        update();
    };
    setEnabled(Model.Enabled());
    setMinimumHeight(16);
}

TGaugeWidget::~TGaugeWidget()
{
    Model.OnChange = nullptr;
}

void TGaugeWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, palette().color(QPalette::Base));
    const int max = Model.MaxValue();
    const int pos = Model.Progress();
    const int percent = max > 0 ? static_cast<int>(static_cast<long long>(pos) * 100 / max) : 0;
    const uint32_t c = Model.ForeColor(); // 0x00BBGGRR
    QColor fore(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    if (!Model.Enabled())
        fore = fore.lighter(160);
    if (max > 0 && pos > 0) {
        QRect bar = r;
        bar.setWidth(static_cast<int>(static_cast<long long>(r.width()) * pos / max));
        p.fillRect(bar, fore);
    }
    p.setPen(palette().color(Model.Enabled() ? QPalette::Active : QPalette::Disabled, QPalette::Dark));
    p.drawRect(r);
    p.setPen(Model.Enabled() ? Qt::black : Qt::gray);
    p.drawText(r, Qt::AlignCenter, QString::number(percent) + QLatin1Char('%'));
}
