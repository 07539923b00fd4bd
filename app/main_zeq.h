// The operator program's main window: tool bar, the "Chip Setup", "Main Data" and "EEP Data"
// pages, the information log, four channel gauges, status bar, menus, file dialogs, the two
// timers and the four serial ports. The window is also the core's user-interface sink.
#pragma once

#include "app/file_dialogs.h"
#include "app/hex_view_model.h"
#include "state/log_store.h"
#include "state/ui_sink.h"

#include <QChar>
#include <QMainWindow>
#include <QPoint>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QShortcut;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class QVBoxLayout;
class TComm;
class TGaugeWidget;
class TLogView;
class TRadioGroup;
struct TControlInputs;
enum class TOptionGroup : uint8_t;

// Filters of the file dialogs, in the window library's form.
extern const char *const OpenDialog1Filter;
extern const char *const SaveDialog1Filter;
extern const char *const SaveDialogPrjFilter;
extern const char *const OpenDialogPrjFilter;

class TProgrammerZeq : public QMainWindow, public TUiSink {
    Q_OBJECT
public:
    explicit TProgrammerZeq(QWidget *parent = nullptr);
    ~TProgrammerZeq() override;

    // --- tool bar ---
    QFrame *Panel1;
    QToolButton *SpdBtnExit;
    QToolButton *SpdBtnOpen;
    QToolButton *SpeedButtonLdM;
    QToolButton *SpdBtnOpenPrj;
    QToolButton *SpdBtnDownLoad;
    QToolButton *SpeedButtonRD;
    QToolButton *AutoSpdBtn;
    QToolButton *SpdBtnBlank;
    QToolButton *SpdBtnErase;
    QToolButton *SpdBtnProg;
    QToolButton *SpdBtnVerify;

    // --- pages ---
    QLabel *FileLabel;
    QTabWidget *ViewPageCtrl;
    QWidget *TabSheetChip;
    QWidget *TabSheetFlash;
    QWidget *TabSheetEep;
    QTableView *HexViewer;
    QTableView *EEPView;
    THexViewModel *HexViewerModel;   // rows formatted on demand from FlashImage
    THexViewModel *EEPViewModel;     // the same over EepImage
    QMenu *PopupMenuEEP;
    QAction *LoadEEPDataformFile1;
    QAction *SaveEEPDatatoFile1;

    // --- "Chip Setup", right side ---
    QLabel *InfoPanel;
    // The information log: its lines, and the memo that shows them.
    TLogStore InfoLog;
    TLogView *InfoMemo;
    QMenu *PopupMenu2;
    QAction *ClearInformation1;
    TGaugeWidget *Gauge1;
    TGaugeWidget *Gauge2;
    TGaugeWidget *Gauge3;
    TGaugeWidget *Gauge4;

    // --- "Chip Setup", device selection ---
    QGroupBox *GroupBox4;
    QLabel *LabelSelDev;
    QComboBox *ComboBoxCOM;   // kept sorted by text
    QPushButton *BitBtnFresh;
    QPushButton *BitBtnFindCOM;

    // --- "Chip Setup", chip and options: built from the option table; the controls that the
    // window's reactions name ---
    QGroupBox *GroupBox2;
    QLineEdit *MCUNameEdit;
    QToolButton *DevButton;
    QLabel *lbFlashSize;
    QCheckBox *CheckBoxBLK;
    TRadioGroup *RadioGpVolt;
    QCheckBox *ChkBoxEnEep;
    QToolButton *SpdBtnConfig;
    QCheckBox *ChkBoxFlshDrv;
    QCheckBox *ChkPCFxProt;
    QCheckBox *ChkBoxSNEE;
    QCheckBox *ChkBoxVfyO;
    QLineEdit *SNEdit;
    QCheckBox *CheckBoxSN;
    QLineEdit *EditSNHW;
    QCheckBox *ChkBoCuSN;
    QCheckBox *ChkBoxPCSN;
    QSpinBox *SpinEditGain;
    QSpinBox *SpinEditSNL;
    QCheckBox *ChkBoxSNDP;
    QLineEdit *AddrEdit;
    QCheckBox *SNOrderChk;
    QCheckBox *ChkBoxStrSN;
    QPushButton *ButtonFILL;
    QCheckBox *CheckBoxCtrl;
    QSpinBox *SpinEditNum;
    QCheckBox *ChkBoxStrChip;
    QFrame *PanelMCX;
    QSpinBox *SpinEditMKV;
    QLabel *LabelSync;   // the caption of SpinEditSync
    QSpinBox *SpinEditSync;
    QCheckBox *ChkBoxErsRST;
    QCheckBox *ChkBoxErsMD;
    QCheckBox *ChkBoxPSDN;
    QCheckBox *CheckBoxAut;
    QSpinBox *SpinEditIn;
    QSpinBox *SpinEditOut;

