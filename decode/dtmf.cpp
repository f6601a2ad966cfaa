#include "decode/dtmf.h"

extern "C" {
#include <spandsp.h>
}
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace decode {

namespace {

// spandsp looks at its sound in blocks of this many samples and confirms a
// change of state after two blocks agree; feeding it whole blocks keeps the
// moment of a confirmation exact.
constexpr int kBlock = 102;
constexpr size_t kHistory = 8192;  // about 1 s at 8000 Hz, a power of two
// Where a digit lies, from its confirmations: it started about two and a
// half blocks before its start was confirmed and ended two blocks before its
// end was.
constexpr int kStartLag = 5 * kBlock / 2;
constexpr int kEndLag = 2 * kBlock;
// The longest stretch of a digit measured, in 8000 Hz samples.
constexpr int kMeasureMax = 1600;

constexpr double kLow[4] = {697, 770, 852, 941};
constexpr double kHigh[4] = {1209, 1336, 1477, 1633};
constexpr char kKeys[4][5] = {"123A", "456B", "789C", "*0#D"};

void on_realtime(void* user, int code, int, int);
void on_digits(void*, const char*, int) {}

// The power of x at f Hz (a Goertzel filter over the whole stretch).
double power_at(const std::vector<float>& x, double f) {
    const double w = 2 * M_PI * f / kDtmfRate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The frequency of the strongest tone within ±6 % of `nominal`: a scan in
// steps of 0.25 % and a parabola through the peak.
double measure(const std::vector<float>& x, double nominal) {
    constexpr int kSteps = 24;
    constexpr double kStep = 0.0025;
    double p[2 * kSteps + 1];
    int best = 0;
    for (int i = -kSteps; i <= kSteps; ++i) {
        p[i + kSteps] = power_at(x, nominal * (1 + kStep * i));
        if (p[i + kSteps] > p[best]) best = i + kSteps;
    }
    double off = 0;
    if (best > 0 && best < 2 * kSteps) {
        double a = std::sqrt(p[best - 1]), b = std::sqrt(p[best]), c = std::sqrt(p[best + 1]);
        double d = a - 2 * b + c;
        if (d < 0) off = 0.5 * (a - c) / d;
    }
    return nominal * (1 + kStep * (best - kSteps + off));
}

void close_line(DtmfState& s) {
    if (s.line.empty()) return;
    Event e;
    e.kind = Event::DTMF;
    e.start = s.line_start;
    e.digits = s.line;
    e.a_s = s.line_end - s.line_start;
    s.events.push_back(std::move(e));
    s.line.clear();
}

// A digit has ended: measure its tones on what spandsp heard and keep it
// when both lie near their nominal frequencies.
void digit_ended(DtmfState& s, char key, uint64_t on_at, uint64_t off_at) {
    double lo = 0, hi = 0;
    if (!dtmf_key_tones(key, lo, hi)) return;
    int64_t a = static_cast<int64_t>(on_at) - kStartLag + kBlock / 2;
    int64_t b = static_cast<int64_t>(off_at) - kEndLag - kBlock / 4;
    a = std::max<int64_t>({a, 0, static_cast<int64_t>(s.fed8) - int64_t(kHistory) + 1});
    if (b - a > kMeasureMax) {
        int64_t mid = (a + b) / 2;
        a = mid - kMeasureMax / 2;
        b = a + kMeasureMax;
    }
    if (b - a < kBlock) b = a + kBlock;
    std::vector<float> x(static_cast<size_t>(b - a));
    for (size_t i = 0; i < x.size(); ++i) {
        double hann = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / x.size());
        x[i] = static_cast<float>(hann * s.history[size_t(a + int64_t(i)) & (kHistory - 1)]);
    }
    DtmfDigit d;
    d.digit = key;
    d.low_hz = measure(x, lo);
    d.high_hz = measure(x, hi);
    if (std::fabs(d.low_hz / lo - 1) > kDtmfMaxOffset ||
        std::fabs(d.high_hz / hi - 1) > kDtmfMaxOffset) {
        ++s.rejected;
        return;
    }
    d.start = (static_cast<double>(on_at) - kStartLag) / kDtmfRate;
    d.end = (static_cast<double>(off_at) - kEndLag) / kDtmfRate;
    if (d.start < 0) d.start = 0;
    if (s.line.empty()) s.line_start = d.start;
    s.line += key;
    s.line_end = d.end;
    s.digits.push_back(d);
}

void on_realtime(void* user, int code, int, int) {
    auto& s = *static_cast<DtmfState*>(user);
    if (s.on) digit_ended(s, s.on, s.on_at, s.fed8);
    s.on = static_cast<char>(code);
    s.on_at = s.fed8;
}

void run_blocks(DtmfState& s) {
    size_t used = 0;
    while (s.block.size() - used >= size_t(kBlock)) {
        const int16_t* p = s.block.data() + used;
        for (int i = 0; i < kBlock; ++i) s.history[(s.fed8 + size_t(i)) & (kHistory - 1)] = p[i];
        // The moment of a confirmation is the end of the block it came in.
        s.fed8 += kBlock;
        dtmf_rx(s.rx, p, kBlock);
        used += kBlock;
        if (s.line.size() && !s.on && double(s.fed8 - kEndLag) / kDtmfRate - s.line_end >= kLineGap)
            close_line(s);
    }
    s.block.erase(s.block.begin(), s.block.begin() + static_cast<long>(used));
}

// A Butterworth high-pass of the 4th order at 300 Hz: -29 dB at 131.8 Hz,
// nothing lost at 697 Hz.
void make_highpass(Biquad (&hp)[2]) {
    const double q[2] = {0.5411961, 1.3065630};
    const double w = 2 * M_PI * 300 / kDtmfRate, cw = std::cos(w);
    for (int i = 0; i < 2; ++i) {
        const double alpha = std::sin(w) / (2 * q[i]), a0 = 1 + alpha;
        hp[i].b0 = (1 + cw) / 2 / a0;
        hp[i].b1 = -(1 + cw) / a0;
        hp[i].b2 = (1 + cw) / 2 / a0;
        hp[i].a1 = -2 * cw / a0;
        hp[i].a2 = (1 - alpha) / a0;
    }
}

void push_out(DtmfState& s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        double x = s.highpass[1].run(s.highpass[0].run(s.out[i]));
        long v = static_cast<long>(std::floor(x * 32767.0 + 0.5));
        s.block.push_back(static_cast<int16_t>(std::clamp(v, -32768L, 32767L)));
    }
}

}  // namespace

