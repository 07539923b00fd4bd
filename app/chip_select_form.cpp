/*
 * Two linked lists pick a chip. Choosing a series selects its family, refills the part list and
 * selects the first part. Choosing a part shows its name and memory sizes. The Filling flag fences
 * the list changes the form makes itself, so they do not re-enter the click handlers. Each show
 * raised by the program reloads everything from the first series. OK commits the selection in a
 * fixed order around writing the owner's name field.
 */
#include "app/chip_select_form.h"

#include "base/handler_guard.h"
#include "chips/chip_catalogue.h"
#include "chips/part_geometry.h"
#include "state/defin_zeq.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TChipSelectForm::TChipSelectForm(QWidget *owner, QLineEdit *chipNameField)
    : QDialog(owner), ChipNameField(chipNameField)
{
    setObjectName("ChipSelectForm");
    setWindowTitle("Chip Selection Dialog");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    // Names the widget and returns it with its own type, so creation and naming fit in one
    // expression.
    auto make = [](auto *w, const char *name) {
        w->setObjectName(name);
        return w;
    };
    LabelSeries = make(new QLabel("Chip Series Select:   ", this), "LabelSeries");
    ListBoxSeries = make(new QListWidget(this), "ListBoxSeries");
    LabelChips = make(new QLabel("Chip Type Select:   ", this), "LabelChips");
    ListBoxChips = make(new QListWidget(this), "ListBoxChips");
    LabelSelected = make(new QLabel("Chip Selected: ", this), "LabelSelected");
    EditSelChip = make(new QLineEdit(this), "EditSelChip");
    EditSelChip->setReadOnly(true);
    BitBtnOK = make(new QPushButton("OK", this), "BitBtnOK");
    BitBtnOK->setDefault(true);
    BitBtnCancel = make(new QPushButton("Cancel", this), "BitBtnCancel");
    GroupBox1 = make(new QGroupBox("Chip Info", this), "GroupBox1");
    LabelFSZ = make(new QLabel("Flash Size:  ", GroupBox1), "LabelFSZ");
    // The size texts are shown only until FormShow selects the first part.
    EditROM = make(new QLineEdit("4 KB", GroupBox1), "EditROM");
    EditROM->setReadOnly(true);
    LabelEESZ = make(new QLabel("EEP Memory:  ", GroupBox1), "LabelEESZ");
    EditEEP = make(new QLineEdit("512 Bytes", GroupBox1), "EditEEP");
    EditEEP->setReadOnly(true);
    EditROM->setMinimumWidth(100);
    EditEEP->setMinimumWidth(100);
    EditSelChip->setMinimumWidth(160);

    auto *info = new QGridLayout(GroupBox1);
    info->addWidget(LabelFSZ, 0, 0);
    info->addWidget(EditROM, 0, 1);
    info->addWidget(LabelEESZ, 1, 0);
    info->addWidget(EditEEP, 1, 1);

    auto *lists = new QGridLayout;
    lists->addWidget(LabelSeries, 0, 0);
    lists->addWidget(ListBoxSeries, 1, 0);
    lists->addWidget(LabelChips, 0, 1);
    lists->addWidget(ListBoxChips, 1, 1);
    ListBoxSeries->setMinimumSize(190, 350);
    ListBoxChips->setMinimumSize(190, 350);

    auto *side = new QVBoxLayout;
    side->addWidget(LabelSelected);
    side->addWidget(EditSelChip);
    side->addWidget(GroupBox1);
    side->addStretch();
    side->addWidget(BitBtnOK);
    side->addWidget(BitBtnCancel);

    auto *top = new QHBoxLayout(this);
    top->addLayout(lists);
    top->addLayout(side);

    // currentRowChanged covers keyboard moves. A mouse click on a new item raises both this signal
    // and itemClicked, so the handler then runs twice.
    connect(ListBoxSeries, &QListWidget::currentRowChanged, this, tebrin::Guarded([this](int) {
        if (!Filling)
            ListBoxSeriesClick();
    }));
    connect(ListBoxChips, &QListWidget::currentRowChanged, this, tebrin::Guarded([this](int) {
        if (!Filling)
            ListBoxChipsClick();
    }));
    // A click on the item already selected is a click too: the series starts again from its
    // first part.
    connect(ListBoxSeries, &QListWidget::itemClicked, this, tebrin::Guarded([this](QListWidgetItem *) {
        if (!Filling)
            ListBoxSeriesClick();
    }));
    connect(ListBoxChips, &QListWidget::itemClicked, this, tebrin::Guarded([this](QListWidgetItem *) {
        if (!Filling)
            ListBoxChipsClick();
    }));
    // An error in the OK step leaves the dialog open, as the part was not taken.
    connect(BitBtnOK, &QPushButton::clicked, this, tebrin::Guarded([this] {
        BitBtnOKClick();
        accept();
    }));
    // Cancel closes without committing anything.
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TChipSelectForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Shows raised by the window system, such as restoring from minimised, keep the user's choice.
    // Only a show raised by the program reloads the lists.
    if (!event->spontaneous())
        tebrin::CallGuarded([this] { FormShow(); });
}

