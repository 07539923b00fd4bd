/*
 * Builds the operator program's main window and serves as the core's user-interface sink for the
 * log memo, the info and status panels, the channel gauges and message boxes. The constructor
 * creates the menus, tool bar, chip page, both hex views, status bar, timers and four serial
 * components, and only then binds their handlers. After that it installs the window as sink, box
 * owner and application-wide key filter, and starts the timers. The first show runs FormShow,
 * which prepares the program folder, resets the images and chip settings, and binds each channel
 * to its component and gauge. With arguments, it also loads the project and may switch to an
 * unattended run. Closing closes open ports and saves the log into the Log folder when there is
 * enough of it; ExitStatus turns a failed close, or an unattended run without FCompletionWritten
 * set, into status 1.
 */
#include "app/main_zeq.h"

#include "shell/about_form.h"
#include "app/hex_view_model.h"
#include "shell/application.h"
#include "app/delphi_widgets.h"
#include "app/elided_label.h"
#include "app/main_zeq_sn.h"
#include "shell/log_view.h"
#include "shell/message_boxes.h"
#include "shell/signal_close.h"
#include "state/defin_zeq.h"
#include "base/format.h"
#include "base/handler_guard.h"
#include "base/whole_file.h"
#include "state/log_text.h"
#include "protocol/operation_control.h"
#include "serial/comm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// Filters as description|pattern pairs joined by '|'.
const char *const OpenDialog1Filter =
    "All Files (*.*)|*.*|All Binary Files (*.Bin)|*.Bin|All Intel Hex Files (*.Hex)|*.Hex|"
    "All Motorola Hex Files(*.S*,,*.mot,*.Sxx)|*.S19;*.MOT;*.S*|"
    "All Hex/Binary Files (*.Hex,*.S*,*.Bin,*.MOT;)|*.Hex;*.S*;*.Bin;*.MOT";
const char *const SaveDialog1Filter = "All Binary Files(*.BIN)|*.BIN";
const char *const SaveDialogPrjFilter = "Tebrinxx Project File(*.TVK)|*.TVK|All Files(*.*)|*.*";
const char *const OpenDialogPrjFilter = "Tebrinxx Project Files(*.TVK)|*.TVK|All Files(*.*)|*.*";

// Set at the end of the constructor; the destructor clears it only while it still points at that
// window.
TProgrammerZeq *ProgrammerZeq = nullptr;

namespace {

// The log and the other files of a run are saved late (the log only at the end): a folder that
// cannot take them is said at start, in the log and on standard error, while the run can still
// be moved to a folder that can. logFolderError: the errno of making "Log", or 0.
void SayFoldersThatCannotTakeFiles(const std::string &dir, int logFolderError, bool unattended)
{
    // An error from making "Log" at start is kept as is; otherwise the Log folder is tested as it
    // stands now. Each result is read as an errno, with 0 meaning the folder can take files.
    const int logError = logFolderError != 0 ? logFolderError : tebrin::FolderTakesFiles(dir + "Log");
    const int dirError = tebrin::FolderTakesFiles(dir);
    // An unattended run also names ResDW.Txt among the files that will not be written.
    const std::string others = unattended ? "ResDW.Txt and the log saved every 500th chip" : "the log saved every 500th chip";
    const std::string all = unattended ? "this run's log, ResDW.Txt and the log saved every 500th chip"
                                       : "this run's log and the log saved every 500th chip";
    std::vector<std::string> lines;
    // When both folders fail for the same reason, for example both EACCES, a single line names
    // everything that will be lost instead of two lines giving one cause. With different reasons,
    // or with only one folder failing, each failing folder gets its own line.
    if (logError != 0 && logError == dirError) {
        lines.push_back(Format("The program folder %s cannot take files (%s): %s will not be written!", dir,
                               std::strerror(dirError), all));
    } else {
        if (logError != 0)
            lines.push_back(Format("The log folder %sLog cannot take files (%s): this run's log will be lost when the program ends!",
                                   dir, std::strerror(logError)));
        if (dirError != 0)
            lines.push_back(Format("The program folder %s cannot take files (%s): %s will not be written!", dir,
                                   std::strerror(dirError), others));
    }
    // Each line goes to the log and to standard error, with the same hint appended, so a caller
    // watching standard error sees it as well as a reader of the log.
    for (const std::string &line : lines) {
        const std::string text = line + " Set TEBRIN_PROGRAM_DIR to a folder this account may write.";
        ::AddLogLine(text);
        WriteToStandardError(text);
    }
}

} // namespace

