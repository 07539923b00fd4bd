// TComm against pseudo-terminals: the test holds the master side and plays the programmer.
#include "serial/comm.h"
#include "base/handler_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "platform/serial_port_calls.h"
#include "serial/comm_threads.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

void EnsureApp()
{
    static int argc = 1;
    static char name[] = "comm_test";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

// Pumps the main thread's events until cond holds or the (generous) deadline passes.
bool PumpUntil(const std::function<bool()> &cond, int ms = 10000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// Open descriptors of this process.
int CountFds()
{
    DIR *d = ::opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    int n = 0;
    while (const dirent *e = ::readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(d);
    return n;
}

// Runs fn while the process can open only `spare` more descriptors.
void WithSpareFds(int spare, const std::function<void()> &fn)
{
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlim_t limit = 0;
    for (int fd = 0, free = 0;; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && free++ == spare) {
            limit = static_cast<rlim_t>(fd);
            break;
        }
    }
    rlimit tight = old;
    tight.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    fn();
    ::setrlimit(RLIMIT_NOFILE, &old);
}

Bytes Pattern(size_t n, uint8_t seed = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + seed + i / 251);
    return b;
}

struct PtyPair {
    int Master = -1;
    int Slave = -1;
    std::string Name; // "pts/N", as CommName

    PtyPair()
    {
        if (::openpty(&Master, &Slave, nullptr, nullptr, nullptr) != 0)
            return;
        termios t{};
        ::tcgetattr(Master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(Master, TCSANOW, &t);
        Name = std::string(::ptsname(Master)).substr(5);
    }
    ~PtyPair()
    {
        CloseMaster();
        if (Slave >= 0)
            ::close(Slave);
    }
    void CloseMaster()
    {
        if (Master >= 0)
            ::close(Master);
        Master = -1;
    }
    void Write(const Bytes &b) const
    {
        size_t off = 0;
        while (off < b.size()) {
            const ssize_t w = ::write(Master, b.data() + off, b.size() - off);
            ASSERT_GT(w, 0);
            off += static_cast<size_t>(w);
        }
    }
    // Reads until n bytes are in or the deadline passes.
    Bytes Read(size_t n, int ms = 10000) const
    {
        Bytes out;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        uint8_t buf[4096];
        while (out.size() < n && Clock::now() < end) {
            pollfd p{Master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t got = ::read(Master, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0)
                break;
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
    // Writes into the line until it takes no more; returns the byte count.
    size_t FillLine() const
    {
        const int flags = ::fcntl(Slave, F_GETFL);
        ::fcntl(Slave, F_SETFL, flags | O_NONBLOCK);
        const Bytes chunk(4096, 0xEE);
        size_t total = 0;
        // The kernel moves data on behind the writer's back; fill until a pause adds nothing.
        for (size_t added = 1; added > 0;) {
            added = 0;
            for (;;) {
                const ssize_t w = ::write(Slave, chunk.data(), chunk.size());
                if (w <= 0)
                    break;
                added += static_cast<size_t>(w);
            }
            total += added;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::fcntl(Slave, F_SETFL, flags);
        return total;
    }
    // Bytes waiting on the line in the given direction (the master's side or the port's side).
    static size_t Pending(int fd)
    {
        int n = 0;
        return ::ioctl(fd, FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
    }
    // Waits until the component's receive thread has taken everything written to it.
    bool WaitTaken(int ms = 10000) const
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Pending(Slave) != 0)
            if (Clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    speed_t Speed() const
    {
        const termios t = Attr();
        return ::cfgetospeed(&t);
    }
    termios Attr() const
    {
        termios t{};
        ::tcgetattr(Slave, &t);
        return t;
    }
};

// Records every event of one component; checks the zero byte behind each received block.
struct Recorder {
    std::vector<Bytes> Blocks;
    size_t Received = 0;
    int MissingZero = 0;
    int Hangups = 0;
    int TxEmpty = 0;
    std::function<void(TComm *)> AfterBlock;

    void Attach(TComm &c)
    {
        c.OnReceiveData = [this](TComm *sender, const uint8_t *buf, uint16_t len) {
            if (buf[len] != 0)
                ++MissingZero;
            Blocks.emplace_back(buf, buf + len);
            Received += len;
            if (AfterBlock)
                AfterBlock(sender);
        };
        c.OnRequestHangup = [this](TComm *) { ++Hangups; };
        c.OnSendDataEmpty = [this](TComm *) { ++TxEmpty; };
    }
    Bytes All() const
    {
        Bytes all;
        for (const auto &b : Blocks)
            all.insert(all.end(), b.begin(), b.end());
        return all;
    }
};

class CommTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_FALSE(Pty.Name.empty());
        Comm.SetCommName(Pty.Name);
        Rec.Attach(Comm);
    }
    void TearDown() override { Comm.CloseCommPort(); }

    // The programmer channel settings of the operator program.
    void UseProgrammerSettings(uint32_t interval = 3)
    {
        Comm.SetBaudRate(1000000);
        Comm.SetXonLimit(10);
        Comm.SetXoffLimit(10);
        Comm.SetXonChar('0');
        Comm.SetXoffChar('0');
        Comm.SetReadIntervalTimeout(interval);
    }
    // Opens and waits for the transmit thread's first empty-queue report.
    void OpenAndSettle()
    {
        const int before = Rec.TxEmpty;
        Comm.OpenCommPort();
        ASSERT_NE(Comm.CommHandle(), 0);
        ASSERT_TRUE(PumpUntil([&] { return Rec.TxEmpty > before; }));
    }
    // One block each way through the open port.
    void Exchange(uint8_t seed)
    {
        const Bytes out = Pattern(50, seed);
        ASSERT_TRUE(Comm.SendBlock(out.data(), static_cast<uint16_t>(out.size())));
        EXPECT_EQ(Pty.Read(out.size()), out);
        const size_t before = Rec.Received;
        Pty.Write(out);
        ASSERT_TRUE(PumpUntil([&] { return Rec.Received >= before + out.size(); }));
        const Bytes all = Rec.All();
        EXPECT_EQ(Bytes(all.end() - 50, all.end()), out);
    }

    PtyPair Pty;
    TComm Comm;
    Recorder Rec;
};

TEST_F(CommTest, OpensConfiguresAndExchangesBlocksBothWays)
{
    UseProgrammerSettings();
    OpenAndSettle();

    const termios t = Pty.Attr();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_cflag & (PARENB | CRTSCTS | HUPCL), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_cc[VSTART], '0');
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B1000000));

    const Bytes out = Pattern(300, 1);
    ASSERT_TRUE(Comm.SendBlock(out.data(), static_cast<uint16_t>(out.size())));
    EXPECT_EQ(Pty.Read(out.size()), out);

    const Bytes in = Pattern(100, 2);
    Pty.Write(in);
    ASSERT_TRUE(PumpUntil([&] { return Rec.Received >= in.size(); }));
    EXPECT_EQ(Rec.All(), in);
    EXPECT_EQ(Rec.MissingZero, 0);

    ASSERT_TRUE(PumpUntil([&] { return Rec.TxEmpty >= 2; }));
    EXPECT_EQ(Comm.SendQueueEmpty.load(), 1);
    EXPECT_EQ(Rec.Hangups, 0);
}

TEST_F(CommTest, AnErrorRaisedInAHandlerIsReportedAndTheNextEventStillArrives)
{
    std::vector<std::string> reported;
    tebrin::SetHandlerErrorReporter([&](const std::string &m) { reported.push_back(m); });
    Rec.AfterBlock = [&](TComm *) {
        if (reported.empty())
            throw std::runtime_error("handler failed");
    };
    UseProgrammerSettings();
    OpenAndSettle();
    Pty.Write(Pattern(10, 4));
    ASSERT_TRUE(PumpUntil([&] { return Rec.Received >= 10; }));
    EXPECT_EQ(reported, std::vector<std::string>{"handler failed"});
    Pty.Write(Pattern(10, 5));
    ASSERT_TRUE(PumpUntil([&] { return Rec.Received >= 20; }));
    EXPECT_EQ(reported.size(), 1u);
    tebrin::SetHandlerErrorReporter(nullptr);
}

TEST_F(CommTest, BurstArrivesInOrderInBlocksOfAtMost2048)
{
    UseProgrammerSettings(5);
    OpenAndSettle();
    const Bytes burst = Pattern(5000, 3);
    Pty.Write(burst);
    ASSERT_TRUE(PumpUntil([&] { return Rec.Received >= burst.size(); }));
    PumpFor(50);
    EXPECT_EQ(Rec.All(), burst);
    EXPECT_GE(Rec.Blocks.size(), 3u);
    for (const auto &b : Rec.Blocks) {
        EXPECT_GE(b.size(), 1u);
        EXPECT_LE(b.size(), 2048u);
    }
    EXPECT_EQ(Rec.MissingZero, 0);
}

TEST_F(CommTest, EmptyQueueReportedOncePerRunOfBlocks)
{
    UseProgrammerSettings();
    OpenAndSettle();
    EXPECT_EQ(Rec.TxEmpty, 1);

    // Fill the line from the test's own slave descriptor, so the first block of the run waits
    // for room and the rest of the run is queued behind it.
    const size_t filler = Pty.FillLine();
    ASSERT_GT(filler, 0u);
    const Bytes small = Pattern(10, 5);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Comm.SendBlock(small.data(), 10));
    EXPECT_EQ(Comm.SendQueueEmpty.load(), 0);
    EXPECT_EQ(Pty.Read(filler + 30).size(), filler + 30);
    ASSERT_TRUE(PumpUntil([&] { return Rec.TxEmpty >= 2; }));
    PumpFor(100);
    EXPECT_EQ(Rec.TxEmpty, 2);
    EXPECT_EQ(Rec.Hangups, 0);
}

TEST_F(CommTest, PeerHangupIsReportedOncePerOpenAndEndsSending)
{
    UseProgrammerSettings();
    OpenAndSettle();
    Pty.CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return Rec.Hangups >= 1; }));
    PumpFor(100);
    EXPECT_EQ(Rec.Hangups, 1); // the receive thread's; the transmit thread has not noticed yet
    EXPECT_NE(Comm.CommHandle(), 0); // the component never closes itself

    // The next block fails its write and the transmit thread ends; the port's loss was already
    // reported, so the user hears nothing more of it.
    const uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_TRUE(Comm.SendBlock(b, 4));
    ASSERT_TRUE(PumpUntil([&] { return Comm.SendQueueEmpty.load() == 1 && !Comm.SendBlock(b, 4); }));
    PumpFor(100);
    EXPECT_EQ(Rec.Hangups, 1);
    Comm.CloseCommPort();
    EXPECT_EQ(Comm.CommHandle(), 0);
}

