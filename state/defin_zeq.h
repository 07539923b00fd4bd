// Shared program state of the operator program: the memory images, the current chip, the
// operation options, the serial-number set-up, the checksums, the four programmer channels and
// the application counters. Static storage, read and written on the main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TComm;

namespace tebrin {

constexpr int ChannelCount = 4;
constexpr uint32_t FlashImageSize = 4194304;   // 4 MB, indexed by chip address masked to 22 bits
constexpr uint32_t FlashAddrMask = 0x3FFFFF;
// The catalogue's largest EEPROM (FS32K148, size code 0x8200) is 512 KB; a smaller image would
// be read and written past its end by EEPROM transfers, checksums, views and saves.
constexpr uint32_t EepImageSize = 524288;
constexpr uint32_t ChipRecordSize = 4096;
constexpr uint32_t ChannelBufSize = 12288;
// ProtocolByte once a part has been chosen: byte 3 of every command packet, also of the
// firmware upgrader's identify request, and byte 7 of a saved project.
constexpr uint8_t ProtocolByteChosen = 0x16;

} // namespace tebrin

// The chosen part.
struct TCurrentChip {
    uint8_t ProtocolByte = 0;
    uint8_t ChipFamily = 0;
    uint8_t ChipType = 0;
    uint16_t FlashSizeKBFull = 0;
    uint16_t FlashSizeKB = 0;
    uint16_t PageSize = 0;
    uint16_t PageCount = 0;
    uint16_t EepSize = 0;
    uint32_t EepDataLen = 0;
    uint32_t FlashStart = 0;
    uint32_t FlashEnd = 0;
    uint32_t FlashBase = 0;
    uint32_t EepStart = 0;
    uint32_t EepEnd = 0;
    uint32_t CrpWord = 0;
    std::string ChipName;
    uint8_t NvParamA = 0;
    uint8_t NvOptOffset = 0;
    uint8_t NvParamC = 0;
    uint8_t SpareOpt1 = 0;
    uint8_t SpareOpt2 = 0;
    uint8_t Lpc55DriverFlag = 0;
    uint8_t Lpc80Flag = 0;
    uint8_t ChipSelected = 0;
    uint8_t FprotOption = 0;
};

// Operation options, copied from the main window before each operation.
struct TControlSettings {
    uint8_t OptFlags1 = 0;
    uint8_t OptFlags2 = 0;
    uint8_t OptFlags3 = 0;
    uint8_t OptFlags4 = 0;
    uint8_t OptFlags5 = 0;
    uint8_t FamilyMode = 0;
    uint8_t FdivValue = 0;
    uint8_t AutoDetect = 0;
    uint8_t InTime = 0;
    uint8_t OffTime = 0;
    uint8_t PowerStable = 0;
    uint8_t ClockCode = 0;
    uint16_t SyncTime = 0;
    uint8_t EepEnabled = 0;
    uint8_t PcfProtect = 0;
    uint8_t ProjectFlags = 0;
    uint8_t ScanMode = 0;
    int32_t CountControl = 0;
    int32_t MaxCount = 0;
    uint32_t ReadAddr = 0;
    uint16_t ReadLen = 0;
    int32_t BinOffset = 0;
};

// Serial-number set-up.
struct TSnSettings {
    uint8_t SnFlags = 0;
    uint8_t SnLength = 0;
    uint16_t SnGain = 0;
    int32_t SnValue = 0;
    uint32_t SnAddress = 0;
    int32_t SnHighWord = 0;
};

struct TChecksums {
    uint16_t ChipAccSum = 0;
    uint16_t ChipCrcSum = 0;
    uint16_t EepCrcSum = 0;
    uint16_t EepAccSum = 0;
    uint16_t ActualCrcSum = 0;
    uint16_t ActualAccSum = 0;
    uint16_t ImageCrc = 0;
    int32_t ImageSum = 0;
    int32_t ChipAcc32 = 0;
    int32_t ObjAcc32 = 0;
    int32_t EepAcc32 = 0;
    int32_t ObjStart = 0;
    uint32_t ObjEnd = 0;
    uint8_t EepInFile = 0;
};

// The fuzz build puts a gap before, between and after a channel's buffers, which the fuzz
// targets poison: AddressSanitizer then reports a run from one buffer into the next, which in
// the plain layout would land in a neighbour it cannot tell from the buffer itself.
#ifdef TEBRIN_CHANNEL_GAPS
#define TEBRIN_CHANNEL_GAP(name) alignas(8) uint8_t name[64];
#else
#define TEBRIN_CHANNEL_GAP(name)
#endif

// The running operation of a channel and its step (OpState): the starters set it, the reply
// dispatch moves it on, FinishOperation leaves osFinished.
enum TOpState : uint8_t {
    osConfigBlock = 0,
    osMainDownload = 5,
    osEepDownload = 10,
    osBlankCheck = 19,
    osErase = 21,
    osProgram = 22,
    osVerify = 26,
    osProtect = 29,
    osReadMain = 32,
    osReadId = 35,
    osReadInfo = 37,
    osEepWrite = 51,
    osReadEep = 53,
    osEepVerify = 58,
    osReadAddr = 63,
    osFinished = 80,
    osBarcodeWrite = 85,
    osIdle = 240,
    osOffLine = 255,
};

