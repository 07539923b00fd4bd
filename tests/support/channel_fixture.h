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
        HeadlessUi().MemoClear();
        for (TGaugeModel &g : Gauges)
            g = TGaugeModel{};
    }

    // The channels' gauges: the headless sink's.
    TGaugeModel (&Gauges)[ChannelCount] = HeadlessUi().Gauges;
};

} // namespace tebrin::test