    // A control of the option panel by its name in the option table, and the label before it;
    // null for a name the table does not have.
    QWidget *OptionWidget(const char *name) const;
    template <class T = QWidget>
    T *OptionControl(const char *name) const
    {
        return qobject_cast<T *>(OptionWidget(name));
    }
    QLabel *CaptionOf(const char *name) const;

    // --- status bar: "AccSum:", "CRCSum:", file name, on-line count ---
    QLabel *StatusPanels[4];

    // --- main menu ---
    QMenu *File1;
    QAction *LoadFile1;
    QAction *SaveFile1;
    QAction *LoadEepData1;
    QAction *SaveEepData1;
    QAction *OpenProjectFile1;
    QAction *SaveasProjectFile1;
    QAction *Exit1;
    QMenu *Command1;
    QAction *AutoProgram1;
    QAction *Download1;
    QAction *ChipBlankCheck1;
    QAction *EraseChip1;
    QAction *Programming1;
    QAction *Verification1;
    QAction *ProtectChip1;
    QAction *ReadChipMemory1;
    QAction *ReadChipInfoMemory1;   // hidden, no shortcut
    QAction *ReadChipIDInfo1;       // hidden, Ctrl+I
    QAction *WriteChipEepData1;
    QAction *ReadChipEepData1;
    QAction *VerifyChipEEPData1;
    QAction *ReadSpecifiedAddress1;
    QAction *OffLineMonitor1;
    QAction *s1;                    // start barcode programming
    QMenu *Help1;
    QAction *About1;
    // Ctrl+I of the hidden "Read Chip ID" item: a hidden action's own shortcut is dead, so this
    // one stands in for it while the item is hidden.
    QShortcut *ReadChipIDShortcut;

    // --- file dialogs ---
    TFileDialog OpenDialog1;
    TFileDialog SaveDialog1;
    TFileDialog SaveDialogPrj;
    TFileDialog OpenDialogPrj;

    // --- timers and serial ports ---
    QTimer *Timer1;   // 10 ms
    QTimer *Timer2;   // 100 ms
    TComm *SPxComm1;
    TComm *SPxComm2;
    TComm *SPxComm3;
    TComm *SPxComm4;

    // The program's arguments after its own name, as bytes (what the start-up reads); set by the
    // program's entry before the first show, empty unless set.
    std::vector<std::string> CommandLineArgs;

    // --- start-up and shutdown ---
    void FormShow();
    void FormClose();
    void AddLogLine(const std::string &text);
    void BindChannelComponents();
    void SpdBtnExitClick();
    void ClearInformation1Click();
    void About1Click();
    void TabConfig1ContextPopup(const QPoint &MousePos, bool &Handled);
    void EditKey1KeyPress(QChar &Key);
    // The log file the shutdown writes now.
    std::string ShutdownLogPath() const;
    // The program's exit status once the window has closed: not 0 when the close could not save
    // the log, nor when an unattended run ended without writing "ResDW.Txt".
    int ExitStatus() const;

    // --- chip choice ---
    void DevButtonClick();
    void MCUNameEditChange();
    // The line that says the chosen part's operations are refused, when this build has no
    // flash driver for it.
    void ReportWithheldDriver();
    void CheckBoxAutClick();
    void SpdBtnConfigClick();
    void ChkBoxProtClick();

