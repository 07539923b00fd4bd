/*
 * Drives one serial port through a reader thread and a writer thread. OpenCommPort opens and
 * configures the port, builds both threads on the shared descriptor and CloseEvent, and starts
 * them only once both exist. CloseCommPort stops them before closing anything they use. SendBlock
 * copies outgoing data into the writer's queue. The threads post TCommMsgEvent events back, and
 * event() routes these to CommWndProc, which calls the OnXxx handlers on this object's thread.
 * Handle 0 means closed. Each open carries a new OpenTag so that hangup reports from an earlier
 * open are ignored.
 */
#include "serial/comm.h"

#include <cstring>
#include <new>

#include "base/format.h"
#include "base/handler_guard.h"
#include "serial/comm_threads.h"

using namespace tebrin::port;

namespace {

// The size passed to SetupSerialPort for both the input and the output queue.
constexpr uint32_t QueueSize = 4096;
// Milliseconds each stop routine waits for its thread before releasing it.
constexpr int ThreadWaitMs = 10000;

// Any value not listed, whatever it is, maps to DTR_CONTROL_DISABLE.
uint8_t DtrCode(TDtrControl v)
{
    switch (v) {
    case TDtrControl::DtrEnable: return DTR_CONTROL_ENABLE;
    case TDtrControl::DtrHandshake: return DTR_CONTROL_HANDSHAKE;
    default: return DTR_CONTROL_DISABLE;
    }
}

// Any value not listed maps to RTS_CONTROL_DISABLE.
uint8_t RtsCode(TRtsControl v)
{
    switch (v) {
    case TRtsControl::RtsEnable: return RTS_CONTROL_ENABLE;
    case TRtsControl::RtsHandshake: return RTS_CONTROL_HANDSHAKE;
    case TRtsControl::RtsTransmissionAvailable: return RTS_CONTROL_TOGGLE;
    default: return RTS_CONTROL_DISABLE;
    }
}

} // namespace

// Timeouts lives on the heap and is never replaced, so the reference handed to each read thread
// stays valid as long as the component does.
TComm::TComm(QObject *parent) : QObject(parent), Timeouts(std::make_unique<TSharedTimeouts>()) {}

// An open port is closed first, so no thread outlives the component. Reports still queued for it
// are dropped with it.
TComm::~TComm() { CloseCommPort(); }

