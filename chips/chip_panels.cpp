/*
 * Works out which option controls the current chip shows, from its family range and part name, and
 * builds the flash and EEPROM size label. ChipPanelsFor fills SizeLabel through ChipSizeLabel, so
 * both texts come from the same CurChip fields.
 */
#include "chips/chip_panels.h"

#include "chips/chip_catalogue.h"
#include "state/defin_zeq.h"
#include "base/format.h"
#include "state/option_bits.h"

std::string ChipSizeLabel()
{
    // An EEPROM code with bit 15 set counts kilobytes: 0x8002 gives "EEP Byte=2KB", while 0x0100
    // gives "EEP Byte=256B".
    const TEepSize e = DecodeEepSize(CurChip.EepSize);
    if (e.InKB)
        return Format("Flash Size=%dKB, EEP Byte=%dKB ", CurChip.FlashSizeKB, e.Count);
    return Format("Flash Size=%dKB, EEP Byte=%dB ", CurChip.FlashSizeKB, e.Count);
}

TChipPanels ChipPanelsFor()
{
    TChipPanels p;
    const uint8_t f = CurChip.ChipFamily;
    const std::string &name = CurChip.ChipName;
    p.EepEnabled = CurChip.EepSize != 0;
    p.SizeLabel = ChipSizeLabel();

    // PCF returns early, without the voltage or run-chip controls.
    if (IsPcfFamily(f)) {
        p.SnInEepShown = true;
        p.PcfProtectShown = true;
        return p;
    }
    p.VoltShown = true;
    p.RunChipShown = true;
    if (IsLpcRange(f)) {
        p.FlashLoaderShown = true;
    } else if (IsKinetisRange(f)) {
        p.FlashLoaderShown = true;
        p.MdmEraseShown = true;
        // MDM erase is preticked for FS32K parts, and for MKE1 parts with more than 128 KB of
        // flash.
        p.MdmEraseTicked = NameStartsWith(name, "FS32K") ||
                           (NameStartsWith(name, "MKE1") && CurChip.FlashSizeKB > 128);
        p.ReEnterSwdShown = true;
        p.ReEnterSwdTicked = (Ctrl.OptFlags3 & Opt3::ReEnterSwd) != 0;
    } else {
        // This branch is the BDM range. QL, LL and SH parts select 3.3 V; the others select 5.0 V.
        p.VoltChoice = (NameStartsWith(name, "MC9S08QL") || NameStartsWith(name, "MC9S08LL") ||
                        NameStartsWith(name, "MC9S08SH")) ? 0 : 1;
        p.SyncShown = true;
        // The spin edit shows a tenth of SyncTime, so the S08 default of 2000 shows as 200.
        p.SyncValue = Ctrl.SyncTime / 10;
        p.VerifyOnlyShown = true;
        p.FdivPanelShown = true;
        p.FdivValue = Ctrl.FdivValue;
        p.ScanModeShown = true;
    }
    return p;
}
