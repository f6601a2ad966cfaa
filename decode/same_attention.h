// The attention signal after a weather alert's headers: a steady 1050 Hz
// on NOAA Weather Radio, 853 Hz and 960 Hz together on broadcast stations,
// 8 to 25 s long. Read in blocks of 25 ms, each tone's share of the block's
// energy; a run of blocks that carry one of the two signals is reported
// when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace decode {

constexpr int kAttentionBlock = 275;  // samples: 25 ms
// Shorter runs are no attention signal (half the shortest the standard
// allows, for a recording that starts late).
constexpr double kMinAttention = 4.0;

struct AttentionReport {
    double start = 0, seconds = 0;
    bool dual = false;  // 853 + 960 Hz; else 1050 Hz
};

struct AttentionState {
    // The Goertzel filters of the block being read, 1050, 853 and 960 Hz.
    float s1[3]{}, s2[3]{};
    float energy = 0;
    int in_block = 0;
    uint64_t block = 0;  // index of the block being read
    // The run of blocks being followed: 0 none, 1 single, 2 dual.
    int kind = 0;
    uint64_t first = 0, last = 0;
    int misses = 0;
    std::vector<AttentionReport> reports;  // taken by the caller
};

// Takes n samples, 8-bit unsigned at 11000 Hz.
void attention_feed(AttentionState& s, const uint8_t* samples, size_t n);
// The end of the sound: a signal still sounding ends here.
void attention_finish(AttentionState& s);

}  // namespace decode