TEST_F(CommTest, NoHangupAfterTheCloseOrFromAnEarlierOpen)
{
    UseProgrammerSettings();
    OpenAndSettle();
    // Both threads lose the port; the first report's handler closes it.
    Comm.OnRequestHangup = [&](TComm *sender) {
        ++Rec.Hangups;
        sender->CloseCommPort();
    };
    const uint8_t b[4] = {1, 2, 3, 4};
    Pty.CloseMaster();
    Comm.SendBlock(b, 4);
    ASSERT_TRUE(PumpUntil([&] { return Rec.Hangups >= 1; }));
    PumpFor(200);
    EXPECT_EQ(Rec.Hangups, 1);

    // A report of the first open that arrives after a new open is not the new port's loss.
    PtyPair second;
    Comm.SetCommName(second.Name);
    Comm.OpenCommPort();
    ASSERT_TRUE(PostCommMessage(&Comm, CommMsgHangup, 0, 1));   // tag of the first open
    PumpFor(100);
    EXPECT_EQ(Rec.Hangups, 1);
    ASSERT_TRUE(PostCommMessage(&Comm, CommMsgHangup, 0, 2));   // tag of this open
    ASSERT_TRUE(PumpUntil([&] { return Rec.Hangups >= 2; }));
    EXPECT_EQ(Rec.Hangups, 2);
}

