// A test fixture that starts from the load-time shared state with an empty memo and gives
// every channel a gauge of its own.
#pragma once

#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "state/ui_sink.h"

#include <gtest/gtest.h>

namespace tebrin::test {

class ChannelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSharedState();
        HeadlessUi().Memo.clear();
        for (int i = 0; i < ChannelCount; ++i)
            Channels[i].ChannelGauges = &Gauges[i];
    }
    void TearDown() override
    {
        for (auto &c : Channels)
            c.ChannelGauges = nullptr;
    }

    TGaugeModel Gauges[ChannelCount];
};

} // namespace tebrin::test
