// Placeholder body of TComm until the port layer exists: every open fails as a missing port.
#include "serial/comm.h"

#include "protocol/format.h"

TComm::TComm(QObject *parent) : QObject(parent) {}
TComm::~TComm() = default;

void TComm::OpenCommPort()
{
    if (Handle != 0)
        throw ECommsError("This serial port already opened");
    throw ECommsError(Format("Error opening serial port:%s", FCommName));
}

void TComm::CloseCommPort() { Handle = 0; }
bool TComm::SendBlock(const void *, uint16_t) { return false; }

void TComm::SetBaudRate(uint32_t v) { FBaudRate = v; }
void TComm::SetParityCheck(bool v) { FParityCheck = v; }
void TComm::SetOutx_CtsFlow(bool v) { FOutxCtsFlow = v; }
void TComm::SetOutx_DsrFlow(bool v) { FOutxDsrFlow = v; }
void TComm::SetDtrControl(TDtrControl v) { FDtrControl = v; }
void TComm::SetDsrSensitivity(bool v) { FDsrSensitivity = v; }
void TComm::SetTxContinueOnXoff(bool v) { FTxContinueOnXoff = v; }
void TComm::SetOutx_XonXoffFlow(bool v) { FOutxXonXoffFlow = v; }
void TComm::SetInx_XonXoffFlow(bool v) { FInxXonXoffFlow = v; }
void TComm::SetReplaceWhenParityError(bool v) { FReplaceWhenParityError = v; }
void TComm::SetIgnoreNullChar(bool v) { FIgnoreNullChar = v; }
void TComm::SetRtsControl(TRtsControl v) { FRtsControl = v; }
void TComm::SetXonLimit(uint16_t v) { FXonLimit = v; }
void TComm::SetXoffLimit(uint16_t v) { FXoffLimit = v; }
void TComm::SetByteSize(TByteSize v) { FByteSize = v; }
void TComm::SetStopBits(TStopBits v) { FStopBits = v; }
void TComm::SetXonChar(uint8_t v) { FXonChar = v; }
void TComm::SetXoffChar(uint8_t v) { FXoffChar = v; }
void TComm::SetReplacedChar(uint8_t v) { FReplacedChar = v; }
void TComm::SetReadIntervalTimeout(uint32_t v) { FReadIntervalTimeout = v; }
void TComm::SetReadTotalTimeoutMultiplier(uint32_t v) { FReadTotalTimeoutMultiplier = v; }
void TComm::SetReadTotalTimeoutConstant(uint32_t v) { FReadTotalTimeoutConstant = v; }
void TComm::SetWriteTotalTimeoutMultiplier(uint32_t v) { FWriteTotalTimeoutMultiplier = v; }
void TComm::SetWriteTotalTimeoutConstant(uint32_t v) { FWriteTotalTimeoutConstant = v; }