TEST_F(CommTest, SendBlockRefusesEmptyBlocksAndClosedPorts)
{
    const uint8_t b[1] = {0x55};
    EXPECT_FALSE(Comm.SendBlock(b, 1)); // never opened
    OpenAndSettle();
    EXPECT_FALSE(Comm.SendBlock(b, 0));
    Comm.CloseCommPort();
    EXPECT_FALSE(Comm.SendBlock(b, 1));
    EXPECT_EQ(Comm.SendQueueEmpty.load(), 1);
    Comm.CloseCommPort(); // closing twice is harmless
    EXPECT_EQ(Comm.CommHandle(), 0);
}

TEST_F(CommTest, SecondOpenRaisesAndThePortKeepsWorking)
{
    UseProgrammerSettings();
    OpenAndSettle();
    const intptr_t handle = Comm.CommHandle();
    try {
        Comm.OpenCommPort();
        FAIL() << "no exception";
    } catch (const ECommsError &e) {
        EXPECT_STREQ(e.what(), "This serial port already opened");
    }
    EXPECT_EQ(Comm.CommHandle(), handle);

    // A second component cannot share the port.
    TComm other;
    other.SetCommName(Pty.Name);
    try {
        other.OpenCommPort();
        FAIL() << "no exception";
    } catch (const ECommsError &e) {
        // Held by the first: the reason says so, not "Resource temporarily unavailable".
        EXPECT_EQ(std::string(e.what()), "Error opening serial port:" + Pty.Name + " (Device or resource busy)");
    }
    EXPECT_EQ(other.CommHandle(), 0);

    const Bytes out = Pattern(40, 6);
    ASSERT_TRUE(Comm.SendBlock(out.data(), 40));
    EXPECT_EQ(Pty.Read(40), out);
    Pty.Write(out);
    ASSERT_TRUE(PumpUntil([&] { return Rec.Received >= 40; }));
    EXPECT_EQ(Rec.All(), out);
}