    // --- files and views ---
    void FileOpenBtnClick();
    void SpeedButtonLdMClick();
    void FileSaveBtnClick();
    void LoadEepData1Click();
    void SaveEepData1Click();
    void ButtonFILLClick();
    // Reads one object file into the images and reports it.
    void LoadObjectFile(const std::string &path);
    void ReportObjectFile();
    // Chip checksums over FlashImage[start..end], logged and shown in the status bar.
    void ComputeChipChecksums(uint32_t start, uint32_t end);
    void ComputeEepChecksums();
    void RefreshChecksumsAndViews();
    void RefreshEepChecksumAndView();
    void ReportChipChecksum();
    // Rebuild the views: the flash view over [start, end] as unmasked chip addresses.
    void ShowFlashView(uint32_t start, uint32_t end);
    void ShowEepView();

    // --- operation commands ---
    void SpdBtnDownLoadClick();
    void SpeedButtonRDClick();
    void AutoSpdBtnClick();
    void SpdBtnBlankClick();
    void SpdBtnEraseClick();
    void SpdBtnProgClick();
    void SpdBtnVerifyClick();
    void ProtectChip1Click();
    void ReadChipInfoMemory1Click();
    void ReadChipIDInfo1Click();
    void WriteChipEepData1Click();
    void ReadChipEepData1Click();
    void VerifyChipEEPData1Click();
    void ReadSpecifiedAddress1Click();
    // Every typed character of the window reaches it first; it is not consumed.
    void FormKeyPress(QChar &Key);
    // Every option of the window into the shared settings, logged; raises on a bad number.
    void CollectControlSettings();
    // The option controls' states as the option gathering reads them.
    TControlInputs ControlInputs() const;
    // EEPROM download on channel 1; bound to no control.
    void Button1Click();

    // --- device search and timers ---
    void BitBtnFreshClick();
    void BitBtnFindCOMClick();
    void OffLineMonitor1Click();
    void Timer1Timer();
    void Timer2Timer();

    // --- project commands ---
    void OpenProjectFile1Click();
    void SaveasProjectFile1Click();
    // True when the project was read whole and applied (a failed read is reported by the reader);
    // result, when given, receives the reader's result.
    bool LoadProject(const std::string &path, uint8_t *result = nullptr);
    // The control and serial-number settings back into the option controls.
    void ApplySettingsToForm();
    // The restored controls of one group of the option table from the settings.
    void ApplyOptions(TOptionGroup group);

    // --- serial numbers ---
    void ChkBoxSNEEClick();
    void ChkBoxPCSNClick();
    void CheckBoxSNClick();
    void ChkBoCuSNClick();
    void ChkBoxSNDPClick();
    void ChkBoxStrSNClick();
    void CheckBoxCtrlClick();
    void s1Click();
    // The S/N address lies inside the flash or the EEPROM range (or S/N is off).
    bool IsSnAddressValid();

    // --- receive path ---
    void SPxComm1ReceiveData(TComm *Sender, const uint8_t *Buffer, uint16_t BufferLength);
    void SPxComm1ReceiveError(TComm *Sender, uint32_t EventMask);
    void SPxComm1RequestHangup(TComm *Sender);
    void SPxComm2ReceiveData(TComm *Sender, const uint8_t *Buffer, uint16_t BufferLength);
    void SPxComm2ReceiveError(TComm *Sender, uint32_t EventMask);
    void SPxComm2RequestHangup(TComm *Sender);
    void SPxComm3ReceiveData(TComm *Sender, const uint8_t *Buffer, uint16_t BufferLength);
    void SPxComm3ReceiveError(TComm *Sender, uint32_t EventMask);
    void SPxComm3RequestHangup(TComm *Sender);
    void SPxComm4ReceiveData(TComm *Sender, const uint8_t *Buffer, uint16_t BufferLength);
    void SPxComm4ReceiveError(TComm *Sender, uint32_t EventMask);
    void SPxComm4RequestHangup(TComm *Sender);

