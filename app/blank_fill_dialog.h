// The blank-fill dialog: the blank-fill choice (00 or FF). Created at start; no command opens it.
#pragma once

#include <QDialog>

class QPushButton;
class QRadioButton;

class TFormBlkDatST : public QDialog {
    Q_OBJECT
public:
    explicit TFormBlkDatST(QWidget *parent = nullptr);
    ~TFormBlkDatST() override;

    QRadioButton *RadioBtn00H;
    QRadioButton *RadioBtnFFH;
    QPushButton *BitBtn1;

    void FormShow();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent *event) override;
};

extern TFormBlkDatST *FormBlkDatST;