// A port that was never configured edits and echoes its input; the set-up right after the open
// stops that before anything can arrive and be echoed back to the device.
TEST(CommPortCalls, SetupTakesTheLineOutOfEditingAndEcho)
{
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios t{};
    ::tcgetattr(slave, &t);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL;
    ::tcsetattr(slave, TCSANOW, &t);

    EXPECT_TRUE(tebrin::port::SetupSerialPort(slave, "pts/x", 4096, 4096));
    ::tcgetattr(slave, &t);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);

    // Bytes that line editing would have eaten or echoed arrive as they are.
    const Bytes in{'a', 0x7F, '\r', 0x15, 0x03};
    ASSERT_EQ(::write(master, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    Bytes got(in.size());
    size_t n = 0;
    while (n < got.size()) {
        pollfd p{slave, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        const ssize_t r = ::read(slave, got.data() + n, got.size() - n);
        if (r <= 0)
            break;
        n += static_cast<size_t>(r);
    }
    EXPECT_EQ(got, in);
    pollfd echo{master, POLLIN, 0};
    EXPECT_EQ(::poll(&echo, 1, 50), 0);
    ::close(master);
    ::close(slave);
}

TEST(CommOpenErrors, RaiseWithTheirTextsAndLeaveThePortClosed)
{
    EnsureApp();
    const struct {
        const char *Name;
        const char *Text;
    } cases[] = {
        {"ttyNoSuchPort7", "Error opening serial port:ttyNoSuchPort7 (No such file or directory)"},
        {"null", "File handle is not a comm handle "},
    };
    for (const auto &c : cases) {
        TComm comm;
        comm.SetCommName(c.Name);
        try {
            comm.OpenCommPort();
            ADD_FAILURE() << c.Name << ": no exception";
        } catch (const ECommsError &e) {
            EXPECT_STREQ(e.what(), c.Text);
        }
        EXPECT_EQ(comm.CommHandle(), 0) << c.Name;
        const uint8_t b = 1;
        EXPECT_FALSE(comm.SendBlock(&b, 1));
    }
}

TEST_F(CommTest, CloseInsideHandlerKeepsReportsPostedBeforeIt)
{
    UseProgrammerSettings();
    OpenAndSettle();
    Rec.AfterBlock = [](TComm *sender) { sender->CloseCommPort(); };

    // Two blocks reach the main thread's queue before it pumps again: each byte is taken off
    // the line and followed by far more quiet than the read interval.
    Pty.Write(Bytes{'A'});
    ASSERT_TRUE(Pty.WaitTaken());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Pty.Write(Bytes{'B'});
    ASSERT_TRUE(Pty.WaitTaken());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    ASSERT_TRUE(PumpUntil([&] { return Rec.Blocks.size() >= 2; }));
    EXPECT_EQ(Comm.CommHandle(), 0);
    EXPECT_EQ(Rec.All(), (Bytes{'A', 'B'}));
    EXPECT_EQ(Rec.MissingZero, 0);
    PumpFor(50);
    EXPECT_EQ(Rec.Hangups, 0);

    // And the port can be opened again.
    Rec.AfterBlock = nullptr;
    OpenAndSettle();
    Pty.Write(Bytes{'C'});
    ASSERT_TRUE(PumpUntil([&] { return Rec.Blocks.size() >= 3; }));
    EXPECT_EQ(Rec.Blocks.back(), Bytes{'C'});
}

TEST_F(CommTest, CloseDuringALongWriteEndsItWithoutReport)
{
    UseProgrammerSettings();
    OpenAndSettle();
    const Bytes big = Pattern(65535, 7);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Comm.SendBlock(big.data(), 65535));
    // The peer reads nothing: the first block fills the line and the write waits for room.
    ASSERT_TRUE(PumpUntil([&] { return PtyPair::Pending(Pty.Master) > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int txEmptyBefore = Rec.TxEmpty;
    const auto start = Clock::now();
    Comm.CloseCommPort();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)); // not the 10 s limit
    EXPECT_EQ(Comm.CommHandle(), 0);
    EXPECT_EQ(Comm.SendQueueEmpty.load(), 1);
    PumpFor(1500);
    EXPECT_EQ(Rec.Hangups, 0);
    EXPECT_EQ(Rec.TxEmpty, txEmptyBefore);
    // The blocks queued behind the interrupted one were released, not written.
    EXPECT_LT(Pty.Read(big.size() * 4, 500).size(), big.size() * 2);
}

TEST_F(CommTest, NoEventIsRaisedFromInsideTheOperations)
{
    UseProgrammerSettings();
    OpenAndSettle();
    bool inside = false;
    int raisedInside = 0;
    Comm.OnReceiveData = [&](TComm *, const uint8_t *, uint16_t) { raisedInside += inside; ++Rec.Received; };
    Comm.OnSendDataEmpty = [&](TComm *) { raisedInside += inside; ++Rec.TxEmpty; };

    // A received block and an empty-queue report wait in the main thread's queue.
    Pty.Write(Bytes{'A'});
    ASSERT_TRUE(Pty.WaitTaken());
    ASSERT_TRUE(Comm.SendBlock("b", 1));
    EXPECT_EQ(Pty.Read(1), Bytes{'b'});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    inside = true;
    EXPECT_TRUE(Comm.SendBlock("c", 1));
    Comm.CloseCommPort();
    Comm.OpenCommPort();
    Comm.CloseCommPort();
    inside = false;
    ASSERT_TRUE(PumpUntil([&] { return Rec.Received >= 1 && Rec.TxEmpty >= 2; }));
    PumpFor(100);
    EXPECT_EQ(raisedInside, 0);
}

TEST_F(CommTest, AWriteThatStaysStuckFailsAsAHangup)
{
    UseProgrammerSettings();
    OpenAndSettle();
    const Bytes big = Pattern(65535, 8);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Comm.SendBlock(big.data(), 65535));
    // The peer never reads: after a second without progress the write counts as failed.
    ASSERT_TRUE(PumpUntil([&] { return Rec.Hangups >= 1 && Comm.SendQueueEmpty.load() == 1; }));
    EXPECT_FALSE(Comm.SendBlock(big.data(), 1));
    PumpFor(100);
    EXPECT_EQ(Rec.Hangups, 1);
    EXPECT_NE(Comm.CommHandle(), 0);
}

TEST_F(CommTest, SettersReapplyTheStateOfAnOpenPort)
{
    OpenAndSettle();
    EXPECT_EQ(Pty.Speed(), static_cast<speed_t>(B9600));
    Comm.SetBaudRate(1000000);
    EXPECT_EQ(Pty.Speed(), static_cast<speed_t>(B1000000));
    Comm.SetBaudRate(250000); // no classic code for it
    EXPECT_EQ(tebrin::port::GetSerialBaud(Pty.Slave), 250000u);

    // Parity is stored only; the next re-apply by another property takes it along. (A
    // pseudo-terminal forces PARENB off and CS8 on, but keeps PARODD.)
    Comm.SetParity(TParity::Odd);
    EXPECT_EQ(Pty.Attr().c_cflag & PARODD, 0u);
    EXPECT_NE(Pty.Attr().c_cflag & CSTOPB, 0u);
    Comm.SetStopBits(TStopBits::_1);
    const termios t = Pty.Attr();
    EXPECT_NE(t.c_cflag & PARODD, 0u);
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);

    Comm.SetOutx_XonXoffFlow(true);
    EXPECT_NE(Pty.Attr().c_iflag & IXON, 0u);

    // A new read interval takes effect for the next read: with a long one, two bytes with a
    // pause between them make one block.
    Comm.SetReadIntervalTimeout(1500);
    Pty.Write(Bytes{1});
    ASSERT_TRUE(Pty.WaitTaken());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Pty.Write(Bytes{2});
    ASSERT_TRUE(PumpUntil([&] { return Rec.Received >= 2; }));
    EXPECT_EQ(Rec.Blocks, (std::vector<Bytes>{{1, 2}}));
}