// One programmer channel (0..3; the log calls them C1..C4).
struct TChannelState {
    uint8_t Connected = 0;
    uint8_t Busy = 0;
    TOpState OpState = osConfigBlock;
    int16_t TimeoutTicks = 0;
    uint16_t BlockIndex = 0;
    uint16_t BlockCount = 0;
    uint8_t GaugeRunning = 0;
    uint8_t AutoSeq = 0;
    // The channel's last operation was a download that finished: the programmer restarts and
    // drops off USB, and losing its port then costs nothing.
    uint8_t DownloadFinished = 0;
    // The running EEPROM write follows a program step of a single Prog: its end is the end of a
    // programmed chip, which carries its programmer's serial number.
    uint8_t EepAfterProg = 0;
    int32_t ChannelOkCount = 0;
    int32_t ChannelNgCount = 0;
    TComm *ChannelComms = nullptr;
    uint16_t RxCount = 0;
    TEBRIN_CHANNEL_GAP(GapBeforePacket)
    uint8_t PacketBuf[tebrin::ChannelBufSize] = {};
    TEBRIN_CHANNEL_GAP(GapBeforeTxFrame)
    uint8_t TxFrameBuf[tebrin::ChannelBufSize] = {};
    TEBRIN_CHANNEL_GAP(GapBeforeRxFrame)
    uint8_t RxFrameBuf[tebrin::ChannelBufSize] = {};
    TEBRIN_CHANNEL_GAP(GapBeforeRx)
    uint8_t RxBuffer[tebrin::ChannelBufSize] = {};
    TEBRIN_CHANNEL_GAP(GapAfterRx)
};

// What the programmers' serial-number set-ups allow them to write, and what good chips took
// (see protocol/serial_ledger.h).
struct TSnRun {
    uint32_t Id = 0;      // the configuration block it comes from
    uint32_t First = 0;   // its first number
    uint32_t Step = 0;
    uint32_t Lo = 0;      // good chips it made: at least Lo, at most Hi (a search blurs it)
    uint32_t Hi = 0;
    uint32_t Base = 0;    // counts below it took numbers the operator has typed again since
    uint32_t TypedHi = 0; // counts below it were made before the operator typed (while not yet read)
    uint32_t Owner = 0;   // the programmer it was sent to: its other blocks are that one's alternatives
};
struct TSnLedger {
    std::vector<TSnRun> Held[tebrin::ChannelCount];   // blocks the channel's programmer may hold
    TSnRun Pending[tebrin::ChannelCount];             // sent and not answered yet (Id 0: none)
    bool PendingNumbers[tebrin::ChannelCount] = {};   // that block carries serial numbers
    std::vector<TSnRun> Spent;                        // numbers taken under blocks no longer held
    bool InFlight[tebrin::ChannelCount] = {};         // a chip run started through the check
    bool Known[tebrin::ChannelCount] = {};            // a block was sent to the channel's programmer
    bool Unfollowed[tebrin::ChannelCount] = {};       // it may hold a block the record let go of
    uint32_t Owner[tebrin::ChannelCount] = {};        // the programmer on the channel (0: not named yet)
    uint32_t NextOwner = 1;
    bool HasGuessBase = false;                        // S/N Initial when a programmer with no
    uint32_t GuessBase = 0;                           // block sent in this run first made a chip
    uint32_t NextId = 1;
    uint16_t RowStep = 0;                             // step of the last acknowledged block
    bool TypedPending = false;                        // the operator typed S/N Initial, not read yet
    uint32_t TypedValue = 0;                          // the number typed last
};

// --- the shared objects ---
extern uint8_t FlashImage[tebrin::FlashImageSize];
extern uint8_t EepImage[tebrin::EepImageSize];
extern uint8_t ChipRecord[tebrin::ChipRecordSize];
extern uint8_t FsecConfig[16];
extern char Md5Text[64];

extern TCurrentChip CurChip;
extern TControlSettings Ctrl;
extern TSnSettings Sn;
extern TChecksums Sums;
extern TChannelState Channels[tebrin::ChannelCount];
extern TSnLedger SnLedger;

// The channels one Download goes to (bit c: channel c; 0 outside a Download). Their blocks
// number along exactly these channels: the k-th of them starts at SnValue + k x SnGain and all
// step by SnGain x (their count), whether or not a search identified them. Outside a Download
// (the project file's block) the identified channels are counted.
extern uint8_t DownloadChannels;

// Application counters and flags.
extern int32_t TotalOk;
extern int32_t TotalNg;
extern int32_t TotalsLogged;
extern uint8_t TimeoutFlag;
extern uint8_t FileLoaded;
extern uint8_t DevicesFound;
extern uint8_t DownloadsDone;
// A channel's port was lost before its download finished: that programmer did not get the job,
// whatever DownloadsDone and DevicesFound say.
extern uint8_t PortLostBeforeDownload;
extern uint8_t CommandLineMode;
extern uint8_t UnattendedOff;
extern uint8_t BlankFill00;      // blank-fill choice of the fill dialogs (start-up default 0)
extern int32_t OnlineCounter;    // on-line count shown in the last status panel
extern std::string ProgramDir;   // program folder, with its trailing '/'
extern std::string LoadedFileName;
extern std::string ProjectPath;

// Puts every shared variable back to its load-time value (all zero, strings empty), and every
// module's own state that lasts from call to call (the random source, the chip choice in
// progress, the reply in hand, the receive path's cut, the project file's) back to its start, as
// at program load. Tests call it to start from a known state.
void ResetSharedState();

// How a module's own lasting state joins ResetSharedState: one object of this type at namespace
// scope in the module's file, given the function that brings the state back to its start.
struct TStateReset {
    explicit TStateReset(void (*reset)());
};
