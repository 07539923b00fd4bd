// The option panel of the "Chip Setup" page, built from the option table: every control in
// the table's order (which is the tab order) and place, and the controls' states as the option
// gathering reads them and as a project load sets them.
#include "app/main_zeq.h"

#include "app/delphi_widgets.h"
#include "protocol/option_controls.h"
#include "state/defin_zeq.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

namespace {

// Limits what the user types, as the window library's maximum length does, but never cuts
// a text the program sets.
class TMaxLengthValidator : public QValidator {
public:
    TMaxLengthValidator(int maxLength, QObject *parent) : QValidator(parent), Max(maxLength) {}
    State validate(QString &input, int &) const override
    {
        return input.size() <= Max ? Acceptable : Invalid;
    }

private:
    int Max;
};

// A spin edit whose typed text is limited to a number of characters, as the window library's
// maximum length does; values the arrows reach are shown in full.
class TMaxLengthSpinBox : public QSpinBox {
public:
    TMaxLengthSpinBox(int maxLength, QWidget *parent) : QSpinBox(parent), Max(maxLength) {}
    QValidator::State validate(QString &input, int &pos) const override
    {
        if (input.size() > Max && input != text())
            return QValidator::Invalid;
        return QSpinBox::validate(input, pos);
    }

private:
    int Max;
};

QString Utf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QStringList ItemsOf(const TOptionControl &row)
{
    QStringList items;
    for (const char *item : row.Items)
        items << QString::fromUtf8(item);
    return items;
}

// The row's control, with its caption label first where it has one (caption stays null).
QWidget *MakeControl(const TOptionControl &row, QWidget *parent, QLabel *&caption)
{
    const bool captioned = row.Widget == TControlWidget::Spin || row.Widget == TControlWidget::Edit ||
                           row.Widget == TControlWidget::List || row.Widget == TControlWidget::Label;
    caption = nullptr;
    if (captioned && row.Caption) {
        caption = new QLabel(Utf8(row.Caption), parent);
        if (row.CaptionName)
            caption->setObjectName(QLatin1String(row.CaptionName));
    }
    QWidget *w = nullptr;
    switch (row.Widget) {
    case TControlWidget::Check: {
        auto *c = new QCheckBox(Utf8(row.Caption), parent);
        c->setChecked(row.Default != 0);
        w = c;
        break;
    }
    case TControlWidget::Spin: {
        auto *s = row.MaxLength > 0 ? new TMaxLengthSpinBox(row.MaxLength, parent) : new QSpinBox(parent);
        s->setRange(row.Min, row.Max);
        s->setSingleStep(row.Step);
        s->setValue(row.Default);
        w = s;
        break;
    }
    case TControlWidget::Edit: {
        auto *e = new QLineEdit(Utf8(row.Text), parent);
        if (row.MaxLength > 0)
            e->setValidator(new TMaxLengthValidator(row.MaxLength, e));
        e->setReadOnly(row.ReadOnly);
        w = e;
        break;
    }
    case TControlWidget::List: {
        auto *l = new QComboBox(parent);
        l->addItems(ItemsOf(row));
        l->setCurrentIndex(row.Default);
        w = l;
        break;
    }
    case TControlWidget::Radio: {
        const QStringList items = ItemsOf(row);
        auto *r = new TRadioGroup(Utf8(row.Caption), items, static_cast<int>(items.size()), parent);
        r->SetItemIndex(row.Default);
        w = r;
        break;
    }
    case TControlWidget::Label:
        w = new QLabel(Utf8(row.Text), parent);
        break;
    case TControlWidget::Button:
        w = new QPushButton(Utf8(row.Caption), parent);
        break;
    case TControlWidget::ToolButton: {
        auto *b = new QToolButton(parent);
        b->setText(Utf8(row.Text));
        w = b;
        break;
    }
    case TControlWidget::Panel:
        w = new QFrame(parent);
        break;
    }
    w->setObjectName(QLatin1String(row.Control));
    if (row.Hint)
        w->setToolTip(Utf8(row.Hint));
    w->setEnabled(row.Enabled);
    if (!row.Shown) {
        w->setVisible(false);
        if (caption)
            caption->setVisible(false);
    }
    return w;
}

} // namespace