TEST_F(CommTest, SettersReapplyOnlyChangedValuesAndOnlyWhileOpen)
{
    UseProgrammerSettings();
    OpenAndSettle();
    // The line is changed behind the component's back.
    termios t = Pty.Attr();
    ::cfsetspeed(&t, B9600);
    t.c_iflag |= IXON;
    ASSERT_EQ(::tcsetattr(Pty.Slave, TCSANOW, &t), 0);

    // The same values again: nothing is re-applied.
    Comm.SetBaudRate(1000000);
    Comm.SetXonChar('0');
    Comm.SetStopBits(TStopBits::_2);
    Comm.SetReadIntervalTimeout(3);
    EXPECT_EQ(Pty.Speed(), static_cast<speed_t>(B9600));
    EXPECT_NE(Pty.Attr().c_iflag & IXON, 0u);

    // A changed value re-applies the whole state.
    Comm.SetXonChar('1');
    EXPECT_EQ(Pty.Speed(), static_cast<speed_t>(B1000000));
    EXPECT_EQ(Pty.Attr().c_iflag & IXON, 0u);
    EXPECT_EQ(Pty.Attr().c_cc[VSTART], '1');

    // While closed a value is only stored; the next open applies it.
    Comm.CloseCommPort();
    Comm.SetBaudRate(115200);
    EXPECT_EQ(Pty.Speed(), static_cast<speed_t>(B1000000));
    OpenAndSettle();
    EXPECT_EQ(Pty.Speed(), static_cast<speed_t>(B115200));
}

