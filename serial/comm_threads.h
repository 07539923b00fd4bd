// The receive and transmit threads of TComm and the messages they post to the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

#include <QEvent>
#include <QObject>

#include "platform/serial_port_calls.h"

// One report of a port thread (message number and its two parameters); a 1025 carries the
// received block, owned by the event until the main thread takes it.
class TCommMsgEvent : public QEvent {
public:
    TCommMsgEvent(int msg, uintptr_t wParam, uintptr_t lParam, std::unique_ptr<uint8_t[]> block = {});
    static QEvent::Type EventType();

    int Msg;
    uintptr_t WParam;
    uintptr_t LParam;
    std::unique_ptr<uint8_t[]> Block;
};

// Posts a report to the component on the main thread; reports of one thread keep their order.
bool PostCommMessage(QObject *wnd, int msg, uintptr_t wParam, uintptr_t lParam,
                     std::unique_ptr<uint8_t[]> block = {});

// Read time-outs as the receive thread uses them; the component re-applies them while open.
struct TSharedTimeouts {
    std::atomic<uint32_t> ReadIntervalTimeout{0};
    std::atomic<uint32_t> ReadTotalTimeoutMultiplier{0};
    std::atomic<uint32_t> ReadTotalTimeoutConstant{0};
    std::atomic<uint32_t> WriteTotalTimeoutMultiplier{0};
    std::atomic<uint32_t> WriteTotalTimeoutConstant{0};
};

// Common frame of both threads: created suspended, started once, waited for with a limit.
class TCommThread {
public:
    virtual ~TCommThread();
    TCommThread(const TCommThread &) = delete;
    TCommThread &operator=(const TCommThread &) = delete;

    // Creates the thread, held until Start(); throws std::system_error when it cannot be made.
    void Create();
    void Start();
    // Waits up to ms for the body to return; true when it has.
    bool WaitFor(int ms);
    // Carried by every hang-up report (LParam) so the component can tell which open it was for.
    void SetHangupTag(uintptr_t tag) { HangupTag = tag; }

protected:
    TCommThread(int port, const tebrin::port::TEventObject &closeEvent, QObject *wnd)
        : Port(port), CloseEvent(closeEvent), Wnd(wnd)
    {
    }
    virtual void Execute() = 0;
    void PostHangup();
    // Ends the thread (without running the body if it never started) and joins it; every
    // derived destructor calls it first, while its members still exist.
    void Join();

    const int Port;
    const tebrin::port::TEventObject &CloseEvent;
    QObject *const Wnd;
    uintptr_t HangupTag = 0;

private:
    void Run();

    std::thread FThread;
    std::binary_semaphore FStartGate{0};
    bool FStarted = false;
    std::mutex FDoneLock;
    std::condition_variable FDoneCond;
    std::atomic<bool> FFinished{false};
};

class TReadThread final : public TCommThread {
public:
    TReadThread(int port, const tebrin::port::TEventObject &closeEvent, QObject *wnd,
                const TSharedTimeouts &timeouts)
        : TCommThread(port, closeEvent, wnd), Timeouts(timeouts)
    {
    }
    ~TReadThread() override { Join(); }

protected:
    void Execute() override;

private:
    enum class TStep { GoOn, Stop };
    TStep CollectBlock();
    TStep PostBlock(uint32_t n);
    TStep HandleCommEvent();

    const TSharedTimeouts &Timeouts;
    uint8_t FBuffer[2048];
    bool FLineEvents = false;
    tebrin::port::TLineCounts FCounts;
};

// The transmit thread's own queue of blocks; the hand-over fails once the thread has ended.
class TTxQueue {
public:
    bool Create() { return FWake.Create(); }
    // Queues the block and clears the empty flag in one step with the thread's emptiness check.
    bool Post(std::unique_ptr<uint8_t[]> block, uint16_t length, std::atomic<uint8_t> &sendQueueEmpty);
    // Takes the next block; when there is none, sets the empty flag and returns false.
    bool Take(std::unique_ptr<uint8_t[]> &block, uint16_t &length, std::atomic<uint8_t> &sendQueueEmpty);
    // Refuses further blocks and releases the queued ones unsent.
    void Shut();
    tebrin::port::TEventObject &Wake() { return FWake; }

private:
    struct TItem {
        std::unique_ptr<uint8_t[]> Block;
        uint16_t Length;
    };
    std::mutex FLock;
    std::deque<TItem> FItems;
    bool FShut = false;
    tebrin::port::TEventObject FWake;
};

class TWriteThread final : public TCommThread {
public:
    TWriteThread(int port, const tebrin::port::TEventObject &closeEvent, QObject *wnd,
                 std::atomic<uint8_t> &sendQueueEmpty)
        : TCommThread(port, closeEvent, wnd), SendQueueEmpty(sendQueueEmpty)
    {
    }
    ~TWriteThread() override { Join(); }
    TTxQueue &Queue() { return FQueue; }

    // A write that makes no progress for this long has failed (the line is stuck).
    static constexpr int StallLimitMs = 1000;

protected:
    void Execute() override;

private:
    bool WriteBlock(const uint8_t *block, uint16_t length);

    std::atomic<uint8_t> &SendQueueEmpty;
    TTxQueue FQueue;
};
