/*
 * The upgrader's window lists FTDI devices, runs the identify, block write and verify requests
 * against the chosen device, and shows their results. Each request is a two-timer cycle. An action
 * sets CurOp and starts the single-shot TimerTx. Its tick sends the request for CurOp and starts
 * TimerRx. TimerRx then polls every 50 ms and hands a complete reply to the judge for that
 * operation, passing the window as the TUpgradeView the judges report through. The cycle's state
 * lives in the shared globals of defin_fw_ug.h, and write and verify requests go out only while
 * DevMatched is 1.
 */
#include "updater/main_fw_up_zeq.h"

#include "shell/about_form.h"
#include "shell/log_view.h"
#include "shell/message_boxes.h"
#include "base/format.h"
#include "base/handler_guard.h"
#include "updater/defin_fw_ug.h"
#include "updater/firmware.h"
#include "updater/ftdi2xx_fw_up.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The combo box as the link layer's device list: entries in ascending text order.
class TComboDeviceList : public TDeviceList {
public:
    // The combo box is not owned by this wrapper; the window deletes the wrapper in its
    // destructor.
    explicit TComboDeviceList(QComboBox *box) : FBox(box) {}

    void Clear() override { FBox->clear(); }
    // Inserts before the first entry not less than the new one, found by a linear scan in QString
    // order, so the list stays sorted; a duplicate is kept and placed before its equal.
    void Add(const std::string &entry) override
    {
        const QString text = QString::fromStdString(entry);
        int at = 0;
        while (at < FBox->count() && FBox->itemText(at) < text)
            ++at;
        FBox->insertItem(at, text);
    }
    int Count() const override { return FBox->count(); }
    std::string Item(int index) const override { return FBox->itemText(index).toStdString(); }
    // When no item matches exactly, index -1 leaves nothing selected and the edit field shows the
    // text alone.
    void SetText(const std::string &text) override
    {
        const int index = FBox->findText(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
        FBox->setCurrentIndex(index);
        FBox->setEditText(QString::fromStdString(text));
    }

private:
    QComboBox *FBox;
};

// Maps a result code from the link and protocol code to the message the window shows; any code not
// listed gets the default message.
std::string FwResultMessage(uint8_t code)
{
    switch (code) {
    case 0: return "数据校验成功！";
    case 3: return "串口同通讯错误！";
    case 5: return "不能打开或使用串口！";
    case 7: return "初始化串口错误！";
    case 9: return "清串口缓冲错误串口！";
    case 11: return "读取串口状态出错！";
    case 13: return "串口接收错误！";
    case 15: return "串口接收超时！";
    case 35: return "数据包校验和不正确！";
    case 37: return "数据包长度与其指示不一致！";
    case 39: return "数据包格式不对！";
    case 41: return "命令错误或不认识！";
    case 43: return "数据包的数据与其长度值不一致！";
    case 64: return "擦除芯片失败！";
    case 67: return "芯片不为空";
    case 69: return "命令执行超时";
    case 71: return "命令不正确或不认识";
    case 73: return "编程过程出错，数据无法写入！";
    case 75: return "编程时内部校验不对！";
    case 77: return "总数据校验和不一致！";
    case 79: return "写Security Byte出错！";
    case 96: return "Flash损坏或出错!";
    default: return "操作失败！";
    }
}

namespace {

// A panel whose text wraps at spaces and, where one word is wider than the panel, inside the
// word: a device name may have no space at all, and a label that wraps only at spaces shows such
// a name as one line cut at both ends. The text stays the name as given.
class TWrapAnywhereLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Lays the text out line by line at the contents width, wrapping inside a word when needed,
    // then centres the block vertically. Lines beyond the panel are clipped to the contents
    // rectangle rather than widening it. Example: two 20-pixel lines in a 60-pixel room start 10
    // pixels down.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        drawFrame(&p);
        const QRect room = contentsRect();
        QTextLayout layout(text(), font());
        QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        qreal height = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(room.width());
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        p.setPen(palette().color(foregroundRole()));
        p.setClipRect(room);
        layout.draw(&p, QPointF(room.left(), room.top() + (room.height() - height) / 2));
    }
};

// A flat, text-only tool button with a tooltip, at least 112 by 34 pixels.
QToolButton *SpeedButton(const QString &caption, const QString &hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(caption);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumSize(112, 34);
    return b;
}

} // namespace

