/*
 * Provides two widgets. The first is a radio group laid out in columns that reports its checked
 * index and emits Changed when the selection moves. The second is a progress gauge drawn from its
 * model, which enables it and repaints it through the model's change callback. The gauge splits
 * its percentage text at the bar's end so that each part gets a readable colour.
 */
#include "app/delphi_widgets.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QPainter>
#include <QRadioButton>

#include <algorithm>
#include <cmath>

TRadioGroup::TRadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(caption, parent), FItems(items), FColumns(columns < 1 ? 1 : columns)
{
    FGroup = new QButtonGroup(this);
    FGroup->setExclusive(true);
    FGrid = new QGridLayout(this);
    FGrid->setContentsMargins(6, 2, 6, 2);
    FGrid->setVerticalSpacing(0);
    // Only the newly checked button emits, so one selection change gives exactly one Changed.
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
    // The same index does nothing and emits nothing.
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
    // Changed is emitted through the idToggled connection.
    FButtons[index]->setChecked(true);
}

void TRadioGroup::SetItemText(int index, const QString &text)
{
    if (index < 0 || index >= FButtons.size())
        return;
    FItems[index] = text;
    FButtons[index]->setText(text);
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
        // The layout is row-major: with 2 columns, item 5 goes to row 2, column 1.
        FGrid->addWidget(b, i / FColumns, i % FColumns);
        FButtons.push_back(b);
    }
    if (keep >= 0 && keep < FButtons.size()) {
        // Restoring the old choice is silent, so a rebuild alone emits no Changed.
        const QSignalBlocker block(FGroup);
        FButtons[keep]->setChecked(true);
    }
}

namespace {

// Relative luminance of an sRGB colour (0 black to 1 white), as contrast ratios are measured.
double Luminance(const QColor &c)
{
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = Luminance(a), lb = Luminance(b);
    // White against black gives (1 + 0.05) / (0 + 0.05) = 21, the largest ratio.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text colour for a background: black or white, whichever stands out more. A dimmed text
// (disabled gauge) is greyed toward the background only as far as it stays at 4.5:1.
QColor TextColourOn(const QColor &background, bool dimmed)
{
    const QColor ink = ContrastRatio(Qt::black, background) >= ContrastRatio(Qt::white, background) ? QColor(Qt::black)
                                                                                                   : QColor(Qt::white);
    if (!dimmed)
        return ink;
    // Mixes 60% ink with 40% background. Black ink on white gives grey 102, about 5.7:1, so the
    // grey is kept.
    const auto mix = [&](int a, int b) { return (a * 6 + b * 4) / 10; };
    const QColor grey(mix(ink.red(), background.red()), mix(ink.green(), background.green()),
                      mix(ink.blue(), background.blue()));
    return ContrastRatio(grey, background) >= 4.5 ? grey : ink;
}

} // namespace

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
    // Clears the callback so the model holds no call into a widget that is being destroyed.
    Model.OnChange = nullptr;
}

void TGaugeWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    const QColor empty = palette().color(QPalette::Base);
    p.fillRect(r, empty);
    const int max = Model.MaxValue();
    const int pos = Model.Progress();
    // The 64-bit product keeps pos * 100 from overflowing. A maximum of 0 shows 0%.
    const int percent = max > 0 ? static_cast<int>(static_cast<long long>(pos) * 100 / max) : 0;
    const uint32_t c = Model.ForeColor(); // 0x00BBGGRR
    QColor fore(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    if (!Model.Enabled())
        fore = fore.lighter(160);
    int barWidth = 0;
    if (max > 0 && pos > 0) {
        QRect bar = r;
        // For example, a width of 200 with pos 30 of 120 gives a 50-pixel bar.
        barWidth = static_cast<int>(static_cast<long long>(r.width()) * pos / max);
        bar.setWidth(barWidth);
        p.fillRect(bar, fore);
    }
    p.setPen(palette().color(Model.Enabled() ? QPalette::Active : QPalette::Disabled, QPalette::Dark));
    p.drawRect(r);
    // The percentage straddles the bar's end: each part of it is drawn in the colour that reads
    // on what lies beneath (black on the pure blue bar would be barely legible).
    const QString text = QString::number(percent) + QLatin1Char('%');
    const bool dimmed = !Model.Enabled();
    // The same centred text is drawn twice, first clipped to the filled part and then to the rest.
    const QRect filledPart(0, 0, r.left() + barWidth, height());
    p.setClipRect(filledPart);
    p.setPen(TextColourOn(fore, dimmed));
    p.drawText(r, Qt::AlignCenter, text);
    p.setClipRect(QRect(filledPart.right() + 1, 0, width() - filledPart.width(), height()));
    p.setPen(TextColourOn(empty, dimmed));
    p.drawText(r, Qt::AlignCenter, text);
}