// The widgets are created first because BindHandlers connects every button, action, check box and
// timer by its field. The globals and sinks are installed only once the window is complete, and
// the timers start last, after every handler and sink is in place.
TProgrammerZeq::TProgrammerZeq(QWidget *parent)
    : QMainWindow(parent),
      OpenDialog1("OpenDialog1", TFileDialog::Open, "*.Hex;*.S1*;*.Bin", OpenDialog1Filter, 5),
      SaveDialog1("SaveDialog1", TFileDialog::Save, "*.bin", SaveDialog1Filter),
      SaveDialogPrj("SaveDialogPrj", TFileDialog::Save, "TVK", SaveDialogPrjFilter, 1,
                    "Save to Tebrin200xx Project File"),
      OpenDialogPrj("OpenDialogPrj", TFileDialog::Open, "*.TVK", OpenDialogPrjFilter, 1,
                    "Open Tebrin200xx Project File")
{
    setObjectName("ProgrammerZeq");
    setWindowTitle(QStringLiteral("Tebrin200Zeq for NXF Chips."));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Fixed size: the status panel widths in BuildStatusBar are measured so that their texts fit
    // in this window.
    setFixedSize(941, 658);
    // The window is centred on the primary screen's available area; with no screen it keeps its
    // default position.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }

    BuildMenus();

    auto *central = new QWidget(this);
    auto *centralBox = new QVBoxLayout(central);
    centralBox->setContentsMargins(2, 0, 2, 0);
    centralBox->setSpacing(2);
    BuildToolBar();
    centralBox->addWidget(Panel1);
    FileLabel = new QLabel(central);
    FileLabel->setObjectName("FileLabel");
    centralBox->addWidget(FileLabel);

    ViewPageCtrl = new QTabWidget(central);
    ViewPageCtrl->setObjectName("ViewPageCtrl");
    TabSheetChip = BuildChipPage();
    ViewPageCtrl->addTab(TabSheetChip, QStringLiteral("Chip Setup"));

    TabSheetFlash = new QWidget;
    TabSheetFlash->setObjectName("TabSheetFlash");
    HexViewer = new QTableView(TabSheetFlash);
    HexViewer->setObjectName("HexViewer");
    // Each view gets its own model, parented to the window.
    HexViewerModel = new THexViewModel(this);
    SetupHexView(HexViewer, HexViewerModel);
    (new QVBoxLayout(TabSheetFlash))->addWidget(HexViewer);
    ViewPageCtrl->addTab(TabSheetFlash, QStringLiteral("Main Data"));

    TabSheetEep = new QWidget;
    TabSheetEep->setObjectName("TabSheetEep");
    EEPView = new QTableView(TabSheetEep);
    EEPView->setObjectName("EEPView");
    EEPViewModel = new THexViewModel(this);
    SetupHexView(EEPView, EEPViewModel);
    (new QVBoxLayout(TabSheetEep))->addWidget(EEPView);
    ViewPageCtrl->addTab(TabSheetEep, QStringLiteral("EEP Data"));
    // The EEP view's context menu leads to the same load and save handlers as the File menu's EEP
    // items (bound in BindHandlers).
    PopupMenuEEP = new QMenu(this);
    LoadEEPDataformFile1 = PopupMenuEEP->addAction(QStringLiteral("Load EEP Data form File"));
    SaveEEPDatatoFile1 = PopupMenuEEP->addAction(QStringLiteral("Save EEP Data to File"));
    EEPView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(EEPView, &QWidget::customContextMenuRequested, this, tebrin::Guarded([this](const QPoint &pos) {
                PopupMenuEEP->exec(EEPView->viewport()->mapToGlobal(pos));
            }));
    // A hidden page never becomes the shown one.
    connect(ViewPageCtrl, &QTabWidget::currentChanged, this, tebrin::Guarded([this](int index) {
        // index is -1 when no tab is left, and a visible current tab needs nothing. Otherwise the
        // first visible tab becomes current; that emits this signal again, and the second call
        // returns at once because its tab is visible.
        if (index < 0 || ViewPageCtrl->isTabVisible(index))
            return;
        for (int i = 0; i < ViewPageCtrl->count(); ++i)
            if (ViewPageCtrl->isTabVisible(i)) {
                ViewPageCtrl->setCurrentIndex(i);
                return;
            }
    }));
    centralBox->addWidget(ViewPageCtrl, 1);
    setCentralWidget(central);

    BuildStatusBar();

    // Timer1 fires every 10 ms and Timer2 every 100 ms. Their handlers are bound in BindHandlers,
    // and both timers start at the end of the constructor.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(10);
    Timer2 = new QTimer(this);
    Timer2->setObjectName("Timer2");
    Timer2->setInterval(100);

    // One component per channel, in order; BindChannelComponents later gives channel ch the ch-th
    // of them.
    SPxComm1 = new TComm(this);
    SPxComm2 = new TComm(this);
    SPxComm3 = new TComm(this);
    SPxComm4 = new TComm(this);
    SPxComm1->setObjectName("SPxComm1");
    SPxComm2->setObjectName("SPxComm2");
    SPxComm3->setObjectName("SPxComm3");
    SPxComm4->setObjectName("SPxComm4");
    ConfigureComms();

    BindHandlers();

    // Key preview: every key of the window passes FormKeyPress first.
    qApp->installEventFilter(this);

    // From here the window is the ProgrammerZeq global, the sink the core writes to and the owner
    // of message boxes. The destructor undoes the first two only if they still point at this
    // window.
    ProgrammerZeq = this;
    SetUiSink(this);
    SetMessageBoxOwner(this);
    WatchTypedSerialNumber(this);

    Timer1->start();
    Timer2->start();
}

TProgrammerZeq::~TProgrammerZeq()
{
    // The memo goes before the log it shows.
    delete InfoMemo;
    InfoMemo = nullptr;
    // Removed first, so that no key event reaches eventFilter while the window is being torn down.
    qApp->removeEventFilter(this);
    if (&Ui() == this)
        SetUiSink(nullptr);
    if (ProgrammerZeq == this)
        ProgrammerZeq = nullptr;
    // Only an unattended start installed the error-box sink and hid the boxes; this undoes both.
    if (FErrorBoxSinkSet) {
        SetErrorBoxSink(nullptr);
        // After a signal no box is shown until the program has ended.
        if (SignalExitStatus() == 0)
            SetBoxesShown(true);
    }
    // The channels point at components parented to this window; the pointers are cleared so that
    // no channel is left pointing at a destroyed component.
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch)
        Channels[ch].ChannelComms = nullptr;
}

