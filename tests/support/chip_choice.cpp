/*
 * Chooses a catalogue part by replaying, in order, the steps the program takes when the operator
 * picks one, so the chip state ends up as the program itself would set it. Lookup by name scans
 * series by series and part by part, then hands the first match to the index form.
 */
#include "support/chip_choice.h"

#include "chips/chip_catalogue.h"
#include "chips/family_setup.h"
#include "chips/part_geometry.h"
#include "state/defin_zeq.h"

#include <gtest/gtest.h>

namespace tebrin::test {

bool ChoosePart(int series, int index)
{
    const char *name = ChipPartName(series, index);
    if (!name) {
        // A missing part is reported as a non-fatal test failure, and nothing in the chip state
        // has been touched yet, so the caller sees false with the previous selection intact.
        ADD_FAILURE() << "the catalogue holds no part " << index << " in series " << series;
        return false;
    }
    SelectSeriesFamily(ChipSeries(series)->Family);
    DerivePartGeometry(index, name);
    CommitChipSelection();
    CurChip.ChipName = name;
    CommitChipSelectionFlags();
    RunFamilySetup();
    return true;
}

bool ChoosePart(std::string_view name)
{
    for (int s = 0; s < ChipSeriesCount; ++s)
        for (int i = 0; i < ChipSeriesPartCount(s); ++i)
            if (name == ChipPartName(s, i))
                return ChoosePart(s, i);
    ADD_FAILURE() << "the catalogue holds no part " << name;
    return false;
}

} // namespace tebrin::test
