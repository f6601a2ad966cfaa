// The recording the spectrum benchmarks analyse: a 1 kHz tone plus noise
// around the silent level 128, as the card records it.
#pragma once

#include <cmath>
#include <numbers>
#include <random>

inline void fill_buffer(unsigned char* buf, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int i = 0; i < 274; ++i) {
        const double tone = 60.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 11000.0);
        const double v = std::lround(128.0 + tone + noise(gen));
        buf[i] = static_cast<unsigned char>(std::fmin(255.0, std::fmax(0.0, v)));
    }
}
