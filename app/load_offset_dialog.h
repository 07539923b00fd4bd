// The load-offset dialog: where in the flash image a raw binary object file is loaded.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TFormOfsAddr : public QDialog {
    Q_OBJECT
public:
    explicit TFormOfsAddr(QWidget *parent = nullptr);
    ~TFormOfsAddr() override;

    QLabel *Label1;
    QLineEdit *EditOfsAddr;
    QPushButton *BitBtn1;

    void FormShow();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent *event) override;
};

extern TFormOfsAddr *FormOfsAddr;
