// The two chip protection dialogs: Kinetis flash security and protection (TMKxCfgSetForm) and
// LPC code-read protection (TLPCxCfgSetFrm). Created for one modal run by the main window's
// configuration button (ExecMkxCfgSetDialog, ExecLpcCfgSetDialog in main_zeq_chip.h).
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class TMKxCfgSetForm : public QDialog {
    Q_OBJECT
public:
    // chipName: the text of the main window's chip-name field, shown in the caption.
    explicit TMKxCfgSetForm(const QString &chipName, QWidget *parent = nullptr);

    QLabel *LabelFPROT;
    QComboBox *ComBoxFPROT;
    QCheckBox *ChkBoxMESE;
    QCheckBox *ChkBoxKeyEn;
    QCheckBox *ChkBoxProt;
    QPushButton *BitBtnOK;
    QPushButton *BitBtnCancel;

    void FormShow();
    void ChkBoxMESEClick();
    void BitBtnOKClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString FChipName;
};

class TLPCxCfgSetFrm : public QDialog {
    Q_OBJECT
public:
    explicit TLPCxCfgSetFrm(QWidget *parent = nullptr);

    QLabel *Label1;
    QComboBox *ComBoxCRP;
    QPushButton *BitBtnNO;
    QPushButton *BitBtnOK;

    void BitBtnOKClick();

protected:
    void showEvent(QShowEvent *event) override;
};
