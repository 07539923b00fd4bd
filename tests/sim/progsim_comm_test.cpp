// The program's serial component on a simulated programmer's port: it opens and locks the
// port the simulator left free, talks through it at the programmer settings, and sees the
// simulator's hang-up.
#include "sim/progsim.h"

#include "serial/comm.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

bool PumpUntil(const std::function<bool()> &cond, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

const Bytes IdentifyFrame = {0xC0, 0x3D, 0, 0, 0, 0, 0, 0, 0, 0xF5, 0x75, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

TEST(ProgSimComm, IdentifyThroughTheSerialComponentThenHangUp)
{
    progsim::ProgrammerSim sim(1);
    progsim::ChannelFaults f;
    f.hangupAfterFrames = 1;
    f.randomSplit = true;
    sim.SetFaults(0, f);
    sim.Start();

    TComm comm;
    Bytes rx;
    int hangups = 0;
    comm.OnReceiveData = [&](TComm *, const uint8_t *b, uint16_t n) { rx.insert(rx.end(), b, b + n); };
    comm.OnRequestHangup = [&](TComm *c) {
        ++hangups;
        c->CloseCommPort();
    };
    comm.SetCommName(sim.PortName(0));
    comm.SetBaudRate(1000000);
    comm.SetStopBits(TStopBits::_2);
    comm.OpenCommPort();
    ASSERT_NE(comm.CommHandle(), 0);
    ASSERT_TRUE(comm.SendBlock(IdentifyFrame.data(), static_cast<uint16_t>(IdentifyFrame.size())));

    // The identify answer: 83 packet bytes, no escapes, framed with the trailer.
    ASSERT_TRUE(PumpUntil([&] { return rx.size() >= 83 + 7; }));
    ASSERT_EQ(rx.size(), 90u);
    EXPECT_EQ(Bytes(rx.begin(), rx.begin() + 5), (Bytes{0xC0, 0xA3, 0xA5, 0x53, 0x35}));
    EXPECT_EQ(Bytes(rx.end() - 6, rx.end()), (Bytes{0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(PumpUntil([&] { return hangups == 1; }));
    EXPECT_TRUE(sim.HungUp(0));
    ASSERT_EQ(sim.PacketCount(0), 1u);
    EXPECT_TRUE(sim.Packets(0)[0].checkOk);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
