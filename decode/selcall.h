// Five-tone selective calls: ZVEI1, ZVEI2, ZVEI3 and DZVEI (tones of 70 ms),
// CCIR (100 ms) and EEA (40 ms), each five tones back to back from its
// table of sixteen, a digit that repeats the one before sent as the repeat
// tone E. Frames of 20 ms every 10 ms give each table tone's power; runs
// of frames whose strongest tone stays put are the tones, and five short
// tones in a row are a call, read in the system their length and
// frequencies fit; each tone's frequency is measured from the turn of its
// phase from frame to frame.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace decode {

constexpr int kSelcallWindow = 220;  // samples a frame spans: 20 ms
constexpr int kSelcallHop = 110;     // samples from one frame to the next
constexpr int kSelcallFreqs = 33;    // the tones of all tables, each once

// A system's tones for 0 to 9 and A to F, E the repeat tone.
struct SelcallSystem {
    const char* name;
    double tone_ms;
    std::array<double, 16> hz;
};

// ZVEI1, ZVEI2, ZVEI3, DZVEI, CCIR, EEA.
const std::vector<SelcallSystem>& selcall_systems();
const SelcallSystem* find_selcall_system(const std::string& name);

struct SelcallReport {
    double start = 0;    // seconds: the first tone's start
    std::string system;  // "ZVEI1"
    std::string digits;  // "12345", repeats resolved
};

// One tone as found: the strongest frequency of its first frame, its
// frames, and its frequency as measured, summed frame by frame with each
// frame's weight.
struct SelcallTone {
    int label = 0;
    uint64_t first = 0, last = 0;
    double hz_sum = 0, weight = 0;
};

struct SelcallState {
    std::array<float, kSelcallWindow> ring{};
    // Every table tone's filter output of the last frame and the one before.
    std::array<std::complex<float>, kSelcallFreqs> x_now{}, x_before{};
    unsigned at = 0;           // where the next sample goes
    unsigned since_frame = 0;  // samples since the last frame
    uint64_t samples = 0, frame = 0;
    bool in_tone = false;
    SelcallTone tone;
    int gap = 0;                         // frames without a tone since the last
    std::vector<SelcallTone> tones;      // the sequence being heard
    std::vector<SelcallReport> reports;  // taken by the caller
};

// Takes n samples, 8-bit unsigned at 11000 Hz.
void selcall_feed(SelcallState& s, const uint8_t* samples, size_t n);
// The end of the sound: the sequence being heard is read.
void selcall_finish(SelcallState& s);

}  // namespace decode
