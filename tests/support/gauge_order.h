// Memo lines and one channel gauge in the order they happened: each line that reaches the
// headless memo while the log is attached is kept with the gauge as it stood at that moment, so
// a test can tell whether a gauge moved before or after a line.
#pragma once

#include "state/gauge_model.h"
#include "state/ui_sink.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tebrin::test {

class GaugeOrderLog {
public:
    explicit GaugeOrderLog(TGaugeModel &gauge) : Gauge(gauge), Shown(Describe()), Seen(HeadlessUi().MemoLines().size())
    {
        Gauge.OnChange = [this] {
            Take();
            Shown = Describe();
        };
    }
    ~GaugeOrderLog() { Gauge.OnChange = nullptr; }
    GaugeOrderLog(const GaugeOrderLog &) = delete;
    GaugeOrderLog &operator=(const GaugeOrderLog &) = delete;

    // Every line so far with the gauge it appeared under, as "progress/maximum blue|red".
    const std::vector<std::pair<std::string, std::string>> &Lines()
    {
        Take();
        return Got;
    }

private:
    std::string Describe() const
    {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%d/%d %s", Gauge.Progress(), Gauge.MaxValue(),
                      Gauge.ForeColor() == clBlue ? "blue" : Gauge.ForeColor() == clRed ? "red" : "other");
        return buf;
    }
    void Take()
    {
        const auto memo = HeadlessUi().MemoLines();
        for (; Seen < memo.size(); ++Seen)
            Got.emplace_back(memo[Seen], Shown);
    }

    TGaugeModel &Gauge;
    std::string Shown;
    size_t Seen;
    std::vector<std::pair<std::string, std::string>> Got;
};

} // namespace tebrin::test
