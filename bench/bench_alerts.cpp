// The weather alert and selective call decoders' cost: one main-loop pass's
// worth of sound (274 bytes) against the 30 us they may add to a pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench_signal.h"
#include "decode/same_alerts.h"

namespace {

// A minute of noise with alert bursts and five-tone calls in it.
std::vector<uint8_t> alert_minute() {
    const size_t n = size_t(60 * 11000);
    std::vector<double> x(n, 0.0);
    std::mt19937 rng(1);
    std::normal_distribution<double> g(0, 0.03);
    for (auto& v : x) v = g(rng);
    // AFSK bits of alternating mark and space for 2 s, then a call.
    for (double t = 0; t < 55; t += 10) {
        double phase = 0;
        for (size_t i = size_t(t * 11000); i < size_t((t + 2) * 11000); ++i) {
            const bool mark = (size_t(double(i) * 6250 / 12 / 11000) & 1) != 0;
            phase += 2 * M_PI * (mark ? 2083.3 : 1562.5) / 11000;
            x[i] += 0.3 * std::sin(phase);
        }
        const double tones[] = {1060, 1160, 1270, 1400, 1530};
        for (int k = 0; k < 5; ++k)
            for (size_t i = size_t((t + 3 + 0.07 * k) * 11000);
                 i < size_t((t + 3.07 + 0.07 * k) * 11000); ++i)
                x[i] += 0.3 * std::sin(2 * M_PI * tones[k] * double(i) / 11000);
    }
    return card_bytes(x);
}

void BM_AlertPass(benchmark::State& state) {
    static const std::vector<uint8_t> sound = alert_minute();
    decode::AlertDecoder d;
    feed_passes(state, d, sound);
    state.SetLabel("budget: 30 us per pass");
}
BENCHMARK(BM_AlertPass)->Unit(benchmark::kMicrosecond);

}  // namespace