// Each failure undoes every earlier step and leaves Handle at 0, so a later OpenCommPort can try
// again.
void TComm::OpenCommPort()
{
    if (Handle != 0)
        throw ECommsError("This serial port already opened");

    const int fd = OpenSerialPort(FCommName);
    // The system's reason follows the name, as on every other line that a port could not be opened.
    if (fd < 0)
        throw ECommsError(Format("Error opening serial port:%s (%s)", FCommName, std::strerror(errno)));
    if (!IsCommHandle(fd)) {
        CloseSerialPort(fd);
        throw ECommsError("File handle is not a comm handle ");
    }
    if (!SetupSerialPort(fd, FCommName, QueueSize, QueueSize)) {
        CloseSerialPort(fd);
        throw ECommsError("Cannot setup comm buffer");
    }
    // Handle must be set here because ApplyCommState reads the descriptor from it.
    Handle = fd;

    // Pending input and output left from before are discarded, so the send queue starts out empty.
    PurgeSerialPort(fd, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    SendQueueEmpty = 1;
    ApplyCommTimeouts();
    ApplyCommState();

    if (!CloseEvent.Create()) {
        CloseSerialPort(fd);
        Handle = 0;
        throw ECommsError("Unable to create event");
    }

    // Both threads are only created here. They start at the end, after both exist and carry the
    // new OpenTag.
    try {
        ReadThread = std::make_unique<TReadThread>(fd, CloseEvent, this, *Timeouts);
        ReadThread->Create();
    } catch (...) {
        ReadThread.reset();
        CloseEvent.Close();
        CloseSerialPort(fd);
        Handle = 0;
        throw ECommsError("Unable to create read thread");
    }

    try {
        WriteThread = std::make_unique<TWriteThread>(fd, CloseEvent, this, SendQueueEmpty);
        // A queue that cannot be created is turned into an exception, so the cleanup just below
        // runs.
        if (!WriteThread->Queue().Create())
            throw std::bad_alloc();
        WriteThread->Create();
    } catch (...) {
        WriteThread.reset();
        StopReadThread();
        CloseEvent.Close();
        CloseSerialPort(fd);
        Handle = 0;
        throw ECommsError("Unable to create write thread");
    }

    // OpenTag rises with every open. Clearing HangupReported allows one hangup report per open.
    ++OpenTag;
    HangupReported = false;
    ReadThread->SetHangupTag(OpenTag);
    WriteThread->SetHangupTag(OpenTag);
    ReadThread->Start();
    WriteThread->Start();
}

void TComm::CloseCommPort()
{
    if (Handle == 0)
        return;
    // The threads are stopped before the event and descriptor they hold are closed.
    StopReadThread();
    StopWriteThread();
    CloseEvent.Close();
    CloseSerialPort(static_cast<int>(Handle));
    Handle = 0;
}

void TComm::StopReadThread()
{
    if (!ReadThread)
        return;
    // Both threads were given CloseEvent, so setting it signals the writer too. Aborting pending
    // reads unblocks the reader, and the wait is bounded by ThreadWaitMs.
    CloseEvent.Set();
    PurgeSerialPort(static_cast<int>(Handle), PURGE_RXABORT | PURGE_RXCLEAR);
    ReadThread->WaitFor(ThreadWaitMs);
    ReadThread.reset();
}

void TComm::StopWriteThread()
{
    if (!WriteThread)
        return;
    CloseEvent.Set();
    PurgeSerialPort(static_cast<int>(Handle), PURGE_TXABORT | PURGE_TXCLEAR);
    // After the purge nothing remains to send, so the flag is reset for anyone still polling it.
    SendQueueEmpty = 1;
    WriteThread->WaitFor(ThreadWaitMs);
    WriteThread.reset();
}

bool TComm::SendBlock(const void *data, uint16_t length)
{
    if (!WriteThread || length == 0)
        return false;
    // The copy has one extra zeroed byte after the data and passes to the queue. A closed port (no
    // writer) or a length of 0 returns false with nothing queued.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size_t(length) + 1]());
    if (!copy)
        return false;
    std::memcpy(copy.get(), data, length);
    // The queue clears SendQueueEmpty together with the hand-over; a refused block leaves it as
    // it was.
    return WriteThread->Queue().Post(std::move(copy), length, SendQueueEmpty);
}

void TComm::ApplyCommState()
{
    const int fd = static_cast<int>(Handle);
    // The port's current state is read first, so fields not set below keep their existing values.
    TPortDcb dcb;
    GetSerialState(fd, dcb);
    dcb.BaudRate = FBaudRate;
    dcb.fBinary = true;
    dcb.fParity = FParityCheck;
    dcb.fOutxCtsFlow = FOutxCtsFlow;
    dcb.fOutxDsrFlow = FOutxDsrFlow;
    dcb.fDtrControl = DtrCode(FDtrControl);
    dcb.fDsrSensitivity = FDsrSensitivity;
    dcb.fTXContinueOnXoff = FTxContinueOnXoff;
    dcb.fOutX = FOutxXonXoffFlow;
    dcb.fInX = FInxXonXoffFlow;
    dcb.fErrorChar = FReplaceWhenParityError;
    dcb.fNull = FIgnoreNullChar;
    dcb.fRtsControl = RtsCode(FRtsControl);
    dcb.XonLim = FXonLimit;
    dcb.XoffLim = FXoffLimit;
    // The enum is offset by 5 to give the data bit count: value 3 gives 8 bits.
    dcb.ByteSize = static_cast<uint8_t>(static_cast<int>(FByteSize) + 5);
    dcb.Parity = static_cast<uint8_t>(FParity);
    dcb.StopBits = static_cast<uint8_t>(FStopBits);
    dcb.XonChar = FXonChar;
    dcb.XoffChar = FXoffChar;
    dcb.ErrorChar = FReplacedChar;
    SetSerialState(fd, dcb);
}

void TComm::ApplyCommTimeouts()
{
    // The values only go into the shared object the read thread holds. The write thread was never
    // given it, and nothing here calls the port.
    Timeouts->ReadIntervalTimeout = FReadIntervalTimeout;
    Timeouts->ReadTotalTimeoutMultiplier = FReadTotalTimeoutMultiplier;
    Timeouts->ReadTotalTimeoutConstant = FReadTotalTimeoutConstant;
    Timeouts->WriteTotalTimeoutMultiplier = FWriteTotalTimeoutMultiplier;
    Timeouts->WriteTotalTimeoutConstant = FWriteTotalTimeoutConstant;
}

bool TComm::event(QEvent *e)
{
    // Only TCommMsgEvent is handled here. Every other event goes to QObject.
    if (e->type() != TCommMsgEvent::EventType())
        return QObject::event(e);
    CommWndProc(*static_cast<TCommMsgEvent *>(e));
    return true;
}

// Handlers are called through a copy, so one may rebind or clear its own event safely. They run
// guarded: an error one raises ends it and is reported without unwinding through Qt.
void TComm::CommWndProc(TCommMsgEvent &msg)
{
    switch (msg.Msg) {
    case CommMsgRxData: {
        // The block is moved out of the event so it is freed when this case ends, even if there is
        // no handler or the handler fails.
        const std::unique_ptr<uint8_t[]> block = std::move(msg.Block);
        if (auto handler = OnReceiveData)
            tebrin::CallGuarded([&] { handler(this, block.get(), static_cast<uint16_t>(msg.WParam)); });
        break; // the block is released here, handler or not
    }
    case CommMsgRxError:
        if (auto handler = OnReceiveError)
            tebrin::CallGuarded([&] { handler(this, static_cast<uint32_t>(msg.LParam)); });
        break;
    case CommMsgHangup:
        // A report posted by hand (tag 0) counts for the open in force.
        if (Handle == 0 || HangupReported || (msg.LParam != 0 && msg.LParam != OpenTag))
            break;
        // The flag is set before the handler runs, so any later report is dropped until the next
        // open.
        HangupReported = true;
        if (auto handler = OnRequestHangup)
            tebrin::CallGuarded([&] { handler(this); });
        break;
    case CommMsgModemState:
        if (auto handler = OnModemStateChange)
            tebrin::CallGuarded([&] { handler(this, static_cast<uint32_t>(msg.LParam)); });
        break;
    case CommMsgTxEmpty:
        if (auto handler = OnSendDataEmpty)
            tebrin::CallGuarded([&] { handler(this); });
        break;
    default:
        break;
    }
}

// A setter ignores an unchanged value. On an open port it re-applies its whole group, so
// SetBaudRate rewrites the full state. A closed port takes the value at the next open.
#define TCOMM_SETTER(Name, Field, Type, Apply)                                                     \
    void TComm::Set##Name(Type v)                                                                  \
    {                                                                                              \
        if (Field == v)                                                                            \
            return;                                                                                \
        Field = v;                                                                                 \
        if (Handle != 0)                                                                           \
            Apply();                                                                               \
    }

TCOMM_SETTER(BaudRate, FBaudRate, uint32_t, ApplyCommState)
TCOMM_SETTER(ParityCheck, FParityCheck, bool, ApplyCommState)
TCOMM_SETTER(Outx_CtsFlow, FOutxCtsFlow, bool, ApplyCommState)
TCOMM_SETTER(Outx_DsrFlow, FOutxDsrFlow, bool, ApplyCommState)
TCOMM_SETTER(DtrControl, FDtrControl, TDtrControl, ApplyCommState)
TCOMM_SETTER(DsrSensitivity, FDsrSensitivity, bool, ApplyCommState)
TCOMM_SETTER(TxContinueOnXoff, FTxContinueOnXoff, bool, ApplyCommState)
TCOMM_SETTER(Outx_XonXoffFlow, FOutxXonXoffFlow, bool, ApplyCommState)
TCOMM_SETTER(Inx_XonXoffFlow, FInxXonXoffFlow, bool, ApplyCommState)
TCOMM_SETTER(ReplaceWhenParityError, FReplaceWhenParityError, bool, ApplyCommState)
TCOMM_SETTER(IgnoreNullChar, FIgnoreNullChar, bool, ApplyCommState)
TCOMM_SETTER(RtsControl, FRtsControl, TRtsControl, ApplyCommState)
TCOMM_SETTER(XonLimit, FXonLimit, uint16_t, ApplyCommState)
TCOMM_SETTER(XoffLimit, FXoffLimit, uint16_t, ApplyCommState)
TCOMM_SETTER(ByteSize, FByteSize, TByteSize, ApplyCommState)
TCOMM_SETTER(StopBits, FStopBits, TStopBits, ApplyCommState)
TCOMM_SETTER(XonChar, FXonChar, uint8_t, ApplyCommState)
TCOMM_SETTER(XoffChar, FXoffChar, uint8_t, ApplyCommState)
TCOMM_SETTER(ReplacedChar, FReplacedChar, uint8_t, ApplyCommState)
TCOMM_SETTER(ReadIntervalTimeout, FReadIntervalTimeout, uint32_t, ApplyCommTimeouts)
TCOMM_SETTER(ReadTotalTimeoutMultiplier, FReadTotalTimeoutMultiplier, uint32_t, ApplyCommTimeouts)
TCOMM_SETTER(ReadTotalTimeoutConstant, FReadTotalTimeoutConstant, uint32_t, ApplyCommTimeouts)
TCOMM_SETTER(WriteTotalTimeoutMultiplier, FWriteTotalTimeoutMultiplier, uint32_t, ApplyCommTimeouts)
TCOMM_SETTER(WriteTotalTimeoutConstant, FWriteTotalTimeoutConstant, uint32_t, ApplyCommTimeouts)

#undef TCOMM_SETTER
