#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "platform/terminal/console.h"
#include "share/screen/screen.h"
#include "share/screen/spectrum.h"

namespace {

// A 1 kHz tone plus noise around the silent level 128, as the card records it.
void fill_buffer(unsigned char* buf, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int i = 0; i < 274; ++i) {
        const double tone = 60.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 11000.0);
        const double v = std::lround(128.0 + tone + noise(gen));
        buf[i] = static_cast<unsigned char>(std::fmin(255.0, std::fmax(0.0, v)));
    }
}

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
