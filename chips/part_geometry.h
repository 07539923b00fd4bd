// Memory geometry of the part under the cursor of the chip selection dialog. A click derives the
// part's geometry into the selection record; only the dialog's OK step copies the record into the
// current chip. The record lives for the whole run: a new dialog finds the last derivation.
#pragma once

#include "chips/chip_catalogue.h"

#include <cstdint>
#include <string>
#include <string_view>

struct TChipSelRecord {
    TChipFamily SelFamily = 0;
    uint8_t SelType = 0;          // list index, or a family-specific type code
    uint16_t SelFlashKB = 0;
    TEepSizeCode SelEepSize = 0;
    uint16_t SelPageCount = 0;
    uint16_t SelPageSize = 0;
    uint32_t SelEepStart = 0;     // 0xFFFFFFFF: no EEPROM
    uint32_t SelEepEnd = 0;       // inclusive; 0xFFFFFFFF: no EEPROM
    // Flash divider and protection option of a Kinetis/KEA part. They are the part's own
    // programming parameters, so they wait here with the geometry and reach the shared state
    // only when the part is confirmed; a part that names none leaves the shared values alone.
    bool SelFdivStaged = false;
    uint8_t SelFdivValue = 0;
    uint8_t SelFprotOption = 0;
};

// The selection record (all zero at program start).
extern TChipSelRecord ChipSel;

// Back to the program-start state (tests).
void ResetChipSelection();

// A click on a series: its family becomes the selection's family, and the EEPROM size is
// cleared until a part is derived.
void SelectSeriesFamily(TChipFamily family);

// A click on a part of the selected family: the list index becomes the type, then the family's
// geometry rule runs on (index, name).
void DerivePartGeometry(int index, std::string_view name);

// The same rule as a value: the record `from` (its family chooses the rule) as the rule leaves
// it for part (index, name). The rules set the fields they name and keep the others.
TChipSelRecord PartGeometry(TChipSelRecord from, int index, std::string_view name);

// The catalogue's flash size of a part, as the chip choice derives it (0 for a name the
// catalogue does not hold of that family). The selection record is not touched.
uint16_t CatalogueFlashKB(TChipFamily family, std::string_view name);

// Commit of a confirmed selection into the current chip (the OK step before the chip name is
// set): resets the per-part flags, copies family, type, sizes, pages and the EEPROM range, and
// the staged Kinetis parameters. A part without EEPROM gets no EEPROM range whatever the record
// holds.
void CommitChipSelection();

// The last commit step, after the chip name is stored: the LPC55xxx flash-driver flag and the
// LPC80x flag.
void CommitChipSelectionFlags();

// Texts of the dialog's size fields for the record: "%d KB" of the flash; "%d KB" or
// "%d Bytes" of the EEPROM.
std::string SelFlashText();
std::string SelEepText();