void TProgrammerZeq::BuildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName("MainMenu1");

    File1 = bar->addMenu(QStringLiteral("&File"));
    LoadFile1 = File1->addAction(QStringLiteral("&Load File"));
    LoadFile1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    SaveFile1 = File1->addAction(QStringLiteral("&Save File"));
    SaveFile1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    File1->addSeparator();
    LoadEepData1 = File1->addAction(QStringLiteral("Load EEP Data"));
    SaveEepData1 = File1->addAction(QStringLiteral("Save EEP Data"));
    File1->addSeparator();
    OpenProjectFile1 = File1->addAction(QStringLiteral("Open Project File"));
    SaveasProjectFile1 = File1->addAction(QStringLiteral("Save as Project File"));
    File1->addSeparator();
    Exit1 = File1->addAction(QStringLiteral("E&xit"));
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));

    Command1 = bar->addMenu(QStringLiteral("&Command"));
    AutoProgram1 = Command1->addAction(QStringLiteral("&Auto Program"));
    AutoProgram1->setShortcut(QKeySequence(Qt::Key_F5));
    Command1->addSeparator();
    Download1 = Command1->addAction(QStringLiteral("&Download"));
    Download1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    ChipBlankCheck1 = Command1->addAction(QStringLiteral("Chip &Blank Check"));
    ChipBlankCheck1->setShortcut(QKeySequence(Qt::Key_F6));
    EraseChip1 = Command1->addAction(QStringLiteral("&Erase Chip"));
    EraseChip1->setShortcut(QKeySequence(Qt::Key_F7));
    Programming1 = Command1->addAction(QStringLiteral("&Programming"));
    Programming1->setShortcut(QKeySequence(Qt::Key_F8));
    Verification1 = Command1->addAction(QStringLiteral("&Verification"));
    Verification1->setShortcut(QKeySequence(Qt::Key_F9));
    Command1->addSeparator();
    ProtectChip1 = Command1->addAction(QStringLiteral("Protect Chip"));
    Command1->addSeparator();
    ReadChipMemory1 = Command1->addAction(QStringLiteral("&Read Chip Memory"));
    ReadChipMemory1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    ReadChipInfoMemory1 = Command1->addAction(QStringLiteral("Read Chip Info Memory"));
    ReadChipInfoMemory1->setVisible(false);
    ReadChipIDInfo1 = Command1->addAction(QStringLiteral("Read Chip ID"));
    ReadChipIDInfo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    ReadChipIDInfo1->setVisible(false);
    Command1->addSeparator();
    WriteChipEepData1 = Command1->addAction(QStringLiteral("Write Chip EEP Data"));
    ReadChipEepData1 = Command1->addAction(QStringLiteral("Read Chip EEP Data"));
    VerifyChipEEPData1 = Command1->addAction(QStringLiteral("Verify Chip EEP Data"));
    Command1->addSeparator();
    ReadSpecifiedAddress1 = Command1->addAction(QStringLiteral("Read Specified Address"));

    OffLineMonitor1 = bar->addAction(QStringLiteral("Off-Line-Monitor"));
    s1 = bar->addAction(QStringLiteral("启动扫码烧写"));

    Help1 = bar->addMenu(QStringLiteral("&Help"));
    About1 = Help1->addAction(QStringLiteral("About"));

    ReadChipIDShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
    ReadChipIDShortcut->setContext(Qt::WindowShortcut);
    connect(ReadChipIDInfo1, &QAction::changed, this, tebrin::Guarded([this] { SyncReadChipIDShortcut(); }));
    SyncReadChipIDShortcut();
}

void TProgrammerZeq::SyncReadChipIDShortcut()
{
    // The window library finds a hidden item's shortcut as long as its menu is enabled; a
    // visible item answers through its own action. (Qt disables every hidden action, so the
    // action's own enabled state says nothing here.)
    ReadChipIDShortcut->setEnabled(!ReadChipIDInfo1->isVisible() && Command1->isEnabled());
}

void TProgrammerZeq::BuildToolBar()
{
    // Created without a parent; it gets one when the constructor adds it to the central layout.
    // Each defs entry names the field its button is stored in, and BindHandlers later reads those
    // fields.
    Panel1 = new QFrame;
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(Panel1);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    struct Def {
        QToolButton **Field;
        const char *Name;
        const char *Caption;
        const char *Hint;
        QStyle::StandardPixmap Icon;
    };
    const Def defs[] = {
        {&SpdBtnExit, "SpdBtnExit", "Exit", "Exit Application", QStyle::SP_DialogCloseButton},
        {&SpdBtnOpen, "SpdBtnOpen", "&Load", "Load Object File", QStyle::SP_DialogOpenButton},
        {&SpeedButtonLdM, "SpeedButtonLdM", "&Load More", "Load Object File", QStyle::SP_FileDialogNewFolder},
        {&SpdBtnOpenPrj, "SpdBtnOpenPrj", "&Open Project", "Open Project", QStyle::SP_DirOpenIcon},
        {&SpdBtnDownLoad, "SpdBtnDownLoad", "&Download", "Download all data and setup to programmer",
         QStyle::SP_ArrowDown},
        {&SpeedButtonRD, "SpeedButtonRD", "&Read", "Read data from chip", QStyle::SP_ArrowUp},
        {&AutoSpdBtn, "AutoSpdBtn", "&Auto",
         "Auto Programming (Blank,Erase,Programing, Verify and Lock if enabled)", QStyle::SP_MediaPlay},
        {&SpdBtnBlank, "SpdBtnBlank", "&Blank", "Chip Blank Check", QStyle::SP_FileIcon},
        {&SpdBtnErase, "SpdBtnErase", "&Erase", "Chip erase", QStyle::SP_TrashIcon},
        {&SpdBtnProg, "SpdBtnProg", "&Prog", "Chip Programming", QStyle::SP_DriveHDIcon},
        {&SpdBtnVerify, "SpdBtnVerify", "&Verify", "Chip verify and write lock data",
         QStyle::SP_DialogApplyButton},
    };
    for (const Def &d : defs) {
        auto *b = new QToolButton(Panel1);
        b->setObjectName(QLatin1String(d.Name));
        b->setText(QString::fromUtf8(d.Caption));
        b->setToolTip(QString::fromUtf8(d.Hint));
        b->setIcon(style()->standardIcon(d.Icon));
        b->setIconSize(QSize(20, 20));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setMinimumWidth(64);
        // Tool-bar buttons never take the focus, so Space and Enter keep starting Auto instead of
        // pressing whichever button was clicked last.
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        *d.Field = b;
    }
    row->addStretch(1);
}

