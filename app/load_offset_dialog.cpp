/*
 * Asks where in the flash image a raw binary object file is loaded and leaves the answer in
 * Ctrl.BinOffset. Each show first sets Ctrl.BinOffset to the chip's flash start and puts that
 * value in the edit. OK parses the text, masks it for one chip family and checks its range before
 * storing it and accepting.
 */
#include "app/load_offset_dialog.h"

#include "shell/message_boxes.h"
#include "base/format.h"
#include "base/handler_guard.h"
#include "state/defin_zeq.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormOfsAddr *FormOfsAddr = nullptr;

namespace {

// Chip family whose offsets are masked with FlashAddrMask before the range check.
constexpr uint8_t S12zFamily = 0xE8;

} // namespace

TFormOfsAddr::~TFormOfsAddr()
{
    // Cleared only while the global still points at this dialog, so destroying another instance
    // leaves it alone.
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

void TFormOfsAddr::FormShow()
{
    // Any way of closing other than a good OK leaves the load at the chip's flash start.
    Ctrl.BinOffset = static_cast<int32_t>(CurChip.FlashStart);
    EditOfsAddr->setText(QString::fromStdString(Format("0x%0.8x", CurChip.FlashStart)));
}

void TFormOfsAddr::BitBtn1Click()
{
    uint32_t offset;
    try {
        // Text that does not convert shows the error and rejects, so the flash start set on show
        // stays in Ctrl.BinOffset.
        offset = tebrin::StrToUInt(EditOfsAddr->text().toStdString());
    } catch (const tebrin::EConvertError &e) {
        ShowErrorBox(e.what());
        reject();
        return;
    }
    if (CurChip.ChipFamily == S12zFamily)
        offset &= tebrin::FlashAddrMask;
    // The raw reader starts at the offset's 16-byte row; it must lie inside the flash image.
    if ((offset & ~0xFu) >= tebrin::FlashImageSize) {
        // The row start is what is tested, so 0x1234F counts as 0x12340. The warning keeps the
        // dialog open with the focus back in the edit and Ctrl.BinOffset unchanged.
        MessageDlgBox(Format("Offset 0x%0.8x out of range! Valid offset range: 0x%0.8x - 0x%0.8x.", offset, 0,
                             tebrin::FlashImageSize - 1),
                      mtWarning, mbOK);
        EditOfsAddr->setFocus();
        return;
    }
    Ctrl.BinOffset = static_cast<int32_t>(offset);
    accept();
}
