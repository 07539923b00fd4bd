/*
 * Runs the serial port's receive and transmit threads and turns what they see into TCommMsgEvent
 * reports posted to the component's object on the main thread. Each thread is created held at a
 * start gate, released by Start, and ends once the shared close event's descriptor becomes
 * readable. The receive thread polls the port and the close event, gathers bytes into blocks under
 * the shared read time-outs, and diffs the driver's line counters to report errors and line
 * changes. The transmit thread drains its TTxQueue, writes each block whole, and keeps
 * SendQueueEmpty in step with the queue. A lost port is reported as a hang-up carrying the
 * thread's HangupTag.
 */
#include "serial/comm_threads.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <QCoreApplication>

#include <poll.h>
#include <unistd.h>

#include "serial/comm.h"

using namespace tebrin::port;
using Clock = std::chrono::steady_clock;

namespace {

// How often the receive thread looks at the driver's line counters while the line is idle.
constexpr int LinePollMs = 10;

// Uses steady_clock, so changes to the wall clock do not stretch or shorten any time-out.
int MsSince(Clock::time_point t)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

} // namespace

// ---- messages ------------------------------------------------------------------------------

TCommMsgEvent::TCommMsgEvent(int msg, uintptr_t wParam, uintptr_t lParam, std::unique_ptr<uint8_t[]> block)
    : QEvent(EventType()), Msg(msg), WParam(wParam), LParam(lParam), Block(std::move(block))
{
}

QEvent::Type TCommMsgEvent::EventType()
{
    // A function-local static is initialised once, even with several threads calling, so every
    // TCommMsgEvent carries one shared type value.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool PostCommMessage(QObject *wnd, int msg, uintptr_t wParam, uintptr_t lParam, std::unique_ptr<uint8_t[]> block)
{
    // Callers treat false as a lost port: they post a hang-up and stop.
    if (wnd == nullptr)
        return false;
    // postEvent takes ownership of the event and, with it, of the block.
    QCoreApplication::postEvent(wnd, new TCommMsgEvent(msg, wParam, lParam, std::move(block)));
    return true;
}

// ---- common thread frame -------------------------------------------------------------------

TCommThread::~TCommThread() { Join(); }

void TCommThread::Join()
{
    if (FThread.joinable()) {
        // Run is still parked at the gate; setting FFinished before releasing it makes Run skip
        // Execute, so the join below cannot wait forever.
        if (!FStarted) {
            FStarted = true;
            FFinished = true; // tells Run not to enter the body
            FStartGate.release();
        }
        FThread.join();
    }
}

void TCommThread::Create() { FThread = std::thread(&TCommThread::Run, this); }

void TCommThread::Start()
{
    // Starts once only; a second call, or a call before Create, does nothing.
    if (FStarted || !FThread.joinable())
        return;
    FStarted = true;
    FStartGate.release();
}

void TCommThread::Run()
{
    // Held here until Start, WaitFor or Join opens the gate.
    FStartGate.acquire();
    if (!FFinished.load())
        Execute();
    {
        // FFinished is set under FDoneLock so a WaitFor that has just checked the predicate cannot
        // miss the notify.
        std::lock_guard<std::mutex> lock(FDoneLock);
        FFinished = true;
    }
    FDoneCond.notify_all();
}

bool TCommThread::WaitFor(int ms)
{
    if (!FThread.joinable())
        return true;
    if (!FStarted) {
        // Never started: let it end without running its body.
        FStarted = true;
        FFinished = true;
        FStartGate.release();
        FThread.join();
        return true;
    }
    std::unique_lock<std::mutex> lock(FDoneLock);
    // False on time-out; the thread keeps running, and the destructor's Join later blocks until it
    // ends.
    return FDoneCond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FFinished.load(); });
}

void TCommThread::PostHangup() { PostCommMessage(Wnd, CommMsgHangup, 0, HangupTag); }

// ---- receive thread ------------------------------------------------------------------------

void TReadThread::Execute()
{
    // Line events come from the driver's counters; a driver that keeps none (a pseudo-terminal)
    // simply gives no line events.
    const int err = GetLineCounts(Port, FCounts);
    // The port is already closed: leave quietly, with no hang-up and no purge.
    if (err == EBADF)
        return;
    if (err == EIO) {
        PostHangup();
    } else {
        // Any other error leaves FLineEvents false, so poll below waits with no time-out and only
        // the close event or port activity wakes it.
        FLineEvents = err == 0;
        for (;;) {
            pollfd p[2] = {{CloseEvent.Fd(), POLLIN, 0}, {Port, POLLIN, 0}};
            // With counters, poll wakes at least every 10 ms, so line changes are seen within
            // about that time even on an idle line.
            const int r = ::poll(p, 2, FLineEvents ? LinePollMs : -1);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                PostHangup();
                break;
            }
            // A pending close wins over pending data.
            if (p[0].revents != 0)
                break;
            // Counters are compared on every wake, time-outs included, before any data is read.
            if (FLineEvents && HandleCommEvent() == TStep::Stop)
                break;
            // The descriptor is already closed; leave without a hang-up.
            if (p[1].revents & POLLNVAL)
                break;
            // POLLIN is handled before POLLHUP/POLLERR, so bytes that arrived before a hang-up
            // still reach the user.
            if (p[1].revents & POLLIN) {
                if (CollectBlock() == TStep::Stop)
                    break;
            } else if (p[1].revents & (POLLHUP | POLLERR)) {
                PostHangup();
                break;
            }
        }
    }
    PurgeSerialPort(Port, PURGE_RXABORT | PURGE_RXCLEAR);
}