TEST_F(CommTest, CloseFromInsideTheEmptyQueueAndHangupEvents)
{
    UseProgrammerSettings();
    // The first empty-queue report after the open.
    Comm.OnSendDataEmpty = [&](TComm *sender) {
        ++Rec.TxEmpty;
        sender->CloseCommPort();
    };
    Comm.OpenCommPort();
    ASSERT_TRUE(PumpUntil([&] { return Comm.CommHandle() == 0; }));
    EXPECT_EQ(Rec.TxEmpty, 1);

    // A hang-up request, closed by its handler as the receive path does.
    Rec.Attach(Comm);
    Comm.OnRequestHangup = [&](TComm *sender) {
        ++Rec.Hangups;
        sender->CloseCommPort();
    };
    OpenAndSettle();
    Exchange(9);
    Pty.CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return Comm.CommHandle() == 0; }));
    PumpFor(200);
    EXPECT_EQ(Rec.Hangups, 1); // the idle transmit thread ended on the close, silently
    EXPECT_FALSE(Comm.SendBlock("x", 1));
}

// Every kind of report, as the port threads post them (line errors and line-state changes do not
// occur on a pseudo-terminal): raised with its parameters, each able to close the port from inside.
TEST_F(CommTest, EveryReportIsRaisedWithItsParametersAndMayClose)
{
    std::vector<std::string> seen;
    int opened = 0;
    bool closing = false;
    auto report = [&](TComm *sender, const std::string &text) {
        seen.push_back(text);
        if (closing)
            sender->CloseCommPort();
    };
    Comm.OnReceiveData = [&](TComm *sender, const uint8_t *buf, uint16_t len) {
        report(sender, "data " + std::string(reinterpret_cast<const char *>(buf), len) + " " +
                           std::to_string(buf[len]));
    };
    Comm.OnReceiveError = [&](TComm *sender, uint32_t mask) { report(sender, "error " + std::to_string(mask)); };
    Comm.OnModemStateChange = [&](TComm *sender, uint32_t ev) { report(sender, "modem " + std::to_string(ev)); };
    Comm.OnRequestHangup = [&](TComm *sender) { report(sender, "hangup"); };
    Comm.OnSendDataEmpty = [&](TComm *sender) {
        if (!closing)
            ++opened; // the transmit thread's first report after an open
        else
            report(sender, "empty");
    };
    auto block = [](const char *text) {
        std::unique_ptr<uint8_t[]> b(new uint8_t[std::strlen(text) + 1]());
        std::memcpy(b.get(), text, std::strlen(text));
        return b;
    };

    using tebrin::port::CE_BREAK;
    using tebrin::port::CE_FRAME;
    const struct {
        int Msg;
        uintptr_t WParam, LParam;
        const char *Block;
        const char *Seen; // nullptr: no event
    } reports[] = {
        {CommMsgRxData, 0x10000 + 5, 0, "hello", "data hello 0"}, // the low 16 bits are the length
        {CommMsgRxError, 0, CE_BREAK | CE_FRAME, nullptr, "error 24"},
        {CommMsgModemState, 0, 12, nullptr, "modem 12"},
        {CommMsgHangup, 0, 0, nullptr, "hangup"},
        {CommMsgTxEmpty, 0, 0, nullptr, "empty"},
        {1030, 0, 0, nullptr, nullptr}, // not a report: ignored
    };
    for (const auto &r : reports) {
        closing = false;
        seen.clear();
        if (Comm.CommHandle() == 0) {
            const int before = opened;
            Comm.OpenCommPort();
            ASSERT_TRUE(PumpUntil([&] { return opened > before; }));
        }
        closing = true;
        ASSERT_TRUE(PostCommMessage(&Comm, r.Msg, r.WParam, r.LParam, r.Block ? block(r.Block) : nullptr));
        if (r.Seen != nullptr) {
            ASSERT_TRUE(PumpUntil([&] { return !seen.empty(); })) << r.Seen;
            EXPECT_EQ(seen, std::vector<std::string>{r.Seen});
            EXPECT_EQ(Comm.CommHandle(), 0) << r.Seen;
        } else {
            PumpFor(100);
            EXPECT_TRUE(seen.empty());
            EXPECT_NE(Comm.CommHandle(), 0);
        }
    }

    // Without handlers nothing is raised; a received block is released all the same.
    Comm.OnReceiveData = nullptr;
    Comm.OnReceiveError = nullptr;
    Comm.OnModemStateChange = nullptr;
    Comm.OnRequestHangup = nullptr;
    Comm.OnSendDataEmpty = nullptr;
    seen.clear();
    for (const auto &r : reports)
        ASSERT_TRUE(PostCommMessage(&Comm, r.Msg, r.WParam, r.LParam, r.Block ? block(r.Block) : nullptr));
    PumpFor(100);
    EXPECT_TRUE(seen.empty());
}

