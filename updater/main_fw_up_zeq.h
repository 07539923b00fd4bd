// The upgrader's window: device list, identify, "Do Upgrade" and "Verify Firmware" as a chain of
// requests driven by a one-shot send timer and a polling reply timer.
#pragma once

#include "state/log_store.h"
#include "updater/comm_fw_up_x.h"

#include <QMainWindow>

#include <string>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class TAboutForm;
class TComboDeviceList;
class TLogView;

// The message of an upgrader result code.
std::string FwResultMessage(uint8_t code);

class TFirmWareUG : public QMainWindow, public TUpgradeView {
    Q_OBJECT
public:
    explicit TFirmWareUG(QWidget *parent = nullptr);
    ~TFirmWareUG() override;

    QToolButton *SpdBtnExit;
    QToolButton *SpdBtnDownLoad;
    QToolButton *SpdBtnVerify;
    QLabel *DevLabel;
    // The information lines, and the memo that shows them.
    TLogStore InfoLog;
    TLogView *InfoMemo;
    QMenu *PopupMenu1;
    QAction *ClearInfo1;
    QGroupBox *GroupBox1;
    QLabel *Label9;
    QComboBox *ComboBoxCOM;
    QPushButton *BitBtnFresh;
    QPushButton *BitBtnFind;
    QProgressBar *ProgressBar;
    QTimer *TimerRx;
    QTimer *TimerTx;
    QAction *Exit1;
    QMenu *Execute1;
    QAction *Upgrade1;
    QAction *Verification1;
    QAction *About1;
    TAboutForm *AboutForm;

    void ShowResult(uint8_t code) override;

    void FormShow();
    void SpdBtnExitClick();
    void SpdBtnDownLoadClick();
    void SpdBtnVerifyClick();
    void BitBtnFindClick();
    void BitBtnFreshClick();
    void ComboBoxCOMChange();
    void About1Click();
    void ClearInfo1Click();
    void TimerTxTimer();
    void TimerRxTimer();

    // TUpgradeView
    void AddInfoLine(const std::string &line) override;
    void SetDevLabel(const std::string &caption) override;
    void SetCommandsEnabled(bool enabled) override;
    int ProgressMax() const override;
    void SetProgressPosition(int position) override;
    void StepProgress() override;
    void StartTimerTx() override;
    void StopTimerTx() override;
    void StopTimerRx() override;
    bool ConfirmPlaceholderRestart() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    TComboDeviceList *FDeviceList;
    bool FShown = false;
};