// One read: from the first byte until the line has been quiet for the read interval, or until
// 2048 bytes are in, or the total time-out (counted from the first byte) has passed.
TReadThread::TStep TReadThread::CollectBlock()
{
    // Loaded once per block, so a time-out re-applied mid-block takes effect from the next block.
    const uint32_t interval = Timeouts.ReadIntervalTimeout.load();
    // The multiplier counts the 2048-byte buffer, not the bytes received: multiplier 1 and
    // constant 100 give 2148 ms from the first byte; 0 means no total limit.
    const uint64_t total = uint64_t(Timeouts.ReadTotalTimeoutMultiplier.load()) * sizeof FBuffer +
                           Timeouts.ReadTotalTimeoutConstant.load();
    const bool returnAtOnce = interval == UINT32_MAX;
    Clock::time_point first{};

    uint32_t n = 0;
    bool lost = false;
    bool silent = false;
    for (;;) {
        const ssize_t got = ::read(Port, FBuffer + n, sizeof FBuffer - n);
        if (got > 0) {
            // The total time-out counts from the first byte, not from the wake-up.
            if (n == 0)
                first = Clock::now();
            n += static_cast<uint32_t>(got);
            if (n == sizeof FBuffer || returnAtOnce)
                break;
        } else if (got == 0) {
            lost = true; // end of file on a tty: the other side hung up
            break;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN) {
            lost = true;
            // EBADF means the port was closed under the thread: stop without a hang-up.
            silent = errno == EBADF;
            break;
        } else if (n == 0) {
            return TStep::GoOn; // woken without data
        }

        // Interval 0 means waiting without limit for the next byte unless the total limit applies;
        // e.g. interval 5 with 2 ms of total left gives a 2 ms wait.
        int wait = interval != 0 ? static_cast<int>(std::min<uint32_t>(interval, INT32_MAX)) : -1;
        if (total != 0) {
            const int64_t left = int64_t(total) - MsSince(first);
            if (left <= 0)
                break;
            wait = wait < 0 ? static_cast<int>(std::min<int64_t>(left, INT32_MAX))
                            : static_cast<int>(std::min<int64_t>(left, wait));
        }
        pollfd p[2] = {{CloseEvent.Fd(), POLLIN, 0}, {Port, POLLIN, 0}};
        int r;
        do
            r = ::poll(p, 2, wait);
        while (r < 0 && errno == EINTR);
        if (r < 0) {
            lost = true;
            break;
        }
        if (r == 0)
            break; // the line has been quiet for the interval
        if (p[0].revents != 0)
            return TStep::Stop; // closing: the partial read is abandoned, as a purge does
        if (p[1].revents & POLLNVAL) {
            lost = true;
            silent = true;
            break;
        }
        // With POLLIN still set, the loop reads the remaining bytes first and meets the hang-up as
        // a read of 0.
        if (!(p[1].revents & POLLIN) && (p[1].revents & (POLLHUP | POLLERR))) {
            lost = true;
            break;
        }
    }
    // Collected bytes are posted before any hang-up, so the user gets the data first.
    if (n > 0 && PostBlock(n) == TStep::Stop)
        return TStep::Stop;
    if (lost) {
        if (!silent)
            PostHangup();
        return TStep::Stop;
    }
    return TStep::GoOn;
}

TReadThread::TStep TReadThread::PostBlock(uint32_t n)
{
    // One byte longer than the data, that byte 0.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[n + 1]());
    if (!copy) {
        PostHangup();
        return TStep::Stop;
    }
    std::copy(FBuffer, FBuffer + n, copy.get());
    // WParam carries the byte count.
    if (!PostCommMessage(Wnd, CommMsgRxData, n, 0, std::move(copy))) {
        PostHangup();
        return TStep::Stop;
    }
    return TStep::GoOn;
}

// Only whether a counter changed matters: three breaks between two looks give one CE_BREAK report.
TReadThread::TStep TReadThread::HandleCommEvent()
{
    TLineCounts now;
    const int err = GetLineCounts(Port, now);
    if (err != 0) {
        if (err != EBADF)
            PostHangup();
        return TStep::Stop;
    }
    uint32_t errors = 0;
    if (now.Break != FCounts.Break)
        errors |= CE_BREAK;
    if (now.Frame != FCounts.Frame)
        errors |= CE_FRAME;
    if (now.Overrun != FCounts.Overrun)
        errors |= CE_OVERRUN;
    if (now.Parity != FCounts.Parity)
        errors |= CE_RXPARITY;
    if (now.BufOverrun != FCounts.BufOverrun)
        errors |= CE_RXOVER;
    uint32_t lineState = 0;
    if (now.Dcd != FCounts.Dcd)
        lineState |= 8;
    if (now.Ring != FCounts.Ring)
        lineState |= 4;
    // The snapshot is replaced before posting, so each change is reported once.
    FCounts = now;

    if (errors != 0 && !PostCommMessage(Wnd, CommMsgRxError, 0, errors)) {
        PostHangup();
        return TStep::Stop;
    }
    if (lineState != 0 && !PostCommMessage(Wnd, CommMsgModemState, 0, lineState)) {
        PostHangup();
        return TStep::Stop;
    }
    return TStep::GoOn;
}

