// Touch tones: spandsp's DTMF receiver, fed at its 8000 Hz from the
// 11000 Hz 8-bit sound through a polyphase resampler (libsamplerate's sinc
// converter alone took more than half of --decode-file's time). Each digit spandsp confirms
// has its two tones measured again here, since at this input spandsp's
// filters pass tones well beyond the telephone's ±3.5 % limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/events.h"
#include "decode/resample.h"

typedef struct dtmf_rx_state_s dtmf_rx_state_t;

namespace decode {

constexpr double kDtmfRate = 8000;  // spandsp's rate
// A digit line closes after this much time without a digit.
constexpr double kLineGap = 2.0;
// A digit whose tone lies farther than this from its nominal frequency is
// dropped: between the ±1.5 % that must pass and the ±3.5 % that must not.
constexpr double kDtmfMaxOffset = 0.025;

struct DtmfDigit {
    char digit = 0;
    double start = 0, end = 0;  // seconds
    double low_hz = 0, high_hz = 0;
};

// A high-pass section of the filter that keeps sub-audible tones (CTCSS,
// up to 254 Hz) out of spandsp's energy checks.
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

// One spandsp receiver on the 8000 Hz sound read at `scale` times its pace,
// so that its tones appear divided by `scale`: spandsp's 102-sample blocks
// lose too much of a tone 1.5 % off its nominal frequency, so three
// receivers listen, one at the nominal frequencies and two shifted 1.5 %
// either way.
struct DtmfLane {
    struct DtmfState* owner = nullptr;
    double scale = 1;
    double pos = 0;  // where in the 8000 Hz sound its next sample lies
    dtmf_rx_state_t* rx = nullptr;
    std::vector<int16_t> block;    // samples not yet given to spandsp
    std::vector<int16_t> history;  // the last samples, a ring
    uint64_t fed = 0;              // samples given to spandsp
    char on = 0;                   // the digit spandsp reports now, or 0
    uint64_t on_at = 0;            // `fed` when it was confirmed
};

struct DtmfState {
    // 11000 Hz to 8000 Hz: flat over the touch tones, nothing above 4000 Hz.
    Resampler to_8k{int(kRate), int(kDtmfRate), 3400, 4000};
    Biquad highpass[2];
    DtmfLane lanes[3];
    std::vector<float> in, out;  // the resampler's buffers
    std::vector<float> base;     // the 8000 Hz sound the lanes still need
    uint64_t base_at = 0;        // the index of base[0] in that sound
    uint64_t in11 = 0;           // 11000 Hz samples taken
    struct Measured {
        DtmfDigit digit;
        bool ok;  // its tones lay near enough their nominal frequencies
    };
    std::vector<Measured> measured;  // the lanes' last digits, measured
    std::vector<DtmfDigit> heard;    // digits the lanes heard, not yet merged
    std::vector<DtmfDigit> digits;   // accepted digits, also those of the open line
    std::string line;                // the open line's digits
    double line_start = 0, line_end = 0;
    int rejected = 0;           // digits dropped for their frequencies
    std::vector<Event> events;  // closed lines, taken by the caller

    DtmfState();
    ~DtmfState();
    DtmfState(const DtmfState&) = delete;
    DtmfState& operator=(const DtmfState&) = delete;
};

// Takes n samples, 8-bit unsigned at 11000 Hz.
void dtmf_feed(DtmfState& s, const uint8_t* samples, size_t n);
// The end of the sound: drains the resampler and closes the open line.
void dtmf_finish(DtmfState& s);

// The nominal frequencies of a key, false for anything else.
bool dtmf_key_tones(char key, double& low_hz, double& high_hz);

}  // namespace decode
