#include "decode/dtmf.h"

#include <algorithm>
#include <cmath>

namespace decode {

namespace {

constexpr int kWindow = kDtmfPiece * kDtmfSubs;  // 160 samples, 69 Hz apart: the
                                                 // neighbours of a tone fall near its nulls
constexpr double kLow[4] = {697, 770, 852, 941};
constexpr double kHigh[4] = {1209, 1336, 1477, 1633};
constexpr char kKeys[4][5] = {"123A", "456B", "789C", "*0#D"};

// What a window must show to count for a key: the two tones' share of the
// sound's energy, the largest ratio between them (twist, either way) and
// how far each stands above the others of its group. A key held down is
// kept on looser terms, so that noise or speech over it does not split it.
struct Terms {
    float share, twist, peak;
};
constexpr Terms kStart = {0.40f, 10.0f, 2.0f};  // twist 10 dB, peak 3 dB
constexpr Terms kHold = {0.20f, 20.0f, 1.6f};   // 13 dB, 2 dB
// The weakest tone taken: an amplitude of 0.0005 (-66 dBFS), below the
// card's last step; a recording fed finer reaches it.
constexpr float kFloor = 1.25e-7f;
// A key press begins after this many windows in a row (32 samples apart)
// heard it: a tone of 30 ms gives 8 to 10, one of 20 ms at most 7. It ends
// after this many in a row lost it: a pause of 30 ms gives about 8, a
// break of 10 ms (which does not end a digit) about 2.
constexpr int kOnWindows = 8;
// A window of the run that loses the key (speech over it) is passed over
// once without ending the run; it does not count towards kOnWindows.
constexpr int kRunHoles = 1;
constexpr int kOffWindows = 5;
// A window counts for a tone it holds mostly: the tone began about this
// many samples into the first window that heard it and ended as far before
// the end of the last.
constexpr int kEdge = 56;
// The longest stretch of a digit measured: 0.1 s, its last part.
constexpr int kMeasureMax = 1100;
// A tone whose second harmonic is within this of it (-12 dB) is a voice's.
constexpr double kHarmonic = 0.063;
// The low tone's second harmonic lies 4 % from a high tone: it is told
// apart only on a stretch this long.
constexpr int kHarmonicSpan = 600;

// A voice's fundamental, how close its harmonics must match the tones,
// how many bins from a tone a harmonic must lie to be weighed, the lowest
// harmonic weighed (the high-pass takes what lies below), and how strong
// those harmonics make a voice.
constexpr double kVoiceLow = 80, kVoiceHigh = 400, kVoiceMatch = 0.01, kVoiceBins = 3.5;
constexpr double kVoiceLowest = 350;
constexpr double kVoice = 0.2;

struct Tables {
    float re[8][kDtmfPiece], im[8][kDtmfPiece];  // e^-iwn over a piece
    std::complex<float> turn[8][kDtmfSubs];      // e^-iwn at each piece's start
    Tables() {
        for (int k = 0; k < 8; ++k) {
            const double w = 2 * M_PI * (k < 4 ? kLow[k] : kHigh[k - 4]) / kRate;
            for (int n = 0; n < kDtmfPiece; ++n) {
                re[k][n] = static_cast<float>(std::cos(w * n));
                im[k][n] = static_cast<float>(-std::sin(w * n));
            }
            for (int m = 0; m < kDtmfSubs; ++m)
                turn[k][m] = std::polar(1.0f, static_cast<float>(-w * kDtmfPiece * m));
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// The key a window's tone powers (amplitude squared over two) and mean
// square show on the given terms, or 0.
char heard_key(const std::array<float, 8>& p, float ms, const Terms& t) {
    const int row = int(std::max_element(p.begin(), p.begin() + 4) - p.begin());
    const int col = int(std::max_element(p.begin() + 4, p.end()) - p.begin());
    const float lo = p[size_t(row)], hi = p[size_t(col)];
    if (lo < kFloor || hi < kFloor || hi > lo * t.twist || lo > hi * t.twist) return 0;
    if (lo + hi < t.share * ms) return 0;
    for (int k = 0; k < 8; ++k)
        if (k != row && k != col && p[size_t(k)] * t.peak > (k < 4 ? lo : hi)) return 0;
    return kKeys[row][col - 4];
}

// The power of x at f Hz (a Goertzel filter over the whole stretch).
double power_at(const std::vector<float>& x, double f) {
    const double w = 2 * M_PI * f / kRate, c = 2 * std::cos(w);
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
double measure(const std::vector<float>& x, double nominal, double& power) {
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
    power = p[best];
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

void add_digit(DtmfState& s, const DtmfDigit& d) {
    if (!s.line.empty() && d.start - s.line_end >= kLineGap) close_line(s);
    if (s.line.empty()) s.line_start = d.start;
    s.line += d.digit;
    s.line_end = std::max(s.line_end, d.end);
    s.digits.push_back(d);
}

// The stretch [a, b) of the sound from the ring, Hann-windowed.
std::vector<float> stretch(const DtmfState& s, int64_t a, int64_t b) {
    std::vector<float> x(static_cast<size_t>(b - a));
    for (size_t i = 0; i < x.size(); ++i) {
        double hann = 0.5 - 0.5 * std::cos(2 * M_PI * (double(i) + 0.5) / double(x.size()));
        x[i] = static_cast<float>(hann * s.history[size_t(a + int64_t(i)) & (kDtmfHistory - 1)]);
    }
    return x;
}

// How much a voice whose harmonics the two tones could be puts between
// them: the mean power of the harmonics beside the tones', against the
// weaker tone. A voice's fundamental lies between 80 and 400 Hz, and it is
// told apart only where its harmonics lie clear of the tones' own skirts.
double voice(const std::vector<float>& x, double lo, double p_lo, double hi, double p_hi) {
    const double resolve = kVoiceBins * kRate / double(x.size());
    double worst = 0;
    for (int p = 2; p <= 12; ++p) {
        const double f0 = lo / p;
        if (f0 < std::max(kVoiceLow, resolve) || f0 > kVoiceHigh) continue;
        const int q = int(std::lround(hi / f0));
        if (std::fabs(q * f0 / hi - 1) > kVoiceMatch) continue;
        double sum = 0;
        int n = 0;
        for (int k : {p - 1, p + 1, q - 1, q + 1}) {
            if (k == p || k == q || k * f0 < kVoiceLowest) continue;
            sum += power_at(x, k * f0);
            ++n;
        }
        if (n > 0) worst = std::max(worst, sum / n / std::min(p_lo, p_hi));
    }
    return worst;
}

// Both tones near their nominal frequencies and neither a voice's harmonic.
bool tones_pass(const std::vector<float>& x, DtmfDigit& d, double lo, double hi) {
    double p_lo = 0, p_hi = 0;
    d.low_hz = measure(x, lo, p_lo);
    d.high_hz = measure(x, hi, p_hi);
    if (std::fabs(d.low_hz / lo - 1) > kDtmfMaxOffset ||
        std::fabs(d.high_hz / hi - 1) > kDtmfMaxOffset)
        return false;
    if (power_at(x, 2 * d.high_hz) > kHarmonic * p_hi) return false;
    if (voice(x, d.low_hz, p_lo, d.high_hz, p_hi) > kVoice) return false;
    return x.size() < size_t(kHarmonicSpan) || power_at(x, 2 * d.low_hz) <= kHarmonic * p_lo;
}

// The key is up: its tones are measured on its last stretch and the digit
// kept when they pass.
void release(DtmfState& s) {
    DtmfDigit d;
    d.digit = s.on;
    s.on = 0;
    s.misses = 0;
    const int64_t a0 = int64_t(s.on_from) * kDtmfPiece + kEdge;
    const int64_t b0 = int64_t(s.on_last) * kDtmfPiece + kWindow - kEdge;
    d.start = double(a0) / kRate;
    d.end = double(b0) / kRate;
    double lo = 0, hi = 0;
    dtmf_key_tones(d.digit, lo, hi);
    const int64_t oldest = int64_t(s.taken) - int64_t(kDtmfHistory) + 1;
    const int64_t b = b0;
    const int64_t a = std::max({a0, b - kMeasureMax, oldest, int64_t(0)});
    if (b - a < kDtmfPiece || !tones_pass(stretch(s, a, b), d, lo, hi)) {
        ++s.rejected;
        return;
    }
    add_digit(s, d);
}

// One window's verdict on the key press.
void step(DtmfState& s, const std::array<float, 8>& p, float ms) {
    const uint64_t k = s.windows++;
    const char key = heard_key(p, ms, kStart);
    if (s.on) {
        if (key == s.on || heard_key(p, ms, kHold) == s.on) {
            s.on_last = k;
            s.misses = 0;
        } else if (++s.misses >= kOffWindows) {
            release(s);
        }
    }
    if (key && key == s.run_key) {
        ++s.run;
    } else if (!key && s.run > 0 && s.holes < kRunHoles) {
        ++s.holes;
    } else {
        s.holes = 0;
        s.run_key = key;
        s.run = key ? 1 : 0;
        s.run_from = k;
    }
    if (!s.on && s.run_key && s.run >= kOnWindows) {
        s.on = s.run_key;
        s.on_from = s.run_from;
        s.on_last = k;
        s.misses = 0;
    }
}

// A piece is complete: its sums go into the ring, and the window of the
// last pieces is weighed.
void end_piece(DtmfState& s) {
    const Tables& tb = tables();
    const size_t slot = size_t(s.taken / kDtmfPiece - 1) % kDtmfSubs;
    const float* x = &s.history[size_t(s.taken - kDtmfPiece) & (kDtmfHistory - 1)];
    float e = 0;
    for (int n = 0; n < kDtmfPiece; ++n) e += x[n] * x[n];
    s.piece_energy[slot] = e;
    for (int k = 0; k < 8; ++k) {
        float re = 0, im = 0;
        for (int n = 0; n < kDtmfPiece; ++n) {
            re += x[n] * tb.re[k][n];
            im += x[n] * tb.im[k][n];
        }
        s.pieces[slot][size_t(k)] = {re, im};
    }
    if (s.taken < uint64_t(kWindow)) return;
    std::array<float, 8> p{};
    const float norm = 2.0f / (float(kWindow) * float(kWindow));
    for (int k = 0; k < 8; ++k) {
        std::complex<float> sum = 0;
        for (int m = 0; m < kDtmfSubs; ++m)
            sum += tb.turn[k][m] * s.pieces[(slot + 1 + size_t(m)) % kDtmfSubs][size_t(k)];
        p[size_t(k)] = std::norm(sum) * norm;
    }
    float ms = 0;
    for (float v : s.piece_energy) ms += v;
    step(s, p, ms / float(kWindow));
}

// Pieces start at multiples of kDtmfPiece and the ring holds whole pieces,
// so a piece's samples lie together in it.
static_assert(kDtmfHistory % kDtmfPiece == 0);

void take(DtmfState& s, float v) {
    const float y = static_cast<float>(s.highpass[1].run(s.highpass[0].run(v)));
    s.history[size_t(s.taken) & (kDtmfHistory - 1)] = y;
    ++s.taken;
    if (s.taken % kDtmfPiece == 0) end_piece(s);
}

void after_feed(DtmfState& s) {
    const double now = double(s.taken) / kRate;
    if (!s.on && !s.line.empty() && now - s.line_end >= kLineGap) close_line(s);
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
    make_highpass(highpass, kRate);
}

void dtmf_feed(DtmfState& s, const uint8_t* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) take(s, (static_cast<float>(samples[i]) - 128.0f) / 128.0f);
    after_feed(s);
}

void dtmf_feed(DtmfState& s, const float* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) take(s, samples[i]);
    after_feed(s);
}

void dtmf_finish(DtmfState& s) {
    // Silence long enough for a key still down to come up.
    for (int i = 0; i < (kOffWindows + kDtmfSubs + 1) * kDtmfPiece; ++i) take(s, 0.0f);
    if (s.on) release(s);
    close_line(s);
}

}  // namespace decode