// ---- transmit queue ------------------------------------------------------------------------

bool TTxQueue::Post(std::unique_ptr<uint8_t[]> block, uint16_t length, std::atomic<uint8_t> &sendQueueEmpty)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FShut)
            return false;
        sendQueueEmpty = 0;
        FItems.push_back({std::move(block), length});
    }
    // The item is pushed before Set, so even if the thread's Reset swallows this Set, its next
    // Take still finds the item.
    FWake.Set();
    return true;
}

bool TTxQueue::Take(std::unique_ptr<uint8_t[]> &block, uint16_t &length, std::atomic<uint8_t> &sendQueueEmpty)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FItems.empty()) {
        // Under the lock, so a block queued meanwhile cannot be hidden behind a stale "empty".
        sendQueueEmpty = 1;
        return false;
    }
    block = std::move(FItems.front().Block);
    length = FItems.front().Length;
    FItems.pop_front();
    return true;
}

void TTxQueue::Shut()
{
    std::deque<TItem> unsent;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FShut = true;
        // The unsent blocks are swapped out under the lock and freed after it is released, when
        // unsent goes out of scope.
        unsent.swap(FItems);
    }
}

// ---- transmit thread -----------------------------------------------------------------------

void TWriteThread::Execute()
{
    // A TxEmpty report goes out once at start and once after each run of writes, not on every
    // wake.
    bool notify = true;
    for (;;) {
        std::unique_ptr<uint8_t[]> block;
        uint16_t length = 0;
        if (!FQueue.Take(block, length, SendQueueEmpty)) {
            if (notify && !PostCommMessage(Wnd, CommMsgTxEmpty, 0, 0)) {
                PostHangup();
                break;
            }
            notify = false;
            pollfd p[2] = {{CloseEvent.Fd(), POLLIN, 0}, {FQueue.Wake().Fd(), POLLIN, 0}};
            const int r = ::poll(p, 2, -1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r > 0 && p[0].revents != 0)
                break;
            if (r > 0 && (p[1].revents & POLLIN)) {
                // Reset before retrying Take, so a Post after the reset sets Wake again and is not
                // lost.
                FQueue.Wake().Reset();
                continue;
            }
            // An error, or a wake with neither event, counts as a lost port.
            PostHangup();
            break;
        }
        // A close that arrived while the block was queued stops it before any byte is written.
        if (CloseEvent.IsSet())
            break; // the block is released unsent
        const bool ok = WriteBlock(block.get(), length);
        block.reset();
        if (!ok)
            break;
        notify = true;
    }
    // Pending output is dropped, and the shut queue makes further posts fail; the flag is set
    // because no block remains.
    PurgeSerialPort(Port, PURGE_TXABORT | PURGE_TXCLEAR);
    FQueue.Shut();
    SendQueueEmpty = 1;
}

// Writes the whole block, continuing partial writes; fails on the close event (silently), on a
// lost port, or when the line takes nothing for StallLimitMs.
bool TWriteThread::WriteBlock(const uint8_t *block, uint16_t length)
{
    size_t offset = 0;
    size_t remaining = length;
    // Reset on every accepted byte, so the limit is on lack of progress, not total time: a slow
    // block taking 3 s is fine while bytes keep moving.
    Clock::time_point progress = Clock::now();
    while (remaining > 0) {
        const ssize_t w = ::write(Port, block + offset, remaining);
        if (w > 0) {
            offset += static_cast<size_t>(w);
            remaining -= static_cast<size_t>(w);
            progress = Clock::now();
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == EBADF)
            return false;
        if (w < 0 && errno != EAGAIN) {
            PostHangup();
            return false;
        }
        // Last progress 400 ms ago leaves 600 ms before the block fails.
        const int left = StallLimitMs - MsSince(progress);
        if (left <= 0) {
            PostHangup();
            return false;
        }
        // A write that took nothing without saying "try again" is retried after a short pause.
        pollfd p[2] = {{CloseEvent.Fd(), POLLIN, 0}, {Port, static_cast<short>(w == 0 ? 0 : POLLOUT), 0}};
        const int r = ::poll(p, 2, w == 0 ? std::min(left, 1) : left);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            PostHangup();
            return false;
        }
        // The close event ends the write silently.
        if (p[0].revents != 0)
            return false;
        if (p[1].revents & POLLNVAL)
            return false;
        // With POLLOUT still set, the next write attempt reports the error itself.
        if ((p[1].revents & (POLLERR | POLLHUP)) && !(p[1].revents & POLLOUT)) {
            PostHangup();
            return false;
        }
    }
    return true;
}
