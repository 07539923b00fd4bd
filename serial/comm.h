// TComm: one serial port with a receive thread and a transmit thread; everything the threads
// report reaches the user as an event on the main thread, in posting order per thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <QObject>

#include "platform/serial_port_calls.h"

class TReadThread;
class TWriteThread;
class TCommMsgEvent;
struct TSharedTimeouts;

class ECommsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TDtrControl { DtrEnable, DtrDisable, DtrHandshake };
enum class TRtsControl { RtsEnable, RtsDisable, RtsHandshake, RtsTransmissionAvailable };
enum class TByteSize { _5, _6, _7, _8 };
enum class TParity { None, Odd, Even, Mark, Space };
enum class TStopBits { _1, _1_5, _2 };

class TComm;
using TReceiveDataEvent = std::function<void(TComm *Sender, const uint8_t *Buffer, uint16_t BufferLength)>;
using TReceiveErrorEvent = std::function<void(TComm *Sender, uint32_t EventMask)>;
using TModemStateChangeEvent = std::function<void(TComm *Sender, uint32_t ModemEvent)>;
using TNotifyEvent = std::function<void(TComm *Sender)>;
using TSendDataEmptyEvent = std::function<void(TComm *Sender)>;

// Message numbers of the reports posted to the main thread.
enum : int {
    CommMsgRxData = 1025,
    CommMsgRxError = 1026,
    CommMsgHangup = 1027,
    CommMsgModemState = 1028,
    CommMsgTxEmpty = 1029,
};

class TComm : public QObject {
    Q_OBJECT
public:
    explicit TComm(QObject *parent = nullptr);
    ~TComm() override;

    void OpenCommPort();
    void CloseCommPort();
    bool SendBlock(const void *data, uint16_t length);

    // Open/closed state: 0 while the port is closed.
    intptr_t CommHandle() const { return Handle; }

    // Published properties (setters re-apply the port state or time-outs while open; CommName
    // and Parity are stored only).
    const std::string &CommName() const { return FCommName; }
    void SetCommName(const std::string &v) { FCommName = v; }
    uint32_t BaudRate() const { return FBaudRate; }
    void SetBaudRate(uint32_t v);
    bool ParityCheck() const { return FParityCheck; }
    void SetParityCheck(bool v);
    bool Outx_CtsFlow() const { return FOutxCtsFlow; }
    void SetOutx_CtsFlow(bool v);
    bool Outx_DsrFlow() const { return FOutxDsrFlow; }
    void SetOutx_DsrFlow(bool v);
    TDtrControl DtrControl() const { return FDtrControl; }
    void SetDtrControl(TDtrControl v);
    bool DsrSensitivity() const { return FDsrSensitivity; }
    void SetDsrSensitivity(bool v);
    bool TxContinueOnXoff() const { return FTxContinueOnXoff; }
    void SetTxContinueOnXoff(bool v);
    bool Outx_XonXoffFlow() const { return FOutxXonXoffFlow; }
    void SetOutx_XonXoffFlow(bool v);
    bool Inx_XonXoffFlow() const { return FInxXonXoffFlow; }
    void SetInx_XonXoffFlow(bool v);
    bool ReplaceWhenParityError() const { return FReplaceWhenParityError; }
    void SetReplaceWhenParityError(bool v);
    bool IgnoreNullChar() const { return FIgnoreNullChar; }
    void SetIgnoreNullChar(bool v);
    TRtsControl RtsControl() const { return FRtsControl; }
    void SetRtsControl(TRtsControl v);
    uint16_t XonLimit() const { return FXonLimit; }
    void SetXonLimit(uint16_t v);
    uint16_t XoffLimit() const { return FXoffLimit; }
    void SetXoffLimit(uint16_t v);
    TByteSize ByteSize() const { return FByteSize; }
    void SetByteSize(TByteSize v);
    TParity Parity() const { return FParity; }
    void SetParity(TParity v) { FParity = v; }
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits v);
    uint8_t XonChar() const { return FXonChar; }
    void SetXonChar(uint8_t v);
    uint8_t XoffChar() const { return FXoffChar; }
    void SetXoffChar(uint8_t v);
    uint8_t ReplacedChar() const { return FReplacedChar; }
    void SetReplacedChar(uint8_t v);
    uint32_t ReadIntervalTimeout() const { return FReadIntervalTimeout; }
    void SetReadIntervalTimeout(uint32_t v);
    uint32_t ReadTotalTimeoutMultiplier() const { return FReadTotalTimeoutMultiplier; }
    void SetReadTotalTimeoutMultiplier(uint32_t v);
    uint32_t ReadTotalTimeoutConstant() const { return FReadTotalTimeoutConstant; }
    void SetReadTotalTimeoutConstant(uint32_t v);
    uint32_t WriteTotalTimeoutMultiplier() const { return FWriteTotalTimeoutMultiplier; }
    void SetWriteTotalTimeoutMultiplier(uint32_t v);
    uint32_t WriteTotalTimeoutConstant() const { return FWriteTotalTimeoutConstant; }
    void SetWriteTotalTimeoutConstant(uint32_t v);

    // Events, raised on the main thread.
    TReceiveDataEvent OnReceiveData;
    TReceiveErrorEvent OnReceiveError;
    TModemStateChangeEvent OnModemStateChange;
    TNotifyEvent OnRequestHangup;
    TSendDataEmptyEvent OnSendDataEmpty;

    // True while the transmit queue holds no block; written by the main and transmit threads.
    std::atomic<uint8_t> SendQueueEmpty{1};

private:
    std::string FCommName = "COM2";
    uint32_t FBaudRate = 9600;
    bool FParityCheck = false;
    bool FOutxCtsFlow = false;
    bool FOutxDsrFlow = false;
    TDtrControl FDtrControl = TDtrControl::DtrDisable;
    bool FDsrSensitivity = false;
    bool FTxContinueOnXoff = false;
    bool FOutxXonXoffFlow = false;
    bool FInxXonXoffFlow = false;
    bool FReplaceWhenParityError = false;
    bool FIgnoreNullChar = false;
    TRtsControl FRtsControl = TRtsControl::RtsDisable;
    uint16_t FXonLimit = 500;
    uint16_t FXoffLimit = 500;
    TByteSize FByteSize = TByteSize::_8;
    TParity FParity = TParity::None;
    TStopBits FStopBits = TStopBits::_2;
    uint8_t FXonChar = 17;
    uint8_t FXoffChar = 19;
    uint8_t FReplacedChar = 0;
    uint32_t FReadIntervalTimeout = 5;
    uint32_t FReadTotalTimeoutMultiplier = 0;
    uint32_t FReadTotalTimeoutConstant = 0;
    uint32_t FWriteTotalTimeoutMultiplier = 0;
    uint32_t FWriteTotalTimeoutConstant = 0;

    intptr_t Handle = 0;
    // Both threads notice a lost port; the user hears of it once per open, and not at all once
    // the port is closed (a report of an earlier open carries an older tag).
    uintptr_t OpenTag = 0;
    bool HangupReported = false;

    std::unique_ptr<TReadThread> ReadThread;
    std::unique_ptr<TWriteThread> WriteThread;
    tebrin::port::TEventObject CloseEvent;
    std::unique_ptr<TSharedTimeouts> Timeouts;

    void ApplyCommState();
    void ApplyCommTimeouts();
    void StopReadThread();
    void StopWriteThread();
    void CommWndProc(TCommMsgEvent &msg);

protected:
    // The hidden window: reports posted by the port threads are raised here as events.
    bool event(QEvent *e) override;
};
