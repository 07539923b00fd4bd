// The About box.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);

    QLabel *Image1;       // programmer picture
    QLabel *Image2;       // chip picture
    QLabel *ProductName;  // "Tebrin200Zeq Programmer for NXP Chips"
    QLabel *Version;      // "Version V5.9"
    QPushButton *OKButton;
};
