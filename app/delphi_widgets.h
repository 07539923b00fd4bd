// Small widgets the windows are built from: a radio group with an item index, and a progress
// gauge drawing a TGaugeModel.
#pragma once

#include "state/gauge_model.h"

#include <QGroupBox>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

// A titled group of radio buttons laid out in columns; ItemIndex is -1 while none is chosen.
// Changed() is emitted whenever the chosen item changes, by the user or by code.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(const QString &caption, const QStringList &items, int columns = 1,
                         QWidget *parent = nullptr);

    int ItemIndex() const;
    // An index outside the items chooses none.
    void SetItemIndex(int index);
    QStringList Items() const { return FItems; }
    void SetItemText(int index, const QString &text);
    int Columns() const { return FColumns; }

signals:
    void Changed();

private:
    void Rebuild();

    QStringList FItems;
    int FColumns = 1;
    QButtonGroup *FGroup = nullptr;
    QGridLayout *FGrid = nullptr;
    QList<QRadioButton *> FButtons;
};

// A horizontal progress bar showing the model's progress as a percentage.
class TGaugeWidget : public QWidget {
    Q_OBJECT
public:
    explicit TGaugeWidget(QWidget *parent = nullptr);
    ~TGaugeWidget() override;

    TGaugeModel Model;

    QSize sizeHint() const override { return {200, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
