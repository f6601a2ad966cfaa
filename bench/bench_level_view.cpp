// The level view's analysis of one buffer beside the classic view's (see
// BM_AnalyzeAndAverage): the windowed 256-point transform, the band powers,
// the ring and the levels. Its budget is 0.1 % of a pass, 25 us of the 25 ms
// a recording lasts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "bench_signal.h"
#include "share/screen/level_view.h"
#include "share/screen/screen.h"

namespace {

void BM_LevelViewAnalyzeAndAverage(benchmark::State& state) {
    unsigned char buf[274];
    fill_buffer(buf, 3);
    level_view = LevelViewState{};
    level_view.shown = 1;  // the analysis runs in every pass only while the view is shown
    screen.FFT_on = 1;
    analyze_levels(buf);  // the plan is made on the first use, once
    for (auto _ : state) {
        analyze_levels(buf);
        average_levels();
        benchmark::DoNotOptimize(level_view.tot);
    }
    state.SetLabel("budget: 25 us (0.1 % of a 25 ms pass)");
}
BENCHMARK(BM_LevelViewAnalyzeAndAverage);

// The transform and band sums alone.
void BM_LevelViewBandPowers(benchmark::State& state) {
    unsigned char buf[274];
    fill_buffer(buf, 5);
    double power[LEVEL_BANDS];
    for (auto _ : state) {
        band_powers(buf, power);
        benchmark::DoNotOptimize(power);
    }
}
BENCHMARK(BM_LevelViewBandPowers);

}  // namespace
