// The recording the spectrum benchmarks analyse: a 1 kHz tone plus noise
// around the silent level 128, as the card records it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

inline void fill_buffer(unsigned char* buf, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int i = 0; i < 274; ++i) {
        const double tone = 60.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 11000.0);
        const double v = std::lround(128.0 + tone + noise(gen));
        buf[i] = static_cast<unsigned char>(std::fmin(255.0, std::fmax(0.0, v)));
    }
}

// Sound of -1 to 1 as the card's bytes, the silent level at 128.
inline std::vector<uint8_t> card_bytes(const std::vector<double>& x) {
    std::vector<uint8_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = uint8_t(std::clamp(std::lround(x[i] * 128) + 128, 0L, 255L));
    return out;
}

// One pass's recording (274 bytes) fed to `decoder` per iteration, looping
// over `sound`; what it finds is taken, as the main loop takes it.
template <class Decoder>
void feed_passes(benchmark::State& state, Decoder& decoder, const std::vector<uint8_t>& sound) {
    size_t at = 0;
    for (auto _ : state) {
        if (at + 274 > sound.size()) at = 0;
        decoder.feed(sound.data() + at, 274);
        benchmark::DoNotOptimize(decoder.take());
        at += 274;
    }
}
