#include <benchmark/benchmark.h>

#include <random>

#include "pcfft/pcfft.h"

namespace {

// One 64-point forward transform, as the spectrum runs four per buffer.
void BM_Fft64(benchmark::State& state) {
    std::mt19937 gen(1);
    std::uniform_int_distribution<int> byte(0, 255);
    float samples[64];
    for (float& s : samples) s = static_cast<float>(byte(gen));
    float re[64], im[64];
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            re[i] = samples[i];
            im[i] = 0.0f;
        }
        Fft(re, im, 6, 1);
        benchmark::DoNotOptimize(re);
        benchmark::DoNotOptimize(im);
    }
}
BENCHMARK(BM_Fft64);

}  // namespace
