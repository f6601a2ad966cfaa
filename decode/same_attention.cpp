#include "decode/same_attention.h"

#include <cmath>

namespace decode {

namespace {

constexpr double kRate = 11000;
constexpr double kHz[3] = {1050, 853, 960};
// A block carries the single tone when it holds this share of the block's
// energy, the pair when both together do and each holds a good part.
constexpr float kShare = 0.45f, kPartShare = 0.15f;
// Blocks quieter than this (a mean square of 2 steps of the 8-bit scale)
// carry nothing.
constexpr float kQuietSquare = 2.0f;
// Blocks in a row that may miss the signal (noise, a fade) within a run.
constexpr int kMisses = 2;

const float* coefficients() {
    static const float c[3] = {float(2 * std::cos(2 * M_PI * kHz[0] / kRate)),
                               float(2 * std::cos(2 * M_PI * kHz[1] / kRate)),
                               float(2 * std::cos(2 * M_PI * kHz[2] / kRate))};
    return c;
}

double seconds(uint64_t blocks) {
    return double(blocks) * kAttentionBlock / kRate;
}

void end_run(AttentionState& s) {
    if (s.kind != 0) {
        const double length = seconds(s.last - s.first + 1);
        if (length >= kMinAttention) s.reports.push_back({seconds(s.first), length, s.kind == 2});
    }
    s.kind = 0;
    s.misses = 0;
}

// 0 nothing, 1 the single tone, 2 the pair.
int classify(const AttentionState& s) {
    if (s.energy < kQuietSquare * kAttentionBlock) return 0;
    const float* c = coefficients();
    float share[3];
    for (int k = 0; k < 3; ++k) {
        const float p = s.s1[k] * s.s1[k] + s.s2[k] * s.s2[k] - c[k] * s.s1[k] * s.s2[k];
        share[k] = 2 * p / (float(kAttentionBlock) * s.energy);
    }
    if (share[0] >= kShare) return 1;
    if (share[1] >= kPartShare && share[2] >= kPartShare && share[1] + share[2] >= kShare) return 2;
    return 0;
}

void end_block(AttentionState& s) {
    const int kind = classify(s);
    if (kind != 0 && kind == s.kind) {
        s.last = s.block;
        s.misses = 0;
    } else if (kind == 0 && s.kind != 0 && s.misses < kMisses) {
        ++s.misses;  // a gap the run may bridge
    } else {
        end_run(s);
        if (kind != 0) {
            s.kind = kind;
            s.first = s.last = s.block;
        }
    }
    ++s.block;
    s.in_block = 0;
    s.energy = 0;
    for (int k = 0; k < 3; ++k) s.s1[k] = s.s2[k] = 0;
}

}  // namespace

void attention_feed(AttentionState& s, const uint8_t* samples, size_t n) {
    const float* c = coefficients();
    for (size_t i = 0; i < n; ++i) {
        const float x = float(samples[i]) - 128.0f;
        s.energy += x * x;
        for (int k = 0; k < 3; ++k) {
            const float v = x + c[k] * s.s1[k] - s.s2[k];
            s.s2[k] = s.s1[k];
            s.s1[k] = v;
        }
        if (++s.in_block == kAttentionBlock) end_block(s);
    }
}

void attention_finish(AttentionState& s) {
    end_run(s);
}

}  // namespace decode
