// Choosing a part the way the operator does: the chip dialog opened from the window's button,
// a series and a part picked, OK clicked.
#pragma once

#include "app/chip_select_form.h"
#include "app/main_zeq.h"
#include "modal_support.h"

#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

// Returns whether the chip dialog came up at all.
inline bool ChooseChipInWindow(TProgrammerZeq &w, int series, int index)
{
    bool seen = false;
    WhenModalShown<TChipSelectForm>(&w, [series, index, &seen](TChipSelectForm &form) {
        seen = true;
        form.ListBoxSeries->setCurrentRow(series);
        form.ListBoxChips->setCurrentRow(index);
        form.BitBtnOK->click();
    });
    w.DevButton->click();
    return seen;
}
