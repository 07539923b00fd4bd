// State of the firmware upgrader that more than one module uses. Static, zero at start, read and
// written on the main thread only.
#pragma once

#include "platform/d2xx.h"

#include <cstdint>
#include <string>

namespace tebrin::fw {

// Requests of the upgrade protocol.
enum TFwOp : uint8_t { FwOpNone = 0, FwOpIdentify = 0x10, FwOpWrite = 0x25, FwOpVerify = 0x27 };

constexpr int FwPacketBufSize = 4001;
// The longest frame: every byte of a full packet escaped, two delimiters and four trailer bytes.
constexpr int FwTxFrameBufSize = 2 * FwPacketBufSize + 6;
constexpr int FwRxBufSize = 4001;

} // namespace tebrin::fw

extern uint16_t ExpCheckSum1;
extern uint16_t ExpCheckSum2;
extern uint16_t FwStartAddr;
extern uint16_t FwEndAddr;
extern uint8_t RxPollCount;
extern uint8_t CurOp;
extern uint16_t CurAddr;
extern uint16_t FwBlockCount;
extern tebrin::d2xx::FT_HANDLE FtHandle;
extern uint8_t DevMatched;
extern std::string DevSerial;
extern std::string DevName;
extern uint8_t FwPacketBuf[tebrin::fw::FwPacketBufSize];
// Number of bytes the last decoded reply put into FwPacketBuf; what lies beyond is stale.
extern uint16_t FwPacketLen;
extern uint8_t FwTxFrameBuf[tebrin::fw::FwTxFrameBufSize];
extern uint8_t FwRxBuf[tebrin::fw::FwRxBufSize];

// Back to the start values (tests run several windows in one process).
void ResetFwUgState();
