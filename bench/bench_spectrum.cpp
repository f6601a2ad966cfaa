#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "bench_signal.h"
#include "platform/terminal/console.h"
#include "share/screen/screen.h"
#include "share/screen/spectrum.h"

namespace {

// The whole analysis of one buffer: four transforms, the levels, the ring.
void BM_AnalyzeAndAverage(benchmark::State& state) {
    unsigned char buf[274];
    fill_buffer(buf, 3);
    spectrum = SpectrumState{};
    spectrum.num_added = 4;
    screen.FFT_on = 1;
    for (auto _ : state) {
        analyze_buffer(buf);
        average_frames();
        benchmark::DoNotOptimize(spectrum.tot_fftavg);
    }
}
BENCHMARK(BM_AnalyzeAndAverage);

// Every band from level 0 to 30 and back: the most a pass can draw, twice.
void BM_DisplayFftFullSwing(benchmark::State& state) {
    con::reset();
    con::textmode(con::C4350);
    int16_t empty[32] = {}, full[32];
    for (auto& l : full) l = 30;
    for (auto _ : state) {
        display_fft(full, empty);
        display_fft(empty, full);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DisplayFftFullSwing);

}  // namespace
