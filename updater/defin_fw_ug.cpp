/*
 * Defines the upgrader's shared state declared in defin_fw_ug.h, every value starting at zero or
 * empty. ResetFwUgState puts each one back to that start, clearing the three buffers byte by byte,
 * so a later window begins as the first did.
 */
#include "updater/defin_fw_ug.h"

#include <cstring>

uint16_t ExpCheckSum1 = 0;
uint16_t ExpCheckSum2 = 0;
uint16_t FwStartAddr = 0;
uint16_t FwEndAddr = 0;
uint8_t RxPollCount = 0;
uint8_t CurOp = 0;
uint16_t CurAddr = 0;
uint16_t FwBlockCount = 0;
tebrin::d2xx::FT_HANDLE FtHandle = 0;
uint8_t DevMatched = 0;
std::string DevSerial;
std::string DevName;
uint8_t FwPacketBuf[tebrin::fw::FwPacketBufSize];
uint16_t FwPacketLen = 0;
uint8_t FwTxFrameBuf[tebrin::fw::FwTxFrameBufSize];
uint8_t FwRxBuf[tebrin::fw::FwRxBufSize];

void ResetFwUgState()
{
    ExpCheckSum1 = ExpCheckSum2 = 0;
    FwStartAddr = FwEndAddr = 0;
    RxPollCount = 0;
    CurOp = 0;
    CurAddr = 0;
    FwBlockCount = 0;
    // Only the variable is zeroed here; no device is closed.
    FtHandle = 0;
    DevMatched = 0;
    DevSerial.clear();
    DevName.clear();
    std::memset(FwPacketBuf, 0, sizeof FwPacketBuf);
    FwPacketLen = 0;
    std::memset(FwTxFrameBuf, 0, sizeof FwTxFrameBuf);
    std::memset(FwRxBuf, 0, sizeof FwRxBuf);
}
