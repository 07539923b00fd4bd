// The flash view of a 1.5 MB part (98,304 rows): model reset and the first paint, offscreen.
#include "app/hex_view_model.h"
#include "state/defin_zeq.h"
#include "offscreen_app.h"

#include <benchmark/benchmark.h>

#include <QPixmap>
#include <QTableView>

#include <memory>

namespace {

void BM_FlashView(benchmark::State &state)
{
    OffscreenApp();
    THexViewModel model;
    QTableView view;
    SetupHexView(&view, &model);
    view.resize(1000, 700);
    view.show();
    constexpr uint32_t rows = 1536u * 1024 / 16;
    for (auto _ : state) {
        model.Rebuild(FlashImage, 0, 0, rows);
        const QPixmap shot = view.viewport()->grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    state.counters["rows"] = rows;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rows * 16);
}
BENCHMARK(BM_FlashView)->Unit(benchmark::kMillisecond);

} // namespace
