#include "decode/resample.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace decode {

namespace {

constexpr double kStopDb = 64;  // a little more than promised, for the window's ripple

double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

}  // namespace

Resampler::Resampler(int in_rate, int out_rate, double pass_hz, double stop_hz) {
    const int64_t g = std::gcd(int64_t(in_rate), int64_t(out_rate));
    up_ = out_rate / g;
    down_ = in_rate / g;
    // Kaiser's estimate of the length for this transition band, in inputs.
    const double width = (stop_hz - pass_hz) / in_rate;
    const double length = (kStopDb - 8) / (2.285 * 2 * M_PI * width);
    half_ = std::max(2, int(std::ceil(length / 2)));
    // Rows padded with zero taps to a multiple of 8, for the sums below.
    row_ = (size_t(2 * half_) + 7) / 8 * 8;
    const size_t row = row_;
    if (size_t(up_) * row > kMaxTable) return;
    const double beta = 0.1102 * (kStopDb - 8.7);
    const double fc = (pass_hz + stop_hz) / 2 / in_rate;  // cycles per input
    taps_.resize(size_t(up_) * row);
    for (int64_t p = 0; p < up_; ++p) {
        float* h = &taps_[size_t(p) * row];
        double sum = 0;
        std::vector<double> v(row, 0.0);
        for (size_t j = 0; j < size_t(2 * half_); ++j) {
            // Tap j weighs input centre - (half - 1) + j; the output lies
            // p / up after centre.
            const double t = double(p) / double(up_) + double(half_ - 1) - double(j);
            const double x = 2 * fc * t;
            const double sinc = x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
            const double r = t / half_;
            const double w = r * r < 1 ? bessel_i0(beta * std::sqrt(1 - r * r)) : 0;
            v[j] = sinc * w;
            sum += v[j];
        }
        // Each phase passes a constant unchanged.
        for (size_t j = 0; j < row; ++j) h[j] = float(v[j] / sum);
    }
    buf_.assign(size_t(half_ - 1), 0.0f);
    start_ = -(half_ - 1);
}

void Resampler::process(const float* in, size_t n, std::vector<float>& out) {
    if (!usable() || finished_) return;
    buf_.insert(buf_.end(), in, in + n);
    taken_ += int64_t(n);
    const size_t row = row_;
    const int64_t end = start_ + int64_t(buf_.size());
    while (centre_ - (half_ - 1) + int64_t(row) <= end) {
        const float* x = &buf_[size_t(centre_ - (half_ - 1) - start_)];
        const float* h = &taps_[size_t(phase_) * row];
        // Eight sums side by side, so the compiler may use vector registers.
        float acc[8] = {};
        for (size_t j = 0; j < row; j += 8)
            for (size_t k = 0; k < 8; ++k) acc[k] += h[j + k] * x[j + k];
        out.push_back(((acc[0] + acc[4]) + (acc[1] + acc[5])) +
                      ((acc[2] + acc[6]) + (acc[3] + acc[7])));
        ++given_;
        phase_ += down_;
        centre_ += phase_ / up_;
        phase_ %= up_;
    }
    const int64_t keep = centre_ - (half_ - 1);
    if (keep > start_) {
        const size_t drop = size_t(std::min<int64_t>(keep - start_, int64_t(buf_.size())));
        buf_.erase(buf_.begin(), buf_.begin() + long(drop));
        start_ += int64_t(drop);
    }
}

void Resampler::finish(std::vector<float>& out) {
    if (!usable() || finished_) return;
    // Zeros after the end complete the outputs whose taps reach past it.
    const std::vector<float> zeros(row_, 0.0f);
    const int64_t taken = taken_;
    const size_t before = out.size();
    process(zeros.data(), zeros.size(), out);
    taken_ = taken;
    finished_ = true;
    // The outputs up to the input's end time: round(taken * up / down).
    const int64_t want = (taken * up_ + down_ / 2) / down_;
    const int64_t extra = given_ - want;
    if (extra > 0) {
        out.resize(out.size() - size_t(std::min<int64_t>(extra, int64_t(out.size() - before))));
        given_ = want;
    }
}

}  // namespace decode
