// The core of the operator's commands: the operation options as the main window's controls hold
// them and their copy into the shared settings (before every operation and project save), the
// download start and the Auto start of one channel. Kept apart from the window so that they can
// be driven without one. Main thread only.
#pragma once

#include <string>

// The states of the option controls of the "Chip Setup" page; hidden controls count with the
// state they have. The defaults are the controls' start-up states.
struct TControlInputs {
    int SpinEditPwr = 100;      // power-on stable time, ms
    int SpinEditIn = 500;       // chip in-time, ms
    int SpinEditOut = 500;      // chip off-time, ms
    int ComBoxSpdCLK = 0;       // item index of the clock choice
    bool CheckBoxAut = false;   // auto chip detect
    int RadioGpVolt = 0;        // 0: 3.3V, any other: 5.0V
    bool ChkBoxMute = false;
    bool ChkBoxEnEep = false;
    bool ChkPCFxProt = true;
    bool ChkBoxFlshDrv = true;
    bool SNOrderChk = false;
    bool ChkBoxShutPow = true;
    bool ChkBoxStrChip = false;
    bool CheckBoxBLK = false;
    bool ChkBoxErsRST = false;
    bool ChkBoxErsMD = false;
    bool CheckBoxCtrl = false;
    int SpinEditNum = 0;
    int SpinEditSNL = 4;
    int SpinEditGain = 1;
    bool CheckBoxSN = false;
    bool ChkBoxSNEE = false;
    bool ChkBoCuSN = false;
    bool ChkBoxStrSN = false;
    std::string SNEdit = "0x00000000";
    std::string AddrEdit = "0x0000FFF0";
    std::string EditSNHW = "0x00000000";
    int SpinEditSync = 200;
    bool ChkBoxVfyO = false;
    int SpinEditMKV = 12;
    bool ChkBoxPSDN = false;
    bool ChkBoxSNDP = false;    // S/N decimal display (project flags only)
    bool ChkBoxPCSN = false;    // on-line S/N (project flags only)
};

// Copies the control states into Ctrl and Sn, runs the family option set-up and logs the
// result. A text field without a valid number throws tebrin::EConvertError; the settings of
// the steps before it are already written then.
void CollectControlSettings(const TControlInputs &in);

// ProjectFlags as a project save stores them: the two S/N display boxes and the part's flags.
void CollectProjectFlags(const TControlInputs &in);

// An identified programmer that is not running an operation.
bool ChannelIdle(int ch);

// Download of the whole job on one channel: configuration block first, with a wire key drawn
// from the program's generator; the reply chain carries it on.
void StartDownload(int ch);

// One Download to every channel of the mask (bit c: channel c), in channel order: their
// configuration blocks share one S/N set-up counted over exactly these channels.
void StartDownloads(uint8_t channels);

// First step of Auto on one channel (AutoSeq already set): PCF parts program first, LPC55xxx
// parts erase first, every other part checks blank first.
void StartAuto(int ch);