    // --- TUiSink ---
    void MemoAppend(const std::string &line) override;
    int MemoLineCount() const override;
    void ForEachMemoLine(const std::function<void(std::string_view line)> &visit) const override;
    void MemoClear() override;
    void WriteMemoBytes(const std::function<bool(std::span<const uint8_t> piece)> &write) const override;
    void SetInfoPanel(const std::string &text) override;
    void SetStatusPanel(int index, const std::string &text) override;
    void ShowMessage(const std::string &text) override;
    int MessageDlg(const std::string &text, TMsgDlgType type, unsigned buttons) override;
    // A read-back of the flash or the EEPROM has ended: checksums and views again.
    void RefreshFlashView() override;
    void RefreshEepView() override;
    // Three view rows from the row holding the address, after the fill-data window wrote there.
    void RedrawFlashRowsAt(uint32_t address) override;
    void RedrawEepRowsAt(uint32_t address) override;
    // Gauge1 to Gauge4 once the start-up has bound them.
    TGaugeModel *ChannelGauges(int ch) override;
    // The S/N field: moved past the numbers used after a good chip, or set by a Download.
    void AdvanceSnField() override;
    void ShowSnValue(uint32_t value) override;
    // In an unattended run, each channel's failure goes to standard error too.
    void ChannelFailed(const std::string &line) override;
    // The family set-up reads "Use Flash Loader", "Protect Chip (For PCFxx)" and "SN In EEP Area"
    // and fills the FDIV and sync-time spin edits.
    TFamilyOptionControls FamilyOptionControls() const override;
    void ShowS08Timing(int fdiv, int syncTenths) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildMenus();
    void BuildToolBar();
    QWidget *BuildChipPage();
    QGroupBox *BuildDeviceGroup(QWidget *page);
    QGroupBox *BuildOptionsGroup(QWidget *page);
    QVBoxLayout *BuildInfoColumn(QWidget *page);
    void BuildStatusBar();
    void ConfigureComms();
    void BindHandlers();
    void SyncReadChipIDShortcut();

    // The option panel's controls and their caption labels (null where none), in table order.
    std::vector<QWidget *> FOptionControls;
    std::vector<QLabel *> FOptionCaptions;

    TGaugeModel *FChannelGauges[4] = {};

    bool FShown = false;
    // End of an unattended run: once the completion file is written the window waits for the
    // send queues to run empty and the last bytes to leave, until FUnattendedCloseBy (steady
    // clock, ms; brought forward once the queues are empty), then closes once.
    // A run that cannot succeed any more (every programmer found has ended its download, but a
    // port of the run was left out or lost) stays failed: it waits to be ended.
    enum { UnattendedRunning, UnattendedClosing, UnattendedClosed, UnattendedFailed } FUnattendedStage =
        UnattendedRunning;
    int64_t FUnattendedCloseBy = 0;
    bool FCompletionWritten = false;   // "ResDW.Txt" says "Download Success"
    bool FCloseFailed = false;         // the close raised an error (the log was not saved)
    bool FErrorBoxSinkSet = false;     // an unattended run shows no box: boxes and channel failures go to standard error
    // Ports the last device search left out although by name they would have had a channel.
    std::vector<std::string> FChannelPortsLeftOut;
    // Ports whose left-out line went to standard error: once per port per run.
    std::set<std::string> FPortsOnStandardError;
    // Timer2's ticks spent waiting for the searched ports to answer as programmers.
    int FIdentifyWaitTicks = 0;
    // Refills the port list; every port left out is said in the log (and once on standard error in
    // an unattended run). Returns those that would have had a channel.
    std::vector<std::string> ListPorts();
    // The log line (and in an unattended run the standard-error line) of a search that a port
    // which could not be opened ended: that port and the listed ports it left unsearched.
    void SayWhereTheSearchEnded(int failedChannel, int ports);
    bool SendQueuesEmpty() const;
};

extern TProgrammerZeq *ProgrammerZeq;