QWidget *TProgrammerZeq::BuildChipPage()
{
    auto *page = new QWidget;
    page->setObjectName("TabSheetChip");
    auto *pageBox = new QHBoxLayout(page);
    pageBox->setContentsMargins(4, 4, 4, 4);
    pageBox->setSpacing(6);

    // Left: device selection and the chip options.
    auto *left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(BuildDeviceGroup(page));
    left->addWidget(BuildOptionsGroup(page), 1);
    // The left column gets three parts of the page width and the info column two.
    pageBox->addLayout(left, 3);
    pageBox->addLayout(BuildInfoColumn(page), 2);
    return page;
}

QGroupBox *TProgrammerZeq::BuildDeviceGroup(QWidget *page)
{
    GroupBox4 = new QGroupBox(page);
    GroupBox4->setObjectName("GroupBox4");
    auto *dev = new QHBoxLayout(GroupBox4);
    dev->setContentsMargins(6, 2, 6, 2);
    LabelSelDev = new QLabel(QStringLiteral("Select Device: "), GroupBox4);
    ComboBoxCOM = new QComboBox(GroupBox4);
    ComboBoxCOM->setObjectName("ComboBoxCOM");
    // Editable, so the box can show a text that is not a port, while NoInsert keeps typed text
    // from being added as an item.
    ComboBoxCOM->setEditable(true);
    ComboBoxCOM->setInsertPolicy(QComboBox::NoInsert);
    // With a placeholder the box does not choose the first port added: adding ports leaves the
    // text alone, the search sets it.
    ComboBoxCOM->setPlaceholderText(QStringLiteral("Select COM......"));
    // The placeholder text is also put in the edit, so it shows from the start.
    ComboBoxCOM->setEditText(QStringLiteral("Select COM......"));
    ComboBoxCOM->setMinimumWidth(150);
    // Sorted by text, whatever order the ports are added in.
    connect(ComboBoxCOM->model(), &QAbstractItemModel::rowsInserted, this, tebrin::Guarded([this] {
        const QString text = ComboBoxCOM->currentText();
        {
            // The sort can change the current row and so the shown text. Signals are blocked
            // during the sort so that no selection handler runs, and if the shown text moved, the
            // text from before is put back below.
            const QSignalBlocker block(ComboBoxCOM);
            ComboBoxCOM->model()->sort(0);
        }
        if (ComboBoxCOM->currentText() != text)
            ComboBoxCOM->setEditText(text);
    }));
    BitBtnFresh = new QPushButton(QStringLiteral("Fresh Device"), GroupBox4);
    BitBtnFresh->setObjectName("BitBtnFresh");
    BitBtnFindCOM = new QPushButton(QStringLiteral("Find Device"), GroupBox4);
    BitBtnFindCOM->setObjectName("BitBtnFindCOM");
    dev->addWidget(LabelSelDev);
    dev->addWidget(ComboBoxCOM, 1);
    dev->addWidget(BitBtnFresh);
    dev->addWidget(BitBtnFindCOM);
    return GroupBox4;
}

// Right side: device name, the information log and the four channel gauges.
QVBoxLayout *TProgrammerZeq::BuildInfoColumn(QWidget *page)
{
    auto *right = new QVBoxLayout;
    right->setSpacing(3);
    // A long device name is cut to the column rather than squeezing the options beside it.
    InfoPanel = new TElidedLabel(QStringLiteral("Device = ??????"), page);
    InfoPanel->setObjectName("InfoPanel");
    InfoPanel->setAlignment(Qt::AlignCenter);
    InfoPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    InfoPanel->setMinimumHeight(26);
    QFont bold = InfoPanel->font();
    bold.setBold(true);
    InfoPanel->setFont(bold);
    // The memo is a view over InfoLog. MemoAppend, MemoClear and the other sink methods change
    // InfoLog, not the widget.
    InfoMemo = new TLogView(InfoLog, page);
    InfoMemo->setObjectName("InfoMemo");
    InfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PopupMenu2 = new QMenu(this);
    ClearInformation1 = PopupMenu2->addAction(QStringLiteral("Clear Information"));
    InfoMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(InfoMemo, &QWidget::customContextMenuRequested, this, tebrin::Guarded([this](const QPoint &pos) {
                PopupMenu2->exec(InfoMemo->viewport()->mapToGlobal(pos));
            }));
    right->addWidget(InfoPanel);
    right->addWidget(InfoMemo, 1);
    // Gauge1..Gauge4 are filled through pointers to their fields, in channel order, which
    // BindChannelComponents relies on.
    TGaugeWidget **gauges[] = {&Gauge1, &Gauge2, &Gauge3, &Gauge4};
    for (int i = 0; i < 4; ++i) {
        auto *gw = new TGaugeWidget(page);
        gw->setObjectName(QStringLiteral("Gauge%1").arg(i + 1));
        gw->setFixedHeight(18);
        right->addWidget(gw);
        *gauges[i] = gw;
    }
    return right;
}

