// Two-tone sequential pages and long tones: a tone A of 0.3 to 1.5 s
// followed within 0.25 s by a tone B of 0.5 to 8 s, or one tone of 5 s or
// more, each between 280 and 3000 Hz and steady. A tone within 0.25 s
// before tone A or after tone B makes the two a tune's. Frequencies are measured
// from the phase advance of the tone between overlapping frames, durations
// from where its level crosses half its steady level.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/events.h"

namespace decode {

// The frames the tones are looked for in: 256 samples (23 ms) every 128.
constexpr int kFrame = 256;
constexpr int kHop = 128;
constexpr int kBins = kFrame / 2 + 1;
constexpr int kRingFrames = 16;  // frames whose spectra are kept

// The limits of a tone and of a page.
constexpr double kMinHz = 280, kMaxHz = 3000;
constexpr double kMinA = 0.3, kMaxA = 1.5, kMinB = 0.5, kMaxB = 8.0, kMaxGap = 0.25;
constexpr double kMinLong = 5.0;
// The slack granted to a measured duration against those limits.
constexpr double kDurationSlack = 0.05;
// Less below tone A's least: a tone of 0.25 s is no tone A.
constexpr double kShortASlack = 0.03;

// One steady tone as found.
struct Tone {
    double hz = 0;
    double start = 0, end = 0;  // seconds
};

struct ToneState {
    std::vector<float> pending;  // samples not yet framed, as -128 to 127
    uint64_t next_frame = 0;     // index of the next frame; frame m starts at sample m * kHop
    std::array<std::complex<float>, kBins> prev{};  // the last frame's spectrum
    bool have_prev = false;
    std::array<std::array<float, kBins>, kRingFrames> power{};  // the spectra of the last frames

    // The tone being followed.
    bool in_tone = false;
    int misses = 0;                // frames in a row that did not carry it
    uint64_t first = 0, last = 0;  // its first and last frame
    int bin = 0;                   // where its level is read
    double start_at = -1;          // its start in samples when the tone before set it
    double sum_hz = 0;
    std::vector<float> hz;     // per frame that carried it
    std::vector<float> level;  // per frame from level_base on, at `bin`
    uint64_t level_base = 0;

    // The last tone found: where the next one may have to meet it.
    bool have_prev_tone = false;
    uint64_t prev_last = 0;
    int prev_bin = 0;

    double last_end = -1e9;     // where the last tone ended, in seconds
    int foreign = 0;            // frames in a row of a tone just outside the band
    double foreign_end = -1e9;  // where the last such tone ended
    bool have_a = false;        // a tone that may be a page's first
    Tone a;
    bool have_page = false;  // a page whose tone B has ended, waiting
    Event page;
    double page_b_end = 0;
    std::vector<Tone> tones;    // every tone found, for tests
    std::vector<Event> events;  // pages and long tones, taken by the caller
};

// Takes n samples, 8-bit unsigned at 11000 Hz.
void tones_feed(ToneState& s, const uint8_t* samples, size_t n);
// The same as -1 to 1.
void tones_feed(ToneState& s, const float* samples, size_t n);
// The end of the sound: the tone still sounding ends here.
void tones_finish(ToneState& s);
// The end of a run: a page still waiting for what follows its tone B is
// given as it is (the tone still sounding is left: it is no finished tone).
void tones_give_waiting(ToneState& s);

}  // namespace decode
