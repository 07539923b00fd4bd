// The serial-number options of the main window: how the S/N controls enable and preset each
// other, the S/N address check before a download, the advance after every good chip, and the
// menu item that opens the barcode window.
#include "app/main_zeq_sn.h"

#include "app/barcode_form.h"
#include "app/main_zeq.h"
#include "shell/message_boxes.h"
#include "base/format.h"
#include "data/serial_number.h"
#include "state/defin_zeq.h"
#include "state/option_bits.h"
#include "protocol/serial_ledger.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include <memory>

namespace {

constexpr int32_t CountControlOn = 15;

void ShowSn(TProgrammerZeq &w, uint32_t v)
{
    w.SNEdit->setText(QString::fromStdString(tebrin::SnDisplayText(v, w.ChkBoxSNDP->isChecked())));
}

// The number the field holds now, typed or given; a field that holds no number leaves SnValue.
uint32_t FieldSn(const TProgrammerZeq &w)
{
    try {
        return tebrin::SnTextToUInt32(w.SNEdit->text().toStdString());
    } catch (const tebrin::EConvertError &) {
        return static_cast<uint32_t>(Sn.SnValue);
    }
}

} // namespace

void WatchTypedSerialNumber(TProgrammerZeq *window)
{
    // Only the operator's own typing: the program's texts (advance, project, display) are not it.
    QObject::connect(window->SNEdit, &QLineEdit::textEdited, window, [](const QString &text) {
        try {
            SnLedgerTyped(tebrin::SnTextToUInt32(text.toStdString()), true);
        } catch (const tebrin::EConvertError &) {
            SnLedgerTyped(0, false);
        }
    });
}

void TProgrammerZeq::AdvanceSnField()
{
    AdvanceWindowSerialNumber(*this);
}

void TProgrammerZeq::ShowSnValue(uint32_t value)
{
    ShowSn(*this, value);
}

void AdvanceWindowSerialNumber(TProgrammerZeq &w)
{
    if (!w.ChkBoxPCSN->isChecked() || !w.CheckBoxSN->isChecked())
        return;
    const uint32_t from = FieldSn(w);
    const uint32_t v = tebrin::NextSnValue(from);
    if (v != from)
        ShowSn(w, v);
}

// The operator ticks "Enable On-Line S/N" (or the S/N function with it on): the field shows at
// once the number the next Download sends, past the chips made while it stood still. Unticking
// leaves the field as it is.
void TProgrammerZeq::ChkBoxPCSNClick()
{
    if (!ChkBoxPCSN->isChecked() || !CheckBoxSN->isChecked())
        return;
    const uint32_t from = FieldSn(*this);
    const uint32_t v = tebrin::NextSnValue(from);
    if (v == from)
        return;
    ShowSn(*this, v);
    AddLogLine(SnLedgerMovedLine(from, v));
}

// Read by the settings collection and the family set-up; no reaction of its own.
void TProgrammerZeq::ChkBoxSNEEClick() {}

void TProgrammerZeq::CheckBoxSNClick()
{
    const bool on = CheckBoxSN->isChecked();
    for (QWidget *c : std::initializer_list<QWidget *>{AddrEdit, SNEdit, ChkBoCuSN, ChkBoxSNDP, SNOrderChk, ChkBoxPCSN,
                                                        ChkBoxStrSN, EditSNHW, SpinEditSNL, SpinEditGain})
        c->setEnabled(on);
    Sn.SnFlags = on ? SnFlag::On : 0;
}

void TProgrammerZeq::ChkBoCuSNClick()
{
    if (!ChkBoCuSN->isChecked())
        return;
    ChkBoxSNEE->setChecked(true);
    ChkBoxEnEep->setChecked(true);
}

void TProgrammerZeq::ChkBoxSNDPClick()
{
    const bool decimal = ChkBoxSNDP->isChecked();
    uint32_t sn, high;
    try {
        // Both are read before either is written, so a bad number leaves both texts as they are.
        sn = tebrin::SnTextToUInt32(SNEdit->text().toStdString());
        high = tebrin::SnTextToUInt32(EditSNHW->text().toStdString());
    } catch (const tebrin::EConvertError &e) {
        ShowErrorBox(e.what());
        return;
    }
    SNEdit->setText(QString::fromStdString(tebrin::SnDisplayText(sn, decimal)));
    EditSNHW->setText(QString::fromStdString(tebrin::SnDisplayText(high, decimal)));
}

void TProgrammerZeq::ChkBoxStrSNClick()
{
    if (ChkBoxStrSN->isChecked()) {
        ChkBoxSNDP->setChecked(false);
        ChkBoxSNDP->setEnabled(false);
        ChkBoCuSN->setChecked(false);
        ChkBoCuSN->setEnabled(false);
        SNEdit->setText(QStringLiteral("000000"));
        EditSNHW->setText(QStringLiteral("000000"));
        SpinEditSNL->setValue(5);
    } else {
        ChkBoxSNDP->setEnabled(true);
        ChkBoCuSN->setEnabled(true);
        SNEdit->setText(QStringLiteral("0x00000000"));
        EditSNHW->setText(QStringLiteral("0x00000000"));
        SpinEditSNL->setValue(4);
    }
}

void TProgrammerZeq::CheckBoxCtrlClick()
{
    const bool on = CheckBoxCtrl->isChecked();
    SpinEditNum->setEnabled(on);
    Ctrl.CountControl = (Ctrl.CountControl & ~0xFF) | (on ? CountControlOn : 0);
}

bool TProgrammerZeq::IsSnAddressValid()
{
    if (!CheckBoxSN->isChecked())
        return true;
    // A text that is no number raises the conversion error to the caller, as a typed number does.
    return tebrin::SnAddressInChipRanges(tebrin::StrToUInt(AddrEdit->text().toStdString()));
}

void TProgrammerZeq::s1Click()
{
    auto form = std::make_unique<TBarSnPrgFrmX>(this);
    form->exec();
}