QGroupBox *TProgrammerZeq::BuildOptionsGroup(QWidget *page)
{
    GroupBox2 = new QGroupBox(page);
    GroupBox2->setObjectName("GroupBox2");
    auto *g = new QGridLayout(GroupBox2);
    g->setContentsMargins(6, 4, 6, 4);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(2);

    // Every control in table order (its tab order), then each into its place.
    const std::span<const TOptionControl> rows = OptionControls();
    std::vector<QLabel *> captions(rows.size());
    FOptionControls.assign(rows.size(), nullptr);
    QWidget *panel = nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        FOptionControls[i] = MakeControl(rows[i], rows[i].Place == TControlPlace::InPanel ? panel : GroupBox2, captions[i]);
        if (rows[i].Widget == TControlWidget::Panel)
            panel = FOptionControls[i];
    }

    int line = -1;
    QBoxLayout *panelRow = nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TOptionControl &row = rows[i];
        QWidget *w = FOptionControls[i];
        if (row.Place == TControlPlace::InPanel) {
            if (captions[i])
                panelRow->addWidget(captions[i]);
            panelRow->addWidget(w);
            if (i + 1 == rows.size() || rows[i + 1].Place != TControlPlace::InPanel)
                panelRow->addStretch(1);
            continue;
        }
        if (row.Place == TControlPlace::Beside || row.Place == TControlPlace::Below)
            continue;   // laid out with the row that opens its cell
        if (row.Place != TControlPlace::Right)
            ++line;
        const int column = row.Place == TControlPlace::Right ? 2 : 0;
        int cell = column, span = row.Place == TControlPlace::Wide ? 4 : 2;
        if (captions[i]) {
            g->addWidget(captions[i], line, column);
            ++cell;
            --span;
        }
        // The rows that share the cell stand in a line (the first takes the spare width) or a column.
        size_t end = i + 1;
        while (end < rows.size() && (rows[end].Place == TControlPlace::Beside || rows[end].Place == TControlPlace::Below))
            ++end;
        if (end == i + 1) {
            if (span == 1)
                g->addWidget(w, line, cell);
            else
                g->addWidget(w, line, cell, 1, span);
        } else {
            QBoxLayout *box;
            if (rows[i + 1].Place == TControlPlace::Beside) {
                box = new QHBoxLayout;
                box->addWidget(w, 1);
            } else {
                box = new QVBoxLayout;
                box->setSpacing(0);
                box->addWidget(w);
            }
            for (size_t j = i + 1; j < end; ++j)
                box->addWidget(FOptionControls[j]);
            g->addLayout(box, line, cell, 1, span);
        }
        if (row.Widget == TControlWidget::Panel) {
            panelRow = new QHBoxLayout(w);
            panelRow->setContentsMargins(0, 0, 0, 0);
        }
    }
    FOptionCaptions = std::move(captions);
    g->setRowStretch(line + 1, 1);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);

    // The controls the window's reactions name.
    const auto bind = [this](auto *&field, const char *name) {
        field = OptionControl<std::remove_reference_t<decltype(*field)>>(name);
    };
    bind(MCUNameEdit, "MCUNameEdit");
    bind(DevButton, "DevButton");
    bind(lbFlashSize, "lbFlashSize");
    bind(CheckBoxBLK, "CheckBoxBLK");
    bind(RadioGpVolt, "RadioGpVolt");
    bind(ChkBoxEnEep, "ChkBoxEnEep");
    bind(SpdBtnConfig, "SpdBtnConfig");
    bind(ChkBoxFlshDrv, "ChkBoxFlshDrv");
    bind(ChkPCFxProt, "ChkPCFxProt");
    bind(ChkBoxSNEE, "ChkBoxSNEE");
    bind(ChkBoxVfyO, "ChkBoxVfyO");
    bind(SNEdit, "SNEdit");
    bind(CheckBoxSN, "CheckBoxSN");
    bind(EditSNHW, "EditSNHW");
    bind(ChkBoCuSN, "ChkBoCuSN");
    bind(ChkBoxPCSN, "ChkBoxPCSN");
    bind(SpinEditGain, "SpinEditGain");
    bind(SpinEditSNL, "SpinEditSNL");
    bind(ChkBoxSNDP, "ChkBoxSNDP");
    bind(AddrEdit, "AddrEdit");
    bind(SNOrderChk, "SNOrderChk");
    bind(ChkBoxStrSN, "ChkBoxStrSN");
    bind(ButtonFILL, "ButtonFILL");
    bind(CheckBoxCtrl, "CheckBoxCtrl");
    bind(SpinEditNum, "SpinEditNum");
    bind(ChkBoxStrChip, "ChkBoxStrChip");
    bind(PanelMCX, "PanelMCX");
    bind(SpinEditMKV, "SpinEditMKV");
    bind(SpinEditSync, "SpinEditSync");
    bind(ChkBoxErsRST, "ChkBoxErsRST");
    bind(ChkBoxErsMD, "ChkBoxErsMD");
    bind(ChkBoxPSDN, "ChkBoxPSDN");
    bind(CheckBoxAut, "CheckBoxAut");
    bind(SpinEditIn, "SpinEditIn");
    bind(SpinEditOut, "SpinEditOut");
    LabelSync = CaptionOf("SpinEditSync");
    return GroupBox2;
}

