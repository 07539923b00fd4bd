// The barcode window: a code typed by a scanner (or by hand) is written as one data block at a
// chosen chip address through the programmer on channel 1, and the window waits for its end.
// Created when opened, freed when closed.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;

class TBarSnPrgFrmX : public QDialog {
    Q_OBJECT
public:
    explicit TBarSnPrgFrmX(QWidget *parent = nullptr);
    ~TBarSnPrgFrmX() override;

    QLabel *Label6;
    QLineEdit *AdrEditBSN;
    QLabel *Label2;
    QSpinBox *SpinEditLEN;
    QLabel *Label1;
    QLineEdit *EditDatBCSN;
    QPushButton *ButtonSTRP;
    QPlainTextEdit *MemInfDP;
    QPushButton *Button1;
    QPushButton *SpeedButton1;
    QTimer *Timer1;   // 50 ms, runs while a run waits

    void EditDatBCSNChange();
    void EditDatBCSNKeyPress(QChar &Key);
    void ButtonSTRPClick();
    void Button1Click();
    void SpeedButton1Click();
    void Timer1Timer();
    // Starts a run with the code in EditDatBCSN (each of the three triggers calls it).
    void StartBarcodeProgram();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void AddLine(const QString &line);
    bool FWaitCursor = false;
};