void TProgrammerZeq::BuildStatusBar()
{
    QStatusBar *sb = statusBar();
    sb->setObjectName("StatusBar1");
    sb->setSizeGripEnabled(false);
    // Panels 0 and 1 take checksums, panel 2 the file path and panel 3 the counter; widths holds
    // the least width each fixed panel gets.
    const char *texts[4] = {"AccSum:", "CRCSum:", "", "联机计数：0"};
    const int widths[4] = {150, 150, 500, 50};
    // The window is fixed in size: each panel must be wide enough for the longest text it is
    // given, in whatever font the desktop has, or the text is cut ("OnLine Counter: 20" for
    // 207). The checksum panels take a file load's and a project load's texts; the counter goes
    // to six digits.
    const QFontMetrics fm = sb->fontMetrics();
    // Picks the glyph of set that is widest in this font and repeats it count times, so a value is
    // measured at its worst case. Example: hex is "0x" followed by four copies of the widest of
    // 0-F.
    const auto widest = [&fm](const char *set, int count) {
        QChar w = QLatin1Char(set[0]);
        for (const char *c = set; *c; ++c)
            if (fm.horizontalAdvance(QLatin1Char(*c)) > fm.horizontalAdvance(w))
                w = QLatin1Char(*c);
        return QString(count, w);
    };
    // Each panel's candidate texts are its longest ones; panel 2 has none because it stretches.
    const QString hex = "0x" + widest("0123456789ABCDEF", 4);
    const QStringList longest[4] = {
        {"Chip CRC Sum: " + hex, "CRCSum: " + hex, "AccSum: " + hex},
        {"Chip ACC Sum: " + hex, "AccSum: " + hex, "CRCSum: " + hex},
        {},
        {"OnLine Counter: " + widest("0123456789", 6), QString::fromUtf8(texts[3])},
    };
    for (int i = 0; i < 4; ++i) {
        // The file path has the rest of the bar; a longer one is cut in the middle, whole in
        // its tool tip, and never pushes the other panels.
        QLabel *l = i == 2 ? new TElidedLabel(QString(), sb, Qt::ElideMiddle) : new QLabel(sb);
        l->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // A fixed panel ends up at the larger of its base width and its widest candidate text. For
        // example, panel 0 stays at 150 unless "Chip CRC Sum: 0x" plus four widest digits draws
        // wider.
        int width = widths[i];
        for (const QString &text : longest[i]) {
            l->setText(text);   // measured as the label draws it: frame and indent included
            width = std::max(width, l->sizeHint().width());
        }
        // The starting text is put back only after all the candidates have been measured.
        l->setText(QString::fromUtf8(texts[i]));
        if (i == 2)
            l->setMinimumWidth(0);
        else
            l->setFixedWidth(width);
        sb->addWidget(l, i == 2 ? 1 : 0);
        StatusPanels[i] = l;
    }
}

// The loop below gives all four components the same settings: 1,000,000 baud, 8 data bits, no
// parity, two stop bits, no flow control, and every timeout 0 except the read interval. That
// interval is 3 on the first channel and 5 on the others.
void TProgrammerZeq::ConfigureComms()
{
    // Each channel's component with its own handlers.
    struct TChannelHandlers {
        TComm *Comm;
        void (TProgrammerZeq::*ReceiveData)(TComm *, const uint8_t *, uint16_t);
        void (TProgrammerZeq::*ReceiveError)(TComm *, uint32_t);
        void (TProgrammerZeq::*RequestHangup)(TComm *);
    };
    const TChannelHandlers channels[4] = {
        {SPxComm1, &TProgrammerZeq::SPxComm1ReceiveData, &TProgrammerZeq::SPxComm1ReceiveError,
         &TProgrammerZeq::SPxComm1RequestHangup},
        {SPxComm2, &TProgrammerZeq::SPxComm2ReceiveData, &TProgrammerZeq::SPxComm2ReceiveError,
         &TProgrammerZeq::SPxComm2RequestHangup},
        {SPxComm3, &TProgrammerZeq::SPxComm3ReceiveData, &TProgrammerZeq::SPxComm3ReceiveError,
         &TProgrammerZeq::SPxComm3RequestHangup},
        {SPxComm4, &TProgrammerZeq::SPxComm4ReceiveData, &TProgrammerZeq::SPxComm4ReceiveError,
         &TProgrammerZeq::SPxComm4RequestHangup},
    };
    for (int i = 0; i < 4; ++i) {
        const TChannelHandlers &h = channels[i];
        TComm *c = h.Comm;
        c->SetCommName("COM2");
        c->SetBaudRate(1000000);
        c->SetParityCheck(false);
        c->SetOutx_CtsFlow(false);
        c->SetOutx_DsrFlow(false);
        c->SetDtrControl(TDtrControl::DtrDisable);
        c->SetDsrSensitivity(false);
        c->SetTxContinueOnXoff(false);
        c->SetOutx_XonXoffFlow(false);
        c->SetInx_XonXoffFlow(false);
        c->SetReplaceWhenParityError(false);
        c->SetIgnoreNullChar(false);
        c->SetRtsControl(TRtsControl::RtsDisable);
        c->SetXonLimit(10);
        c->SetXoffLimit(10);
        c->SetByteSize(TByteSize::_8);
        c->SetParity(TParity::None);
        c->SetStopBits(TStopBits::_2);
        c->SetXonChar('0');
        c->SetXoffChar('0');
        c->SetReplacedChar(0);
        c->SetReadIntervalTimeout(i == 0 ? 3 : 5);
        c->SetReadTotalTimeoutMultiplier(0);
        c->SetReadTotalTimeoutConstant(0);
        c->SetWriteTotalTimeoutMultiplier(0);
        c->SetWriteTotalTimeoutConstant(0);
        // Member pointers let one loop send each component's events to its own channel's methods.
        // Each lambda captures this and its member pointer by value, so it stays valid after the
        // channels array ends.
        c->OnReceiveData = [this, f = h.ReceiveData](TComm *s, const uint8_t *b, uint16_t n) { (this->*f)(s, b, n); };
        c->OnReceiveError = [this, f = h.ReceiveError](TComm *s, uint32_t m) { (this->*f)(s, m); };
        c->OnRequestHangup = [this, f = h.RequestHangup](TComm *s) { (this->*f)(s); };
    }
}

