#include "decode/dtmf.h"

extern "C" {
#include <spandsp.h>
}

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
// The longest stretch of a digit measured, in 8000 Hz samples: 0.1 s.
constexpr int kMeasureMax = 800;
// How long after its end a lane's digit is merged with the others', and how
// close the same key heard twice must be to count once.
constexpr double kSettle = 0.15;
constexpr double kSameDigitGap = 0.03;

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
// steps of 1 %, another in steps of 0.25 % around its best, and a parabola
// through the peak.
double measure(const std::vector<float>& x, double nominal) {
    double best_f = nominal, best_p = -1;
    for (int i = -6; i <= 6; ++i) {
        const double f = nominal * (1 + 0.01 * i), p = power_at(x, f);
        if (p > best_p) {
            best_p = p;
            best_f = f;
        }
    }
    constexpr int kSteps = 4;
    constexpr double kStep = 0.0025;
    double p[2 * kSteps + 1];
    int best = kSteps;
    for (int i = -kSteps; i <= kSteps; ++i) {
        p[i + kSteps] = power_at(x, best_f * (1 + kStep * i));
        if (p[i + kSteps] > p[best]) best = i + kSteps;
    }
    double off = 0;
    if (best > 0 && best < 2 * kSteps) {
        double a = std::sqrt(p[best - 1]), b = std::sqrt(p[best]), c = std::sqrt(p[best + 1]);
        double d = a - 2 * b + c;
        if (d < 0) off = 0.5 * (a - c) / d;
    }
    return best_f * (1 + kStep * (best - kSteps + off));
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

// A digit has ended in a lane: measure its tones on what spandsp heard and
// keep it when both lie near their nominal frequencies.
void digit_ended(DtmfLane& l, char key, uint64_t on_at, uint64_t off_at) {
    DtmfState& s = *l.owner;
    double lo = 0, hi = 0;
    if (!dtmf_key_tones(key, lo, hi)) return;
    const double rate = kDtmfRate * l.scale;
    DtmfDigit d;
    d.digit = key;
    d.start = std::max(0.0, (static_cast<double>(on_at) - kStartLag) / rate);
    d.end = (static_cast<double>(off_at) - kEndLag) / rate;
    // Another lane that heard the same key over the same time and found its
    // tones near enough measured the same tones. A refusal is not taken
    // over: that lane may have heard only the digit's edge.
    s.measured.erase(
        std::remove_if(s.measured.begin(), s.measured.end(),
                       [&](const DtmfState::Measured& m) { return m.digit.end < d.start - 1.0; }),
        s.measured.end());
    for (const DtmfState::Measured& m : s.measured)
        if (m.ok && m.digit.digit == key && m.digit.start < d.end && d.start < m.digit.end) {
            d.low_hz = m.digit.low_hz;
            d.high_hz = m.digit.high_hz;
            s.heard.push_back(d);
            return;
        }
    int64_t a = static_cast<int64_t>(on_at) - kStartLag + kBlock / 2;
    int64_t b = static_cast<int64_t>(off_at) - kEndLag - kBlock / 4;
    a = std::max<int64_t>({a, 0, static_cast<int64_t>(l.fed) - int64_t(kHistory) + 1});
    if (b - a > kMeasureMax) {
        int64_t mid = (a + b) / 2;
        a = mid - kMeasureMax / 2;
        b = a + kMeasureMax;
    }
    if (b - a < kBlock) b = a + kBlock;
    std::vector<float> x(static_cast<size_t>(b - a));
    for (size_t i = 0; i < x.size(); ++i) {
        double hann = 0.5 - 0.5 * std::cos(2 * M_PI * (double(i) + 0.5) / double(x.size()));
        x[i] = static_cast<float>(hann * l.history[size_t(a + int64_t(i)) & (kHistory - 1)]);
    }
    // The lane shows every frequency divided by its scale.
    d.low_hz = measure(x, lo / l.scale) * l.scale;
    d.high_hz = measure(x, hi / l.scale) * l.scale;
    const bool ok = std::fabs(d.low_hz / lo - 1) <= kDtmfMaxOffset &&
                    std::fabs(d.high_hz / hi - 1) <= kDtmfMaxOffset;
    s.measured.push_back({d, ok});
    if (!ok) {
        ++s.rejected;
        return;
    }
    s.heard.push_back(d);
}

void on_realtime(void* user, int code, int, int) {
    auto& l = *static_cast<DtmfLane*>(user);
    if (l.on) digit_ended(l, l.on, l.on_at, l.fed);
    l.on = static_cast<char>(code);
    l.on_at = l.fed;
}

void run_blocks(DtmfLane& l) {
    size_t used = 0;
    while (l.block.size() - used >= size_t(kBlock)) {
        const int16_t* p = l.block.data() + used;
        for (int i = 0; i < kBlock; ++i) l.history[(l.fed + size_t(i)) & (kHistory - 1)] = p[i];
        // The moment of a confirmation is the end of the block it came in.
        l.fed += kBlock;
        dtmf_rx(l.rx, p, kBlock);
        used += kBlock;
    }
    l.block.erase(l.block.begin(), l.block.begin() + static_cast<long>(used));
}

// A Butterworth high-pass of the 4th order at 300 Hz: -29 dB at 131.8 Hz,
// nothing lost at 697 Hz.
void make_highpass(Biquad (&hp)[2], double rate) {
    const double q[2] = {0.5411961, 1.3065630};
    const double w = 2 * M_PI * 300 / rate, cw = std::cos(w);
    for (int i = 0; i < 2; ++i) {
        const double alpha = std::sin(w) / (2 * q[i]), a0 = 1 + alpha;
        hp[i].b0 = (1 + cw) / 2 / a0;
        hp[i].b1 = -(1 + cw) / a0;
        hp[i].b2 = (1 + cw) / 2 / a0;
        hp[i].a1 = -2 * cw / a0;
        hp[i].a2 = (1 - alpha) / a0;
    }
}

// The lanes' samples of the 8000 Hz sound as far as it goes, by cubic
// (Catmull-Rom) interpolation: at the tones' frequencies, under a tenth of a
// dB from the exact value, and the nominal lane gets the samples as they are.
void run_lanes(DtmfState& s) {
    const int64_t n = static_cast<int64_t>(s.base.size());
    double low = 1e300;
    auto give = [](DtmfLane& l, double y) {
        // Rounded to nearest (spandsp's header makes lrint a macro).
        const double r = y * 32767.0;
        long v = static_cast<long>(r + (r < 0 ? -0.5 : 0.5));
        l.block.push_back(static_cast<int16_t>(std::clamp(v, -32768L, 32767L)));
    };
    const float* b = s.base.data();
    for (DtmfLane& l : s.lanes) {
        const double step = 1 / l.scale;
        if (l.scale == 1) {
            // The nominal lane's samples are the sound's own.
            for (int64_t i = int64_t(l.pos) - int64_t(s.base_at); i < n; ++i) give(l, b[i]);
            l.pos = double(s.base_at + uint64_t(n));
        }
        while (l.scale != 1) {
            const double p = l.pos - double(s.base_at);  // never below 0
            const int64_t i = static_cast<int64_t>(p);
            if (i + 2 >= n) break;
            const double t = p - double(i);
            const double y0 = i > 0 ? b[i - 1] : 0.0, y1 = b[i], y2 = b[i + 1], y3 = b[i + 2];
            const double y =
                y1 +
                0.5 * t *
                    (y2 - y0 + t * (2 * y0 - 5 * y1 + 4 * y2 - y3 + t * (3 * (y1 - y2) + y3 - y0)));
            give(l, y);
            l.pos += step;
        }
        run_blocks(l);
        low = std::min(low, l.pos);
    }
    // Keep what the slowest lane still reads.
    const int64_t keep_from =
        std::max<int64_t>(0, int64_t(std::floor(low)) - 2 - int64_t(s.base_at));
    if (keep_from > 0) {
        s.base.erase(s.base.begin(), s.base.begin() + std::min<int64_t>(keep_from, n));
        s.base_at += uint64_t(std::min<int64_t>(keep_from, n));
    }
}

// Resamples `n` samples (with end set, what the resampler still holds) to
// the 8000 Hz sound, high-passed, and runs the lanes on it.
void resample(DtmfState& s, const float* in, size_t n, bool end) {
    s.out.clear();
    if (end)
        s.to_8k.finish(s.out);
    else
        s.to_8k.process(in, n, s.out);
    for (float v : s.out)
        s.base.push_back(static_cast<float>(s.highpass[1].run(s.highpass[0].run(v))));
    run_lanes(s);
}

// The lanes' digits, in order, as one: the same key heard by several lanes
// over the same time is one digit. A digit is settled once every lane has
// had the time to report it.
void merge(DtmfState& s, bool all) {
    const double now = double(s.in11) / kRate;
    std::sort(s.heard.begin(), s.heard.end(),
              [](const DtmfDigit& a, const DtmfDigit& b) { return a.start < b.start; });
    size_t used = 0;
    for (; used < s.heard.size(); ++used) {
        const DtmfDigit& d = s.heard[used];
        if (!all && d.end > now - kSettle) break;
        if (!s.line.empty() && s.digits.back().digit == d.digit &&
            d.start <= s.digits.back().end + kSameDigitGap) {
            s.digits.back().end = std::max(s.digits.back().end, d.end);
            s.line_end = std::max(s.line_end, d.end);
            continue;
        }
        if (!s.line.empty() && d.start - s.line_end >= kLineGap) close_line(s);
        if (s.line.empty()) s.line_start = d.start;
        s.line += d.digit;
        s.line_end = std::max(s.line_end, d.end);
        s.digits.push_back(d);
    }
    s.heard.erase(s.heard.begin(), s.heard.begin() + long(used));
    bool sounding = false;
    for (const DtmfLane& l : s.lanes) sounding = sounding || l.on;
    if (!s.line.empty() && s.heard.empty() && !sounding && (all || now - s.line_end >= kLineGap))
        close_line(s);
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

DtmfState::DtmfState() {
    make_highpass(highpass, kDtmfRate);
    const double scales[3] = {1.0, 1.015, 1 / 1.015};
    for (int i = 0; i < 3; ++i) {
        DtmfLane& l = lanes[i];
        l.owner = this;
        l.scale = scales[i];
        l.history.assign(kHistory, 0);
        l.rx = dtmf_rx_init(nullptr, on_digits, &l);
        if (!l.rx) std::abort();
        dtmf_rx_set_realtime_callback(l.rx, on_realtime, &l);
        // Q.24's twists are 8 dB normal and 4 dB reverse; spandsp refuses a
        // pair at its limit half the time in noise, so it gets 2 dB more.
        dtmf_rx_parms(l.rx, 0, 10, 6, -40);
    }
}

DtmfState::~DtmfState() {
    for (DtmfLane& l : lanes)
        if (l.rx) dtmf_rx_free(l.rx);
}

void dtmf_feed(DtmfState& s, const uint8_t* samples, size_t n) {
    s.in.resize(n);
    for (size_t i = 0; i < n; ++i) s.in[i] = (static_cast<float>(samples[i]) - 128.0f) / 128.0f;
    s.in11 += n;
    resample(s, s.in.data(), n, false);
    merge(s, false);
}

void dtmf_finish(DtmfState& s) {
    // What the resampler still holds, then silence long enough for spandsp
    // to see the end of a digit still sounding.
    float none = 0;
    resample(s, &none, 0, true);
    s.base.resize(s.base.size() + 4 * kBlock, 0.0f);
    run_lanes(s);
    for (DtmfLane& l : s.lanes) {
        if (l.on) digit_ended(l, l.on, l.on_at, l.fed);
        l.on = 0;
    }
    merge(s, true);
}

}  // namespace decode
