// Touch tones: a Goertzel receiver on the 11000 Hz sound. Every 32 samples
// it weighs the eight tones over the last 160 (14.5 ms): a key is heard
// when the strongest tone of each group stands clear of its group, the two
// lie within the twist allowed, and together they hold most of the sound's
// energy above 300 Hz. A key press is one digit: it begins after enough
// such windows in a row, holds on looser terms while the key stays down,
// and ends after a pause, when its two tones are measured on what was heard
// and the digit is kept only if both lie near their nominal frequencies and
// neither looks like a voice's: no second harmonic, no harmonics of one
// fundamental beside them.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/events.h"

namespace decode {

// A digit line closes after this much time without a digit.
constexpr double kLineGap = 2.0;
// A digit whose tone lies farther than this from its nominal frequency is
// dropped: between the ±1.5 % that must pass and the ±3.5 % that must not.
constexpr double kDtmfMaxOffset = 0.025;

// The receiver's windows: kDtmfSubs pieces of kDtmfPiece samples.
constexpr int kDtmfPiece = 32;
constexpr int kDtmfSubs = 5;
constexpr size_t kDtmfHistory = 4096;  // samples kept for measuring, a power of two

struct DtmfDigit {
    char digit = 0;
    double start = 0, end = 0;  // seconds
    double low_hz = 0, high_hz = 0;
};

// A high-pass section of the filter that keeps sub-audible tones (CTCSS,
// up to 254 Hz) and speech's lowest part out of the energy the tones are
// weighed against.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
    double run(double x) {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

struct DtmfState {
    Biquad highpass[2];
    std::array<float, kDtmfHistory> history{};  // the high-passed sound, a ring
    uint64_t taken = 0;                         // samples taken
    // The last pieces' sums per tone, and their energies.
    std::array<std::array<std::complex<float>, 8>, kDtmfSubs> pieces{};
    std::array<float, kDtmfSubs> piece_energy{};
    uint64_t windows = 0;  // windows weighed so far

    // The key press: a run of windows that heard `run_key`, then the key
    // held from `on_from` until `misses` windows in a row lose it.
    char run_key = 0;
    int run = 0;
    int holes = 0;          // windows of the run that lost it
    uint64_t run_from = 0;  // the first window of the run
    char on = 0;
    uint64_t on_from = 0, on_last = 0;  // windows
    int misses = 0;

    std::vector<DtmfDigit> digits;  // accepted digits, also those of the open line
    std::string line;               // the open line's digits
    double line_start = 0, line_end = 0;
    int rejected = 0;           // key presses dropped on measuring
    std::vector<Event> events;  // closed lines, taken by the caller

    DtmfState();
};

// Takes n samples, 8-bit unsigned at 11000 Hz.
void dtmf_feed(DtmfState& s, const uint8_t* samples, size_t n);
// The same as -1 to 1 (a recording's finer steps kept).
void dtmf_feed(DtmfState& s, const float* samples, size_t n);
// The end of the sound: a key still down ends here and the open line closes.
void dtmf_finish(DtmfState& s);

// The nominal frequencies of a key, false for anything else.
bool dtmf_key_tones(char key, double& low_hz, double& high_hz);

}  // namespace decode
