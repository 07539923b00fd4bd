// The fill-data dialog: writes a constant (serial number, date code) into an image at a typed
// address. Created once at start and reused, so its fields keep their contents.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TRadioGroup;

class TFilDataFrm : public QDialog {
    Q_OBJECT
public:
    explicit TFilDataFrm(QWidget *parent = nullptr);
    ~TFilDataFrm() override;

    QLabel *Label6;
    QLineEdit *AddrEditSN;
    TRadioGroup *RadioGrpSN;
    TRadioGroup *RadioGrpDT;
    QPushButton *SpeedButton1;
    QLabel *Label1;
    QLineEdit *EditDataSN;
    QCheckBox *ChkBoxSNEndin;
    QPushButton *BitBtnCancel;
    QPushButton *BitBtnOK;

    void FormShow();
    void RadioGrpSNClick();
    void SpeedButton1Click();
    void BitBtnOKClick();
    // Writes the data text into the chosen image and redraws its rows; false (nothing written,
    // a warning shown) when the data would not fit the image.
    bool ApplySnData();

protected:
    void showEvent(QShowEvent *event) override;
};

extern TFilDataFrm *FilDataFrm;