TFirmWareUG::TFirmWareUG(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("FirmWareUG");
    setWindowTitle(QStringLiteral("Tebrin200Zeq Firmware Upgrade Wizard"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    SetMessageBoxOwner(this);

    // Menus.
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    Exit1 = file->addAction(QStringLiteral("E&xit"));
    Execute1 = menuBar()->addMenu(QStringLiteral("&Execute"));
    Upgrade1 = Execute1->addAction(QStringLiteral("&Upgrade"));
    Verification1 = Execute1->addAction(QStringLiteral("&Verification"));
    // Both the menu and its title in the menu bar are disabled.
    Execute1->setEnabled(false);
    Execute1->menuAction()->setEnabled(false);
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    About1 = help->addAction(QStringLiteral("About"));

    auto *central = new QWidget(this);
    setCentralWidget(central);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(6, 4, 6, 4);

    // Button bar with the device panel.
    auto *bar = new QHBoxLayout;
    SpdBtnExit = SpeedButton(QStringLiteral("Exit"), QStringLiteral("Exit Application"), central);
    SpdBtnDownLoad = SpeedButton(QStringLiteral("Do Upgrade"), QStringLiteral("下载目标程序到编程器的FLASH中"), central);
    SpdBtnVerify = SpeedButton(QStringLiteral("Verify Firmware"), QStringLiteral("目标MCU编程结果校验"), central);
    // Upgrade and verify stay off until SetCommandsEnabled turns them on.
    SpdBtnDownLoad->setEnabled(false);
    SpdBtnVerify->setEnabled(false);
    DevLabel = new TWrapAnywhereLabel(QStringLiteral("Device......"), central);
    DevLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    DevLabel->setAlignment(Qt::AlignCenter);
    DevLabel->setMinimumWidth(220);
    DevLabel->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    // A device name may run to 54 characters, with or without spaces: it wraps onto a second
    // line rather than being cut.
    DevLabel->setWordWrap(true);
    QFont bold = DevLabel->font();
    bold.setBold(true);
    // Room for two bold lines, the frame on both sides and 2 pixels more.
    DevLabel->setMinimumHeight(2 * QFontMetrics(bold).lineSpacing() + 2 * DevLabel->frameWidth() + 2);
    bar->addWidget(SpdBtnExit);
    bar->addWidget(SpdBtnDownLoad);
    bar->addWidget(SpdBtnVerify);
    bar->addWidget(DevLabel, 1);
    outer->addLayout(bar);

    // Memo and device group.
    auto *middle = new QHBoxLayout;
    // The memo shows InfoLog; AddInfoLine and Clear Info act on the log, not on the widget.
    InfoMemo = new TLogView(InfoLog, central);
    InfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    InfoMemo->SetWrapping(false);
    InfoMemo->setStyleSheet(QStringLiteral("color: blue;"));
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    InfoMemo->setFont(mono);
    InfoMemo->setMinimumSize(470, 300);
    InfoMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1 = new QMenu(InfoMemo);
    ClearInfo1 = PopupMenu1->addAction(QStringLiteral("Clear Info"));
    middle->addWidget(InfoMemo, 1);

    GroupBox1 = new QGroupBox(QStringLiteral("Select Device"), central);
    auto *grid = new QVBoxLayout(GroupBox1);
    Label9 = new QLabel(QStringLiteral("Select COM Port:"), GroupBox1);
    ComboBoxCOM = new QComboBox(GroupBox1);
    // Editable so a serial can be typed, but typed text is never added as an entry.
    ComboBoxCOM->setEditable(true);
    ComboBoxCOM->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxCOM->setEditText(QStringLiteral("Select COM Port......"));
    ComboBoxCOM->setMinimumWidth(170);
    BitBtnFresh = new QPushButton(QStringLiteral("Fresh List"), GroupBox1);
    BitBtnFind = new QPushButton(QStringLiteral("Search Device"), GroupBox1);
    grid->addWidget(Label9);
    grid->addWidget(ComboBoxCOM);
    grid->addSpacing(12);
    grid->addWidget(BitBtnFresh);
    grid->addWidget(BitBtnFind);
    grid->addStretch(1);
    middle->addWidget(GroupBox1);
    outer->addLayout(middle, 1);

    ProgressBar = new QProgressBar(central);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    outer->addWidget(ProgressBar);

    // TimerRx repeats every 50 ms while a reply is awaited; TimerTx fires once, 100 ms after it is
    // started, to send the request.
    TimerRx = new QTimer(this);
    TimerRx->setInterval(50);
    TimerTx = new QTimer(this);
    TimerTx->setInterval(100);
    TimerTx->setSingleShot(true);

    AboutForm = new TAboutForm(this);
    AboutForm->setWindowTitle(QStringLiteral("About"));
    AboutForm->Image1->hide();
    AboutForm->Image2->hide();
    AboutForm->ProductName->setText(QStringLiteral("Tebrin200Zeq Device Firmware Upgrade Wizard."));
    AboutForm->Version->setText(QStringLiteral("Version V7.0"));
    AboutForm->Version->setFont(AboutForm->ProductName->font());
    AboutForm->hide();

    // Owned by the window and deleted in the destructor; the link layer fills the combo box
    // through it.
    FDeviceList = new TComboDeviceList(ComboBoxCOM);

    connect(SpdBtnExit, &QToolButton::clicked, this, tebrin::Guarded([this] { SpdBtnExitClick(); }));
    connect(Exit1, &QAction::triggered, this, tebrin::Guarded([this] { SpdBtnExitClick(); }));
    connect(SpdBtnDownLoad, &QToolButton::clicked, this, tebrin::Guarded([this] { SpdBtnDownLoadClick(); }));
    connect(Upgrade1, &QAction::triggered, this, tebrin::Guarded([this] { SpdBtnDownLoadClick(); }));
    connect(SpdBtnVerify, &QToolButton::clicked, this, tebrin::Guarded([this] { SpdBtnVerifyClick(); }));
    connect(BitBtnFind, &QPushButton::clicked, this, tebrin::Guarded([this] { BitBtnFindClick(); }));
    connect(BitBtnFresh, &QPushButton::clicked, this, tebrin::Guarded([this] { BitBtnFreshClick(); }));
    connect(ComboBoxCOM, &QComboBox::currentTextChanged, this, tebrin::Guarded([this] { ComboBoxCOMChange(); }));
    connect(About1, &QAction::triggered, this, tebrin::Guarded([this] { About1Click(); }));
    connect(ClearInfo1, &QAction::triggered, this, tebrin::Guarded([this] { ClearInfo1Click(); }));
    // A scroll area gives the point of its menu request in its viewport's coordinates.
    connect(InfoMemo, &QWidget::customContextMenuRequested, this, tebrin::Guarded([this](const QPoint &pos) {
                PopupMenu1->popup(InfoMemo->viewport()->mapToGlobal(pos));
            }));
    connect(TimerTx, &QTimer::timeout, this, tebrin::Guarded([this] { TimerTxTimer(); }));
    connect(TimerRx, &QTimer::timeout, this, tebrin::Guarded([this] { TimerRxTimer(); }));

    adjustSize();
    // The window's size is fixed at the laid-out size hint, in keeping with the fixed-size dialog
    // flag set above.
    setFixedSize(sizeHint());
}

TFirmWareUG::~TFirmWareUG()
{
    // The timers stop first, so no tick reaches a closed port or the freed device list.
    TimerTx->stop();
    TimerRx->stop();
    ClosePort();
    delete FDeviceList;
    // The memo goes before the lines it shows.
    delete InfoMemo;
    InfoMemo = nullptr;
}

void TFirmWareUG::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // FShown makes the centring and FormShow happen on the first show only, not on each later
    // show.
    if (!FShown) {
        FShown = true;
        // Centred on the screen that holds the window, when it has one.
        if (QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
        tebrin::CallGuarded([this] { FormShow(); });
    }
}

void TFirmWareUG::closeEvent(QCloseEvent *event)
{
    // No request outlives the window.
    TimerTx->stop();
    TimerRx->stop();
    // ClosePort does nothing when the port is already closed, so Exit's own ClosePort before
    // close() is harmless.
    ClosePort();
    event->accept();
}

// Starts the session: clears any match and handle, lists the devices and opens the first one. An
// identify is scheduled through TimerTx only when that open returns 0. It then prints the banner
// and loads the expected checksums and address range from the embedded set for the judges.
void TFirmWareUG::FormShow()
{
    DevMatched = 0;
    FtHandle = 0;
    DevSerial.clear();
    if (RefreshDeviceList(*FDeviceList) == 0) {
        CurOp = tebrin::fw::FwOpIdentify;
        TimerTx->start();
    } else {
        TimerTx->stop();
    }
    AddInfoLine(" *---------------------------------------------------*");
    if (FwSetIsPlaceholder) {
        // Nothing else on screen would tell the operator that this build has no firmware to give.
        AddInfoLine(" *   PLACEHOLDER FIRMWARE, for the simulated device  *");
        AddInfoLine(" *   only: this build carries no programmer firmware *");
    } else {
        AddInfoLine(" *    Tebrin200Zeq Firmware Upgrade, 2025-05-29      *");
        AddInfoLine(" *      Modify Erase Compatiobe for Some Chips       *");
    }
    AddInfoLine(" *                                                   *");
    AddInfoLine(Format(" *          Upgrade CheckSum 1 = 0x%0.4x              *", FwImageCheckSum1));
    AddInfoLine(Format(" *          Upgrade CheckSum 2 = 0x%0.4x              *", FwImageCheckSum2));
    AddInfoLine(" *---------------------------------------------------*");
    AddInfoLine("");
    ExpCheckSum2 = FwImageCheckSum2;
    ExpCheckSum1 = FwImageCheckSum1;
    FwStartAddr = tebrin::fw::FwFirstAddr;
    FwEndAddr = tebrin::fw::FwLastAddr;
}

void TFirmWareUG::ShowResult(uint8_t code)
{
    const std::string message = FwResultMessage(code);
    if (code == 0) {
        QApplication::beep();
        MessageDlgBox(message, mtInformation, mbOK);
    } else {
        MessageDlgBox(message, mtError, mbOK);
    }
    AddInfoLine("> " + message);
}

bool TFirmWareUG::ConfirmPlaceholderRestart()
{
    const std::string question =
        Format("This build carries a placeholder firmware, not programmer firmware; the device's checksums match it.\n"
               "Restart the device \"%s\" (%s) into the firmware it holds?",
               DevName.c_str(), DevSerial.c_str());
    // No is the default button; only an explicit Yes returns true.
    if (MessageDlgBox(question, mtWarning, mbYes | mbNo, mbNo) == mrYes)
        return true;
    AddInfoLine("> Device not restarted: the checksums verified are the placeholder firmware's.");
    return false;
}

void TFirmWareUG::SpdBtnExitClick()
{
    ClosePort();
    close();
}

void TFirmWareUG::SpdBtnDownLoadClick()
{
    // Asked before anything changes: a "No" leaves a write already under way as it was.
    if (DevMatched == 1 && FwSetIsPlaceholder) {
        const std::string question =
            Format("This build carries a placeholder firmware, not programmer firmware.\n"
                   "Write it into the device \"%s\" (%s)?",
                   DevName.c_str(), DevSerial.c_str());
        if (MessageDlgBox(question, mtWarning, mbYes | mbNo, mbNo) != mrYes) {
            AddInfoLine("> Upgrade not started: the placeholder firmware was not written.");
            return;
        }
    }
    RxPollCount = 0;
    constexpr int perBlock = tebrin::fw::FwBlockAddrs;
    // The block count is the address span rounded up to whole blocks. Example: a span of 10 with 4
    // addresses per block gives 2, plus 1 for the remainder, so 3 blocks.
    FwBlockCount = uint16_t((FwEndAddr - FwStartAddr) / perBlock + ((FwEndAddr - FwStartAddr) % perBlock ? 1 : 0));
    // CurAddr is the block address the next write request carries.
    CurAddr = tebrin::fw::FwFirstAddr;
    if (DevMatched == 1) {
        ProgressBar->setValue(0);
        ProgressBar->setMaximum(FwBlockCount);
        CurOp = tebrin::fw::FwOpWrite;
        // TimerRx is stopped so a poll left from an earlier request cannot hand its reply to the
        // write judge.
        TimerRx->stop();
        TimerTx->start();
    } else {
        // Without a matched device nothing is sent, and code 7 is shown.
        ShowResult(7);
    }
}

void TFirmWareUG::SpdBtnVerifyClick()
{
    RxPollCount = 0;
    if (DevMatched != 1) {
        ShowResult(7);
        return;
    }
    // Only the position is reset; the bar keeps whatever maximum it last had.
    ProgressBar->setValue(0);
    CurOp = tebrin::fw::FwOpVerify;
    TimerRx->stop();
    TimerTx->start();
}

void TFirmWareUG::BitBtnFindClick()
{
    // The typed or chosen text is taken as the serial, whether or not it is a listed entry.
    DevSerial = ComboBoxCOM->currentText().toStdString();
    // Opening a device withdraws the match of the one before it.
    const uint8_t result = OpenPort(DevSerial);
    // OpenPort has just set DevMatched to 0, so this disables upgrade and verify until an identify
    // answer is judged.
    SetCommandsEnabled(DevMatched == 1);
    if (result != 0) {
        AddInfoLine("> 串口错误!");
        return;
    }
    ProgressBar->setValue(0);
    RxPollCount = 0;
    CurOp = tebrin::fw::FwOpIdentify;
    // Stopping TimerRx keeps a poll of the previous device's request from reaching the identify
    // judge.
    TimerRx->stop();
    TimerTx->start();
}

void TFirmWareUG::BitBtnFreshClick()
{
    // The list opens a device anew: a request still running belonged to the one closed.
    TimerTx->stop();
    TimerRx->stop();
    SetCommandsEnabled(false);
    DevMatched = 0;
    ComboBoxCOM->clear();
    // No identify follows: the newly opened device must be searched for before upgrade or verify
    // can be used again.
    RefreshDeviceList(*FDeviceList);
}

void TFirmWareUG::ComboBoxCOMChange()
{
    // DevSerial follows the box only when its text is exactly a listed entry; other typed text
    // clears it.
    const int index = ComboBoxCOM->findText(ComboBoxCOM->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    DevSerial = index >= 0 ? ComboBoxCOM->itemText(index).toStdString() : std::string();
}

void TFirmWareUG::About1Click() { AboutForm->exec(); }

void TFirmWareUG::ClearInfo1Click()
{
    InfoLog.Clear();
}

void TFirmWareUG::TimerTxTimer()
{
    TimerTx->stop();
    // Firmware and the restart after a verify go only to a device that has answered the
    // identify since it was opened.
    if ((CurOp == tebrin::fw::FwOpWrite || CurOp == tebrin::fw::FwOpVerify) && DevMatched != 1)
        return;
    // The command bytes and parameters go to the request builders as given; the write request
    // carries the current block address and the low byte of FwBlockCount.
    switch (CurOp) {
    case tebrin::fw::FwOpIdentify: SendIdentifyCmd(); break;
    case tebrin::fw::FwOpWrite: SendWriteBlockCmd(0xB7, CurAddr, uint8_t(FwBlockCount)); break;
    case tebrin::fw::FwOpVerify: SendVerifyCmd(0xBA, tebrin::fw::FwLastAddr); break;
    default: break;
    }
    // TimerRx starts whatever the send returned, so a failed send ends like an unanswered one, at
    // the poll limit.
    TimerRx->start();
}

void TFirmWareUG::TimerRxTimer()
{
    // A result of 0 passes the reply to the judge for CurOp; any other result counts one more
    // poll.
    if (GetReply(10) != 0) {
        ++RxPollCount;
        // The bar shows the poll count, clamped to its maximum.
        SetProgressPosition(RxPollCount);
        // After 100 polls, about 5 s at 50 ms each, both timers stop and the request ends without
        // a message.
        if (RxPollCount >= 100) {
            TimerTx->stop();
            TimerRx->stop();
        }
        return;
    }
    TimerTx->stop();
    TimerRx->stop();
    // The count is reset so the next request gets its own 100 polls.
    RxPollCount = 0;
    switch (CurOp) {
    // The identify judge is given 19 as the start of the device name in the reply.
    case tebrin::fw::FwOpIdentify: ParseIdentifyReply(*this, 19); break;
    case tebrin::fw::FwOpWrite: NextWriteBlock(*this); break;
    case tebrin::fw::FwOpVerify: CheckVerifyResult(*this); break;
    default: break;
    }
}

void TFirmWareUG::AddInfoLine(const std::string &line)
{
    InfoLog.Append(line);
}

void TFirmWareUG::SetDevLabel(const std::string &caption) { DevLabel->setText(QString::fromStdString(caption)); }

void TFirmWareUG::SetCommandsEnabled(bool enabled)
{
    SpdBtnDownLoad->setEnabled(enabled);
    SpdBtnVerify->setEnabled(enabled);
}

int TFirmWareUG::ProgressMax() const { return ProgressBar->maximum(); }

void TFirmWareUG::SetProgressPosition(int position)
{
    // Positions outside the bar's range are clamped: 150 on a 0 to 100 bar shows 100.
    ProgressBar->setValue(std::clamp(position, ProgressBar->minimum(), ProgressBar->maximum()));
}

void TFirmWareUG::StepProgress() { SetProgressPosition(ProgressBar->value() + 1); }

void TFirmWareUG::StartTimerTx() { TimerTx->start(); }

void TFirmWareUG::StopTimerTx() { TimerTx->stop(); }

void TFirmWareUG::StopTimerRx() { TimerRx->stop(); }