QWidget *TProgrammerZeq::OptionWidget(const char *name) const
{
    const size_t i = OptionIndexOf(name);
    return i < FOptionControls.size() ? FOptionControls[i] : nullptr;
}

QLabel *TProgrammerZeq::CaptionOf(const char *name) const
{
    const size_t i = OptionIndexOf(name);
    return i < FOptionCaptions.size() ? FOptionCaptions[i] : nullptr;
}

TControlInputs TProgrammerZeq::ControlInputs() const
{
    TControlInputs in;
    const std::span<const TOptionControl> rows = OptionControls();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].HoldsInput())
            continue;
        QWidget *w = FOptionControls[i];
        switch (rows[i].Widget) {
        case TControlWidget::Check:
            in.Values[i] = static_cast<QCheckBox *>(w)->isChecked() ? 1 : 0;
            break;
        case TControlWidget::Spin:
            in.Values[i] = static_cast<QSpinBox *>(w)->value();
            break;
        case TControlWidget::Edit:
            in.Texts[i] = static_cast<QLineEdit *>(w)->text().toStdString();
            break;
        case TControlWidget::List:
            in.Values[i] = static_cast<QComboBox *>(w)->currentIndex();
            break;
        case TControlWidget::Radio:
            in.Values[i] = static_cast<TRadioGroup *>(w)->ItemIndex();
            break;
        default:
            break;
        }
    }
    // The chip change only disables the box for a part without EEPROM, and a project may tick
    // it again: a box the operator cannot clear must not send EEPROM data.
    in["ChkBoxEnEep"] = in["ChkBoxEnEep"] && CurChip.EepSize != 0;
    return in;
}

void TProgrammerZeq::ApplyOptions(TOptionGroup group)
{
    const std::span<const TOptionControl> rows = OptionControls();
    for (size_t i = 0; i < rows.size(); ++i) {
        const TOptionControl &row = rows[i];
        if (row.Group != group || !row.Restored)
            continue;
        // The voltage group's "5.0V" is its second item, a list shows no item for a code that
        // none stands for, a spin edit brings a value outside its range to the nearer bound.
        const int shown = ShownValue(row);
        QWidget *w = FOptionControls[i];
        switch (row.Widget) {
        case TControlWidget::Check:
            static_cast<QCheckBox *>(w)->setChecked(shown != 0);
            break;
        case TControlWidget::Radio:
            static_cast<TRadioGroup *>(w)->SetItemIndex(shown);
            break;
        case TControlWidget::List:
            static_cast<QComboBox *>(w)->setCurrentIndex(shown);
            break;
        case TControlWidget::Spin:
            static_cast<QSpinBox *>(w)->setValue(shown);
            break;
        default:
            break;
        }
    }
}
