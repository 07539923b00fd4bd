/*
 * Defines the shared state objects declared in the header, and the reset that returns them and
 * every registered module's own state to their load-time start.
 */
#include "state/defin_zeq.h"

#include <cstring>
#include <vector>

namespace {

// The modules' resets, as their files' objects register them at start-up.
std::vector<void (*)()> &ModuleResets()
{
    // A function-local static already exists when any other file's TStateReset object registers
    // during static initialisation, whatever order the files' objects are built in.
    static std::vector<void (*)()> resets;
    return resets;
}

} // namespace

TStateReset::TStateReset(void (*reset)())
{
    ModuleResets().push_back(reset);
}

// Namespace-scope objects start zeroed at load, and ResetSharedState clears these arrays again
// with memset.
uint8_t FlashImage[tebrin::FlashImageSize];
uint8_t EepImage[tebrin::EepImageSize];
uint8_t ChipRecord[tebrin::ChipRecordSize];
uint8_t FsecConfig[16];
char Md5Text[64];

TCurrentChip CurChip;
TControlSettings Ctrl;
TSnSettings Sn;
TChecksums Sums;
TChannelState Channels[tebrin::ChannelCount];
TSnLedger SnLedger;
uint8_t DownloadChannels = 0;

int32_t TotalOk;
int32_t TotalNg;
int32_t TotalsLogged;
uint8_t TimeoutFlag;
uint8_t FileLoaded;
uint8_t DevicesFound;
uint8_t DownloadsDone;
uint8_t PortLostBeforeDownload;
uint8_t CommandLineMode;
uint8_t UnattendedOff;
uint8_t BlankFill00;
int32_t OnlineCounter;
std::string ProgramDir;
std::string LoadedFileName;
std::string ProjectPath;

void ResetSharedState()
{
    std::memset(FlashImage, 0, sizeof FlashImage);
    std::memset(EepImage, 0, sizeof EepImage);
    std::memset(ChipRecord, 0, sizeof ChipRecord);
    std::memset(FsecConfig, 0, sizeof FsecConfig);
    std::memset(Md5Text, 0, sizeof Md5Text);
    CurChip = TCurrentChip{};
    Ctrl = TControlSettings{};
    Sn = TSnSettings{};
    SnLedger = TSnLedger{};
    DownloadChannels = 0;
    Sums = TChecksums{};
    for (auto &ch : Channels)
        ch = TChannelState{};
    TotalOk = TotalNg = TotalsLogged = 0;
    TimeoutFlag = FileLoaded = DevicesFound = DownloadsDone = PortLostBeforeDownload = 0;
    CommandLineMode = UnattendedOff = BlankFill00 = 0;
    OnlineCounter = 0;
    ProgramDir.clear();
    LoadedFileName.clear();
    ProjectPath.clear();
    // Module resets run after the shared variables are cleared, in the order they registered; a
    // function registered twice runs twice.
    for (void (*reset)() : ModuleResets())
        reset();
}
