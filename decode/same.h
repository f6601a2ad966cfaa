// Weather alert headers (SAME): AFSK at 520.83 baud, mark 2083.3 Hz,
// space 1562.5 Hz, bytes least significant bit first, each burst sixteen
// 0xAB bytes then ZCZC-... or NNNN, every header sent three times about a
// second apart. Each burst is read on its own; the three are then voted on
// byte by byte (two of three agree, else the sum of their bit decisions),
// and only a header that reads right after the vote is an alert.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/same_events.h"

namespace decode {

// One bit is 11000 / 520.83 = 21.12 samples; the tones' correlators span 21.
constexpr double kSameBit = 11000.0 * 12 / 6250;  // samples
constexpr int kSameWindow = 21;

// One burst as read: the bytes after ZCZC (or NNNN), each bit's decision
// as mark minus space over their sum (-1 to 1).
struct SameBurst {
    double start = 0, end = 0;  // seconds: its preamble's start, its last byte's end
    bool eom = false;           // NNNN
    bool exact = false;         // its preamble's end and ZCZC/NNNN came without a bit error
    std::vector<uint8_t> bytes;
    std::vector<std::array<float, 8>> soft;
};

// An alert (a header voted right) or an end of message, from the start of
// its first burst.
struct SameReport {
    enum Kind { ALERT, EOM } kind = ALERT;
    double start = 0;
    SameHeader header;  // an alert's
};

struct SameState {
    // The two tones' correlators over the last bit.
    std::array<std::complex<float>, kSameWindow> ring_mark{}, ring_space{};
    std::complex<float> sum_mark{}, sum_space{};
    unsigned ring_at = 0, mark_at = 0, space_at = 0;
    uint64_t samples = 0;
    uint32_t since_refresh = 0;  // samples since the sums were summed afresh
    // Bit timing: samples since the last bit was taken.
    double phase = 0;
    double bit_length = kSameBit;  // as the timing found it
    float prev_soft = 0;
    float level = 0;   // the correlators' energy at the bits, smoothed
    uint64_t reg = 0;  // the last 64 bits, the newest at the top
    // The burst being read.
    bool reading = false;
    SameBurst burst;
    int bit = 0;  // of the byte being read
    std::array<float, 8> soft_byte{};
    float byte_level = 0;   // the energy summed over the byte's bits
    float burst_level = 0;  // the energy when the burst was found
    // The bursts of the header being heard.
    std::vector<SameBurst> group;
    std::string last_header;  // the last alert's header and when it began
    double last_header_at = -1e9, last_eom_at = -1e9;
    std::vector<SameReport> reports;  // taken by the caller
};

// The sample rate the decoder takes: the live path's.
constexpr double kSameRate = 11000;

// Takes n samples, 8-bit unsigned at 11000 Hz.
void same_feed(SameState& s, const uint8_t* samples, size_t n);
// The end of the sound: the bursts heard are voted on.
void same_finish(SameState& s);

// The vote over the bursts of one header: "ZCZC" and the voted bytes, as
// many as the second-longest burst holds.
std::string same_vote(const std::vector<SameBurst>& bursts);

}  // namespace decode
