/*
 * Writes a scanned or typed code to the chip as one data block at the address in the address
 * field. Three triggers reach StartBarcodeProgram: the text reaching the set length, Enter in the
 * code field (caught by the event filter), and the start button. The start step checks the code
 * and the address, stores the bytes in the file-scope run state, hands them to StartBarcodeWrite,
 * locks the input and starts the 50 ms timer. The timer prints progress dots until TimeoutFlag is
 * set, then unlocks the input for the next scan.
 */
#include "app/barcode_form.h"

#include "shell/message_boxes.h"
#include "app/upper_case_validator.h"
#include "base/format.h"
#include "base/handler_guard.h"
#include "data/serial_number.h"
#include "protocol/barcode_run.h"
#include "state/defin_zeq.h"
#include "protocol/operation_control.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>

#include <vector>

namespace {

// The run's state; it outlives the window, since a run may end after the window has closed.
uint8_t BarSnTick = 0;
uint16_t BarSnLen = 0;
uint32_t BarSnAddr = 0;
std::vector<uint8_t> BarSnData;

// Codes shorter than this are refused whatever the length setting. With the spin box at 5, the
// change trigger fires at 5 characters and the run is then refused with a message.
constexpr int MinCodeLength = 7;
constexpr uint8_t FirstDotTicks = 20;   // 1 s of 50 ms ticks
constexpr uint8_t NextDotTicks = 10;    // 0.5 s

} // namespace

TBarSnPrgFrmX::TBarSnPrgFrmX(QWidget *parent) : QDialog(parent)
{
    setObjectName("BarSnPrgFrmX");
    setWindowTitle(QStringLiteral("BarScnPrgFrm"));
    // A dialog border: no resizing, no minimising or maximising.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    auto *grid = new QGridLayout(this);
    Label6 = new QLabel(QStringLiteral("数据存储首地址：   "), this);
    // Ten characters fit "0x" plus eight hex digits. The text is parsed by StrToUInt only when a
    // run starts.
    AdrEditBSN = new QLineEdit(QStringLiteral("0x00100278"), this);
    AdrEditBSN->setObjectName("AdrEditBSN");
    AdrEditBSN->setMaxLength(10);
    QFont bold = AdrEditBSN->font();
    bold.setBold(true);
    AdrEditBSN->setFont(bold);
    QPalette blue = AdrEditBSN->palette();
    blue.setColor(QPalette::Text, Qt::blue);
    AdrEditBSN->setPalette(blue);

    Label2 = new QLabel(QStringLiteral("条码长度：   "), this);
    SpinEditLEN = new QSpinBox(this);
    SpinEditLEN->setObjectName("SpinEditLEN");
    // The change trigger compares the full text length to this value. With 11, the run starts at
    // the 11th character, so a longer code is cut at 11.
    SpinEditLEN->setRange(1, 64);
    SpinEditLEN->setValue(11);
    SpinEditLEN->setMinimumWidth(64);

    Label1 = new QLabel(QStringLiteral("输入条码数据：      "), this);
    EditDatBCSN = new QLineEdit(this);
    EditDatBCSN->setObjectName("EditDatBCSN");
    EditDatBCSN->setMaxLength(255);
    EditDatBCSN->setValidator(new TUpperCaseValidator(EditDatBCSN));
    // The filter sees Return and Enter before the line edit does and turns them into the key-press
    // reaction.
    EditDatBCSN->installEventFilter(this);

    ButtonSTRP = new QPushButton(QStringLiteral("启动烧写"), this);
    ButtonSTRP->setObjectName("ButtonSTRP");
    MemInfDP = new QPlainTextEdit(this);
    MemInfDP->setObjectName("MemInfDP");
    MemInfDP->setReadOnly(true);
    QPalette green = MemInfDP->palette();
    green.setColor(QPalette::Text, QColor(0, 128, 0));
    MemInfDP->setPalette(green);
    MemInfDP->setMinimumSize(420, 140);
    Button1 = new QPushButton(QStringLiteral("退出"), this);
    Button1->setObjectName("Button1");
    SpeedButton1 = new QPushButton(QStringLiteral("填充当前日期（年月日）"), this);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setVisible(false);   // never shown

    // A scanner ends its code with Enter: no button may take that key as a click.
    for (QPushButton *b : {ButtonSTRP, Button1, SpeedButton1}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    grid->addWidget(Label6, 0, 0);
    grid->addWidget(AdrEditBSN, 0, 1);
    grid->addWidget(Label2, 0, 2);
    grid->addWidget(SpinEditLEN, 0, 3);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(EditDatBCSN, 1, 1, 1, 3);
    grid->addWidget(MemInfDP, 2, 0, 1, 4);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(SpeedButton1);
    buttons->addStretch();
    buttons->addWidget(ButtonSTRP);
    buttons->addWidget(Button1);
    grid->addLayout(buttons, 3, 0, 1, 4);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // The dot counts FirstDotTicks and NextDotTicks are in these 50 ms ticks.
    Timer1->setInterval(50);

    connect(EditDatBCSN, &QLineEdit::textChanged, this, tebrin::Guarded([this] { EditDatBCSNChange(); }));
    connect(ButtonSTRP, &QPushButton::clicked, this, tebrin::Guarded([this] { ButtonSTRPClick(); }));
    connect(Button1, &QPushButton::clicked, this, tebrin::Guarded([this] { Button1Click(); }));
    connect(SpeedButton1, &QPushButton::clicked, this, tebrin::Guarded([this] { SpeedButton1Click(); }));
    connect(Timer1, &QTimer::timeout, this, tebrin::Guarded([this] { Timer1Timer(); }));
}

TBarSnPrgFrmX::~TBarSnPrgFrmX()
{
    // Restores the cursor if the window is destroyed while a run is still waiting.
    if (FWaitCursor)
        unsetCursor();
}

void TBarSnPrgFrmX::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (parentWidget()) {
        // Centres the window on the owner's top-level frame, after the base show event has run.
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - rect().center());
    }
    EditDatBCSN->setFocus();
}

