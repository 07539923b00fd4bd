// Which option controls of the main window belong to the current chip's family range, and what
// they show. The window's chip-change reaction applies this to its controls.
#pragma once

#include <string>

struct TChipPanels {
    bool ConfigShown = false;        // chip configuration button: never shown
    bool VoltShown = false;          // interface voltage group
    int VoltChoice = -1;             // -1 leave as it is, 0 "3.3V", 1 "5.0V"
    bool FlashLoaderShown = false;   // "Use Flash Loader"
    bool SnInEepShown = false;       // "SN In EEP Area"
    bool PcfProtectShown = false;    // "Protect Chip (For PCFxx)"
    bool RunChipShown = false;       // "Run chip after programming"
    bool MdmEraseShown = false;      // "Use MDM to Erase Chip"
    bool MdmEraseTicked = false;
    bool ReEnterSwdShown = false;    // "ReEnter SWD after Chip Erase"
    bool ReEnterSwdTicked = false;
    bool SyncShown = false;          // sync-time label and spin edit
    int SyncValue = -1;              // -1 leave as it is
    bool VerifyOnlyShown = false;    // off-line verify only
    bool FdivPanelShown = false;     // panel with the FDIV spin edit
    int FdivValue = -1;              // -1 leave as it is
    bool ScanModeShown = false;      // scan-code programming mode box
    bool EepEnabled = false;         // EEPROM box, menu items and page
    std::string SizeLabel;           // "Flash Size=..KB, EEP Byte=.." text
};

// The panel state for the current chip (family, name, sizes, OptFlags3, SyncTime, FdivValue).
TChipPanels ChipPanelsFor();

// Text of the size label for the current chip.
std::string ChipSizeLabel();