bool dtmf_key_tones(char key, double& low_hz, double& high_hz) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (kKeys[r][c] == key) {
                low_hz = kLow[r];
                high_hz = kHigh[c];
                return true;
            }
    return false;
}

DtmfState::DtmfState() : history(kHistory, 0) {
    make_highpass(highpass);
    int err = 0;
    src = src_new(SRC_SINC_FASTEST, 1, &err);
    if (!src) std::abort();
    rx = dtmf_rx_init(nullptr, on_digits, this);
    if (!rx) std::abort();
    dtmf_rx_set_realtime_callback(rx, on_realtime, this);
    // Q.24's twists: 8 dB normal, 4 dB reverse; tones down to -40 dBm0.
    dtmf_rx_parms(rx, 0, 8, 4, -40);
}

DtmfState::~DtmfState() {
    if (rx) dtmf_rx_free(rx);
    if (src) src_delete(src);
}

void dtmf_feed(DtmfState& s, const uint8_t* samples, size_t n) {
    s.in.resize(n);
    for (size_t i = 0; i < n; ++i) s.in[i] = (static_cast<float>(samples[i]) - 128.0f) / 128.0f;
    s.in11 += n;
    s.out.resize(n + 16);
    SRC_DATA d{};
    d.data_in = s.in.data();
    d.input_frames = static_cast<long>(n);
    d.src_ratio = kDtmfRate / kRate;
    while (d.input_frames > 0) {
        d.data_out = s.out.data();
        d.output_frames = static_cast<long>(s.out.size());
        if (src_process(s.src, &d) != 0) break;
        push_out(s, static_cast<size_t>(d.output_frames_gen));
        d.data_in += d.input_frames_used;
        d.input_frames -= d.input_frames_used;
        if (d.input_frames_used == 0 && d.output_frames_gen == 0) break;
    }
    run_blocks(s);
}

void dtmf_finish(DtmfState& s) {
    // What the resampler still holds, then silence long enough for spandsp
    // to see the end of a digit still sounding.
    SRC_DATA d{};
    float none = 0;
    d.data_in = &none;
    d.input_frames = 0;
    d.src_ratio = kDtmfRate / kRate;
    d.end_of_input = 1;
    s.out.resize(1024);
    do {
        d.data_out = s.out.data();
        d.output_frames = static_cast<long>(s.out.size());
        if (src_process(s.src, &d) != 0) break;
        push_out(s, static_cast<size_t>(d.output_frames_gen));
    } while (d.output_frames_gen > 0);
    s.block.resize(s.block.size() + 3 * kBlock, 0);
    run_blocks(s);
    if (s.on) {
        digit_ended(s, s.on, s.on_at, s.fed8);
        s.on = 0;
    }
    close_line(s);
}

}  // namespace decode