void TBarSnPrgFrmX::keyPressEvent(QKeyEvent *event)
{
    // Escape does not close the window; leaving goes through "退出" and its question.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TBarSnPrgFrmX::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditDatBCSN && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A carriage return stands for Enter, which is the only key EditDatBCSNKeyPress acts
            // on.
            QChar c(u'\r');
            tebrin::CallGuarded([&] { EditDatBCSNKeyPress(c); });
            // Returning true swallows the key, so the line edit never handles Enter itself.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TBarSnPrgFrmX::AddLine(const QString &line)
{
    MemInfDP->appendPlainText(line);
}

void TBarSnPrgFrmX::EditDatBCSNChange()
{
    // A scanner types the code character by character: the run starts the moment the code is
    // as long as set, before the scanner's own Enter.
    if (EditDatBCSN->text().length() == SpinEditLEN->value())
        StartBarcodeProgram();
}

void TBarSnPrgFrmX::EditDatBCSNKeyPress(QChar &Key)
{
    if (Key == QChar(u'\r'))
        StartBarcodeProgram();
}

void TBarSnPrgFrmX::ButtonSTRPClick()
{
    StartBarcodeProgram();
}

void TBarSnPrgFrmX::StartBarcodeProgram()
{
    const QString code = EditDatBCSN->text();
    if (code.length() < MinCodeLength) {
        ShowMessageBox("无效的数据，请确认！");
        EditDatBCSN->selectAll();
        return;
    }
    uint32_t address;
    // A bad address shows the conversion error and returns before anything changes: the code stays
    // in the field and no run starts.
    try {
        address = tebrin::StrToUInt(AdrEditBSN->text().toStdString());
    } catch (const tebrin::EConvertError &e) {
        ShowErrorBox(e.what());
        return;
    }

    MemInfDP->clear();
    setCursor(Qt::WaitCursor);
    // Records the wait cursor so the timer and the destructor know to undo it.
    FWaitCursor = true;
    AddLine(QStringLiteral("? Programming BarCode SN: ") + code);
    LogLine("Current Bar Code is \"" + code.toStdString() + "\".", 0);

    BarSnAddr = address;
    // Characters outside Latin-1 become '?' here.
    const QByteArray bytes = code.toLatin1();   // one byte per character
    // The field holds at most 255 characters, so the length fits in 16 bits.
    BarSnLen = static_cast<uint16_t>(bytes.size());
    BarSnData.assign(bytes.begin(), bytes.end());

    Timer1->start();
    // Whatever the scanner still sends (characters past the set length, its Enter) goes to the
    // read-only memo, never into the address or length fields.
    MemInfDP->setFocus();
    // The input stays locked until Timer1Timer sees TimeoutFlag, so a second scan cannot start a
    // run on top of the first.
    EditDatBCSN->setEnabled(false);
    ButtonSTRP->setEnabled(false);
    // The first dot comes after 20 ticks (1 s) and each later one after 10 ticks, so the dots
    // appear at 1.0 s, 1.5 s, 2.0 s and so on.
    BarSnTick = FirstDotTicks;
    AddLine(QStringLiteral("> 开始烧写芯片，请等待 ...."));
    StartBarcodeWrite(BarSnData, BarSnAddr);
    // No length setting is 0, so emptying the field starts nothing.
    EditDatBCSN->clear();
}

void TBarSnPrgFrmX::Timer1Timer()
{
    // TimeoutFlag is polled on each tick. Once it is set, the run counts as over and the input is
    // unlocked.
    if (TimeoutFlag) {
        unsetCursor();
        FWaitCursor = false;
        Timer1->stop();
        ButtonSTRP->setEnabled(true);
        EditDatBCSN->setEnabled(true);
        EditDatBCSN->setFocus();   // ready for the next scan
        AddLine(QStringLiteral("> End of Programming Command!"));
        return;
    }
    if (BarSnTick > 0)
        --BarSnTick;
    if (BarSnTick == 0) {
        // A text cursor at the end appends the dot to the current line, where appendPlainText
        // would start a new line.
        QTextCursor end = MemInfDP->textCursor();
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("."));
        MemInfDP->verticalScrollBar()->setValue(MemInfDP->verticalScrollBar()->maximum());
        BarSnTick = NextDotTicks;
    }
}

void TBarSnPrgFrmX::Button1Click()
{
    // Only Yes closes the window. No leaves any run that is waiting, and the input, as they are.
    if (MessageDlgBox("确定退出扫码烧写？", mtInformation, mbYes | mbNo) == mrYes)
        accept();
}

void TBarSnPrgFrmX::SpeedButton1Click()
{
    const QDate today = QDate::currentDate();
    // Fills the field from today's date. The change trigger then starts a run if the result has
    // the set length.
    EditDatBCSN->setText(QString::fromStdString(tebrin::DateCodeText(today.year(), today.month(), today.day())));
}