void TChipSelectForm::FillChips(int series)
{
    SeriesIndex = series;
    // Filling spans the refill so that clear and setCurrentRow do not call ListBoxChipsClick; the
    // name box is set directly afterwards.
    Filling = true;
    ListBoxChips->clear();
    for (int i = 0; i < ChipSeriesPartCount(series); ++i)
        ListBoxChips->addItem(QString::fromUtf8(ChipPartName(series, i)));
    ListBoxChips->setCurrentRow(0);
    Filling = false;
    // An empty series leaves no current item, and so an empty name.
    EditSelChip->setText(ListBoxChips->currentItem() ? ListBoxChips->currentItem()->text() : QString());
}

void TChipSelectForm::FormShow()
{
    Filling = true;
    ListBoxSeries->clear();
    for (int s = 0; s < ChipSeriesCount; ++s)
        ListBoxSeries->addItem(QString::fromUtf8(ChipSeries(s)->Name));
    ListBoxSeries->setCurrentRow(0);
    Filling = false;
    // The series family is selected before its parts are listed and measured.
    SelectSeriesFamily(ChipSeries(0)->Family);
    FillChips(0);
    // Runs the part reaction directly, because the fenced setCurrentRow did not.
    ListBoxChipsClick();
}

void TChipSelectForm::ListBoxSeriesClick()
{
    const int s = ListBoxSeries->currentRow();
    // The click ends when ChipSeries has no entry for the row.
    if (!ChipSeries(s))
        return;
    SelectSeriesFamily(ChipSeries(s)->Family);
    FillChips(s);
    ListBoxChipsClick();
}

void TChipSelectForm::ListBoxChipsClick()
{
    const int i = ListBoxChips->currentRow();
    const char *name = ChipPartName(SeriesIndex, i);
    if (!name)
        return;
    EditSelChip->setText(QString::fromUtf8(name));
    // Derives the part's geometry from its index and name; the two size texts are then read back
    // from that result.
    DerivePartGeometry(i, name);
    EditROM->setText(QString::fromStdString(SelFlashText()));
    EditEEP->setText(QString::fromStdString(SelEepText()));
}

void TChipSelectForm::BitBtnOKClick()
{
    // The order matters: commit the selection, store the name in CurChip, set the owner's field
    // (whose change reaction sees the new chip), then set the family flags.
    CommitChipSelection();
    CurChip.ChipName = EditSelChip->text().toStdString();
    // Setting the owner's field raises its change reaction here, before the family set-up.
    if (ChipNameField)
        ChipNameField->setText(EditSelChip->text());
    CommitChipSelectionFlags();
}
