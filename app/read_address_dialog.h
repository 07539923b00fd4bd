// The read-address dialog: start address and length for "Read Specified Address". Created once
// at start and reused, so its fields keep what was typed last.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TSetAddressForm : public QDialog {
    Q_OBJECT
public:
    explicit TSetAddressForm(QWidget *parent = nullptr);
    ~TSetAddressForm() override;

    QLabel *Label1;      // start-address label
    QLineEdit *EditAddr;
    QLabel *Label2;      // length label
    QSpinBox *SpinEditRD;
    QPushButton *BitBtnOK;

    // OK: stores the read address and length, then closes with OK.
    void BitBtnOKClick();
};

extern TSetAddressForm *SetAddressForm;