void TProgrammerZeq::BindHandlers()
{
    // Every handler runs guarded: an error it raises ends it in the default error box.
    auto click = [this](QAbstractButton *b, void (TProgrammerZeq::*h)()) {
        // Each connection has the window as its context, so it ends when the window is destroyed.
        connect(b, &QAbstractButton::clicked, this, tebrin::Guarded([this, h] { (this->*h)(); }));
    };
    auto trigger = [this](QAction *a, void (TProgrammerZeq::*h)()) {
        connect(a, &QAction::triggered, this, tebrin::Guarded([this, h] { (this->*h)(); }));
    };
    // A check box reacts to every change of its state, also one made by the program.
    auto toggle = [this](QCheckBox *c, void (TProgrammerZeq::*h)()) {
        connect(c, &QCheckBox::toggled, this, tebrin::Guarded([this, h] { (this->*h)(); }));
    };

    click(SpdBtnExit, &TProgrammerZeq::SpdBtnExitClick);
    click(SpdBtnOpen, &TProgrammerZeq::FileOpenBtnClick);
    click(SpeedButtonLdM, &TProgrammerZeq::SpeedButtonLdMClick);
    click(SpdBtnOpenPrj, &TProgrammerZeq::OpenProjectFile1Click);
    click(SpdBtnDownLoad, &TProgrammerZeq::SpdBtnDownLoadClick);
    click(SpeedButtonRD, &TProgrammerZeq::SpeedButtonRDClick);
    click(AutoSpdBtn, &TProgrammerZeq::AutoSpdBtnClick);
    click(SpdBtnBlank, &TProgrammerZeq::SpdBtnBlankClick);
    click(SpdBtnErase, &TProgrammerZeq::SpdBtnEraseClick);
    click(SpdBtnProg, &TProgrammerZeq::SpdBtnProgClick);
    click(SpdBtnVerify, &TProgrammerZeq::SpdBtnVerifyClick);

    click(BitBtnFresh, &TProgrammerZeq::BitBtnFreshClick);
    click(BitBtnFindCOM, &TProgrammerZeq::BitBtnFindCOMClick);
    click(DevButton, &TProgrammerZeq::DevButtonClick);
    click(SpdBtnConfig, &TProgrammerZeq::SpdBtnConfigClick);
    click(ButtonFILL, &TProgrammerZeq::ButtonFILLClick);
    connect(MCUNameEdit, &QLineEdit::textChanged, this, tebrin::Guarded([this] { MCUNameEditChange(); }));

    toggle(ChkBoxSNEE, &TProgrammerZeq::ChkBoxSNEEClick);
    toggle(CheckBoxSN, &TProgrammerZeq::CheckBoxSNClick);
    // The operator's ticks only: a project being applied sets the S/N field itself.
    click(ChkBoxPCSN, &TProgrammerZeq::ChkBoxPCSNClick);
    // CheckBoxSN therefore runs CheckBoxSNClick on every change of its state, and ChkBoxPCSNClick
    // on an operator click as well. On a click, toggled is emitted before clicked, so
    // CheckBoxSNClick runs first.
    click(CheckBoxSN, &TProgrammerZeq::ChkBoxPCSNClick);
    toggle(ChkBoCuSN, &TProgrammerZeq::ChkBoCuSNClick);
    toggle(ChkBoxSNDP, &TProgrammerZeq::ChkBoxSNDPClick);
    toggle(ChkBoxStrSN, &TProgrammerZeq::ChkBoxStrSNClick);
    toggle(CheckBoxCtrl, &TProgrammerZeq::CheckBoxCtrlClick);
    toggle(CheckBoxAut, &TProgrammerZeq::CheckBoxAutClick);

    trigger(LoadFile1, &TProgrammerZeq::FileOpenBtnClick);
    trigger(SaveFile1, &TProgrammerZeq::FileSaveBtnClick);
    trigger(LoadEepData1, &TProgrammerZeq::LoadEepData1Click);
    trigger(SaveEepData1, &TProgrammerZeq::SaveEepData1Click);
    trigger(OpenProjectFile1, &TProgrammerZeq::OpenProjectFile1Click);
    trigger(SaveasProjectFile1, &TProgrammerZeq::SaveasProjectFile1Click);
    trigger(Exit1, &TProgrammerZeq::SpdBtnExitClick);
    trigger(AutoProgram1, &TProgrammerZeq::AutoSpdBtnClick);
    trigger(Download1, &TProgrammerZeq::SpdBtnDownLoadClick);
    trigger(ChipBlankCheck1, &TProgrammerZeq::SpdBtnBlankClick);
    trigger(EraseChip1, &TProgrammerZeq::SpdBtnEraseClick);
    trigger(Programming1, &TProgrammerZeq::SpdBtnProgClick);
    trigger(Verification1, &TProgrammerZeq::SpdBtnVerifyClick);
    trigger(ProtectChip1, &TProgrammerZeq::ProtectChip1Click);
    trigger(ReadChipMemory1, &TProgrammerZeq::SpeedButtonRDClick);
    trigger(ReadChipInfoMemory1, &TProgrammerZeq::ReadChipInfoMemory1Click);
    trigger(ReadChipIDInfo1, &TProgrammerZeq::ReadChipIDInfo1Click);
    trigger(WriteChipEepData1, &TProgrammerZeq::WriteChipEepData1Click);
    trigger(ReadChipEepData1, &TProgrammerZeq::ReadChipEepData1Click);
    trigger(VerifyChipEEPData1, &TProgrammerZeq::VerifyChipEEPData1Click);
    trigger(ReadSpecifiedAddress1, &TProgrammerZeq::ReadSpecifiedAddress1Click);
    trigger(OffLineMonitor1, &TProgrammerZeq::OffLineMonitor1Click);
    trigger(s1, &TProgrammerZeq::s1Click);
    trigger(About1, &TProgrammerZeq::About1Click);
    trigger(ClearInformation1, &TProgrammerZeq::ClearInformation1Click);
    trigger(LoadEEPDataformFile1, &TProgrammerZeq::LoadEepData1Click);
    trigger(SaveEEPDatatoFile1, &TProgrammerZeq::SaveEepData1Click);
    connect(ReadChipIDShortcut, &QShortcut::activated, this, tebrin::Guarded([this] { ReadChipIDInfo1Click(); }));

    connect(Timer1, &QTimer::timeout, this, tebrin::Guarded([this] { Timer1Timer(); }));
    connect(Timer2, &QTimer::timeout, this, tebrin::Guarded([this] { Timer2Timer(); }));
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void TProgrammerZeq::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // showEvent comes on every show, including after a minimize; FormShow must run only on the
    // first.
    if (FShown)
        return;
    FShown = true;
    tebrin::CallGuarded([this] { FormShow(); });
}

