// The flash view of a 1.5 MB part (98,304 rows): model reset and the first paint, offscreen.
#include "app/hex_view_model.h"
#include "state/defin_zeq.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QTableView>

#include <memory>

namespace {

QApplication &App()
{
    static int argc = 1;
    static char name[] = "tebrin_bench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

void BM_FlashView(benchmark::State &state)
{
    App();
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
