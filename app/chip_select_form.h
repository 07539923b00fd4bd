// The chip selection dialog: a series, then a part of it; shows the size of the part under the
// cursor and, on OK, makes it the current chip and writes its name into the main window's
// chip-name field (whose change reaction runs right there).
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TChipSelectForm : public QDialog {
    Q_OBJECT
public:
    // chipNameField: the owner's chip-name field, set in the OK step (may be nullptr).
    TChipSelectForm(QWidget *owner, QLineEdit *chipNameField);

    QLabel *LabelSeries;
    QListWidget *ListBoxSeries;
    QLabel *LabelChips;
    QListWidget *ListBoxChips;
    QLabel *LabelSelected;
    QLineEdit *EditSelChip;
    QPushButton *BitBtnOK;
    QPushButton *BitBtnCancel;
    QGroupBox *GroupBox1;
    QLabel *LabelFSZ;
    QLineEdit *EditROM;
    QLabel *LabelEESZ;
    QLineEdit *EditEEP;

    void FormShow();
    void ListBoxSeriesClick();
    void ListBoxChipsClick();
    void BitBtnOKClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillChips(int series);

    QLineEdit *ChipNameField;
    int SeriesIndex = 0;
    bool Filling = false;   // list changes made by the form itself are no clicks
};