void TProgrammerZeq::FormShow()
{
    // ProgramDir ends with its separator: every path below is built by appending a name to it
    // directly.
    ProgramDir = ProgramFolder();

    for (QTableView *v : {HexViewer, EEPView}) {
        v->setColumnWidth(0, 70);
        v->setColumnWidth(17, 130);
    }

    // The folder's name is bytes, UTF-8 or not: no trip through text.
    const int logFolderError = ::mkdir((ProgramDir + "Log").c_str(), 0777) == 0 || errno == EEXIST ? 0 : errno;
    ::unlink((ProgramDir + "ResDW.Txt").c_str());
    // Saves of a run that was killed before their rename leave their temporaries: "ResDW.Txt" and
    // the totals log here, the log in "Log".
    tebrin::RemoveStaleTemporaries(ProgramDir);
    // RemoveStaleTemporaries runs only after the attempt to make "Log" at start, so that folder
    // exists unless making it failed.
    tebrin::RemoveStaleTemporaries(ProgramDir + "Log");

    // The memo is reached through the UI sink, installed with the window.
    ViewPageCtrl->setTabVisible(ViewPageCtrl->indexOf(TabSheetEep), false);

    // Before any file is loaded, the flash image starts as all 0xFF and the EEP image as all 0x00.
    std::memset(FlashImage, 0xFF, sizeof FlashImage);
    std::memset(EepImage, 0x00, sizeof EepImage);

    // The chip and control settings start from fixed values before any project is loaded.
    FileLoaded = 0;
    CurChip.ChipSelected = 0;
    CurChip.PageCount = 8;
    CurChip.ChipFamily = 0;
    CurChip.ChipType = 0;
    CurChip.FlashStart = 0;
    CurChip.FlashEnd = 0;
    BlankFill00 = 0;
    Ctrl.OptFlags1 = 0;
    Ctrl.OptFlags2 = 0;
    Ctrl.OptFlags3 = 0;
    Ctrl.OptFlags4 = 0;
    Ctrl.FamilyMode = 0;
    Ctrl.OptFlags5 = 0;
    OnlineCounter = 0;
    Ctrl.ClockCode = 0;
    Ctrl.PowerStable = 5;
    Ctrl.AutoDetect = 15;
    CurChip.CrpWord = 0xFFFFFFFF;
    std::memset(Md5Text, 0, sizeof Md5Text);

    // Runs before the project load and the device buttons' handlers below, so that every channel
    // has its component and gauge by then.
    BindChannelComponents();

    // Index 0 of the arguments is the project path; index 1 may select an unattended run.
    const bool unattended = CommandLineArgs.size() >= 2 && SelectsUnattendedRun(QString::fromStdString(CommandLineArgs[1]));
    AddLogLine("Hello Tebrin200Zeq User!------" + ShortDateText());
    // Runs right after the greeting, so the first lines of the log warn about folders that cannot
    // take its files. logFolderError is the errno from making "Log" at start (0 when it was made
    // or already existed), and it is reported instead of testing that folder again.
    SayFoldersThatCannotTakeFiles(ProgramDir, logFolderError, unattended);

    ViewPageCtrl->setCurrentWidget(TabSheetChip);

    UnattendedOff = 0;
    // With no arguments the window runs for an operator. Otherwise DownloadsDone is reset and the
    // project named by the first argument is loaded.
    if (CommandLineArgs.empty()) {
        CommandLineMode = 0;
    } else {
        DownloadsDone = 0;
        CommandLineMode = 1;
        ProjectPath = CommandLineArgs[0];
        if (unattended)
            UnattendedOff = 1;
        // No one answers a box in an unattended run, and one left open would hold up its end:
        // every box, of whatever kind and whoever opens it, says its text on standard error and
        // is answered as closed (No or Cancel where it offers them); an error also goes to the log.
        if (UnattendedOff) {
            SetBoxesShown(false);
            SetErrorBoxSink([](const std::string &text) {
                WriteToStandardError(text);
                ::AddLogLine(text);
            });
            FErrorBoxSinkSet = true;
        }
        // A project that cannot be read is logged; the start-up goes on with the device search
        // and no box waits for an operator who may not be there.
        try {
            LoadProject(ProjectPath);
        } catch (const std::exception &e) {
            AddLogLine(e.what());
        }
    }

    // Both device buttons' handlers run at the end of every first show, whether or not a project
    // was loaded.
    BitBtnFreshClick();
    BitBtnFindCOMClick();
}

void TProgrammerZeq::AddLogLine(const std::string &text)
{
    ::AddLogLine(text);
}

void TProgrammerZeq::BindChannelComponents()
{
    // Reset because the channels are bound anew. Channel ch gets SPxComm(ch+1) and the model of
    // Gauge(ch+1).
    DevicesFound = 0;
    TComm *comms[4] = {SPxComm1, SPxComm2, SPxComm3, SPxComm4};
    TGaugeWidget *gauges[4] = {Gauge1, Gauge2, Gauge3, Gauge4};
    for (int ch = 0; ch < tebrin::ChannelCount; ++ch) {
        Channels[ch].ChannelComms = comms[ch];
        FChannelGauges[ch] = &gauges[ch]->Model;
    }
}

std::string TProgrammerZeq::ShutdownLogPath() const
{
    // Each call builds the path anew from LogFileStamp; FormClose takes it once and uses it for
    // both the error text and the save.
    return ProgramDir + "Log/" + LogFileStamp("NXP_") + ".log";
}

void TProgrammerZeq::closeEvent(QCloseEvent *event)
{
    // The window closes even when saving the log fails; the error box says so (standard error
    // in an unattended run), and the exit status too.
    event->accept();
    bool closed = false;
    // closed becomes true only when FormClose returns normally; anything it throws is handled by
    // CallGuarded and leaves closed false.
    tebrin::CallGuarded([&] {
        FormClose();
        closed = true;
    });
    // Once set, a later successful close does not clear it, so ExitStatus still returns 1.
    FCloseFailed = FCloseFailed || !closed;
    QMainWindow::closeEvent(event);
}