TEST_F(CommTest, OpenCloseCyclesAndFailedOpensLeaveNoDescriptorsBehind)
{
    UseProgrammerSettings();
    OpenAndSettle();
    Comm.CloseCommPort();
    PumpFor(50);
    const int fds = CountFds();
    ASSERT_GT(fds, 0);

    for (int i = 0; i < 20; ++i) {
        OpenAndSettle();
        Exchange(static_cast<uint8_t>(i));
        Comm.CloseCommPort();
    }
    for (const char *name : {"ttyNoSuchPort7", "null"}) {
        TComm other;
        other.SetCommName(name);
        EXPECT_THROW(other.OpenCommPort(), ECommsError);
    }
    PumpFor(50);
    EXPECT_EQ(CountFds(), fds);
}

// Failures after the port itself was obtained: everything is released, the component stays
// closed, and the port can be opened again at once.
TEST_F(CommTest, OpenFailingAfterThePortWasObtainedReleasesIt)
{
    UseProgrammerSettings();
    OpenAndSettle();
    Comm.CloseCommPort();
    PumpFor(50);
    const int fds = CountFds();

    const struct {
        int Spare; // descriptors the open may still obtain
        std::string Text;
    } cases[] = {
        {0, "Error opening serial port:" + Pty.Name + " (Too many open files)"},
        {1, "Unable to create event"},
        {2, "Unable to create write thread"},
    };
    for (const auto &c : cases) {
        std::string text = "no exception";
        WithSpareFds(c.Spare, [&] {
            try {
                Comm.OpenCommPort();
            } catch (const ECommsError &e) {
                text = e.what();
            }
        });
        EXPECT_EQ(text, c.Text);
        EXPECT_EQ(Comm.CommHandle(), 0) << c.Text;
        EXPECT_FALSE(Comm.SendBlock("x", 1)) << c.Text;
        EXPECT_EQ(CountFds(), fds) << c.Text;
    }
    PumpFor(50);
    EXPECT_EQ(Rec.Hangups, 0);

    OpenAndSettle();
    Exchange(10);
}

} // namespace