int TProgrammerZeq::ExitStatus() const
{
    // For example, an unattended run whose close succeeded but never set FCompletionWritten still
    // ends with status 1.
    if (FCloseFailed || (UnattendedOff && !FCompletionWritten))
        return 1;
    return 0;
}

void TProgrammerZeq::FormClose()
{
    // close() reaches here through closeEvent, so the ports are closed whichever way the window
    // closes; only a port with a handle is closed.
    for (TComm *c : {SPxComm1, SPxComm2, SPxComm3, SPxComm4})
        if (c->CommHandle() != 0)
            c->CloseCommPort();
    const std::string path = ShutdownLogPath();
    // With six lines or fewer nothing is saved, and the deadline text is cleared so that no
    // unsaved log is reported.
    if (MemoLineCount() <= 6) {
        SetUnsavedAtDeadline({});
        return;
    }
    // Made again when it went or could not be made at start: a failure then names its own
    // reason ("Permission denied"), not the save's "No such file or directory".
    if (::mkdir((ProgramDir + "Log").c_str(), 0777) != 0 && errno != EEXIST) {
        const int code = errno;
        // The failure is raised in the same form as a failed file create, naming the log's path
        // and mkdir's reason.
        const tebrin::TWholeFileResult refused{tebrin::TWholeFileResult::Create, code, std::strerror(code)};
        throw std::runtime_error(refused.Message(path));
    }
    // Should the save not end (a disk that does not answer), the signal's deadline says so.
    SetUnsavedAtDeadline("the log " + path);
    SaveMemoToFile(*this, path);
    SetUnsavedAtDeadline({});
}

void TProgrammerZeq::SpdBtnExitClick()
{
    // Closes the ports before close(); FormClose then runs the same loop and touches only ports
    // that still have a handle.
    for (TComm *c : {SPxComm1, SPxComm2, SPxComm3, SPxComm4})
        if (c->CommHandle() != 0)
            c->CloseCommPort();
    close();
}

void TProgrammerZeq::ClearInformation1Click()
{
    MemoClear();
}

void TProgrammerZeq::About1Click()
{
    // Modal; the form is destroyed when exec returns.
    auto about = std::make_unique<TAboutForm>(this);
    about->exec();
}

void TProgrammerZeq::TabConfig1ContextPopup(const QPoint &, bool &) {}

void TProgrammerZeq::EditKey1KeyPress(QChar &Key)
{
    const char16_t k = Key.unicode();
    // Lets through only 0-9, A-F, a-f and codes below 32; any other key becomes character 7. For
    // example, 'G' (71) falls in 71..96 and is replaced, while '9' (57) and 'f' (102) pass.
    if ((k >= 32 && k <= 47) || (k >= 58 && k <= 64) || (k >= 71 && k <= 96) || k > 102)
        Key = QChar(char16_t(7));
}

bool TProgrammerZeq::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *w = qobject_cast<QWidget *>(watched);
        // A key reaches the focused control first and then its parents; preview it once.
        QWidget *focus = QApplication::focusWidget();
        // An application-wide filter sees the event at each widget it passes through. Only the
        // event at the focused widget is previewed, or the one at the window itself when nothing
        // has focus, so FormKeyPress runs once per key. Keys of other windows are skipped.
        if (w && w->window() == this && (w == focus || (!focus && w == this))) {
            const QString text = static_cast<QKeyEvent *>(event)->text();
            // Keys without text, such as arrows or F5, are not previewed; only the first character
            // of the text is passed.
            if (!text.isEmpty()) {
                QChar key = text.front();
                tebrin::CallGuarded([&] { FormKeyPress(key); });
            }
        }
    }
    // The event is never consumed here, so the key still reaches its widget after the preview.
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// The window as the core's user-interface sink

void TProgrammerZeq::MemoAppend(const std::string &line)
{
    InfoLog.Append(line);
}

int TProgrammerZeq::MemoLineCount() const
{
    // Clamped to INT_MAX because the sink answers in int while the log counts lines in size_t.
    return static_cast<int>(std::min<size_t>(InfoLog.LineCount(), INT_MAX));
}

void TProgrammerZeq::ForEachMemoLine(const std::function<void(std::string_view line)> &visit) const
{
    InfoLog.ForEachLine(visit);
}

void TProgrammerZeq::WriteMemoBytes(const std::function<bool(std::span<const uint8_t> piece)> &write) const
{
    InfoLog.ForEachPiece(write);
}

void TProgrammerZeq::MemoClear()
{
    InfoLog.Clear();
}

void TProgrammerZeq::SetInfoPanel(const std::string &text)
{
    InfoPanel->setText(QString::fromStdString(text));
}

void TProgrammerZeq::SetStatusPanel(int index, const std::string &text)
{
    // Only panels 0..3 exist; any other index is ignored.
    if (index >= 0 && index < 4)
        StatusPanels[index]->setText(QString::fromStdString(text));
}

TGaugeModel *TProgrammerZeq::ChannelGauges(int ch)
{
    // nullptr for a channel outside 0..ChannelCount-1.
    return ch >= 0 && ch < tebrin::ChannelCount ? FChannelGauges[ch] : nullptr;
}

// FErrorBoxSinkSet is set only by an unattended start, so only then does a failed channel's line
// also go to standard error.
void TProgrammerZeq::ChannelFailed(const std::string &line)
{
    // A script sees each channel's failure as it happens, not only the end it waits for.
    if (FErrorBoxSinkSet)
        WriteToStandardError(line);
}

void TProgrammerZeq::ShowMessage(const std::string &text)
{
    // The shared box functions follow the unattended setting from FormShow, so in such a run this
    // text goes to standard error instead of a box.
    ShowMessageBox(text);
}

int TProgrammerZeq::MessageDlg(const std::string &text, TMsgDlgType type, unsigned buttons)
{
    // Returns the box's answer, which in an unattended run is the closed answer (No or Cancel
    // where the box offers them).
    return MessageDlgBox(text, type, buttons);
}
