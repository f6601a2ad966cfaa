#include "decode/selcall.h"

#include <algorithm>
#include <cmath>

namespace decode {

namespace {

constexpr double kRate = 11000;
// A frame carries a tone when its strongest table tone holds this share of
// the frame's energy.
constexpr float kShare = 0.35f;
// Frames quieter than a mean square of 2 steps of the 8-bit scale carry none.
constexpr float kQuietSquare = 2.0f;
// Frames without a tone that may lie between two tones of one call.
constexpr int kMaxGap = 2;
// A tone longer than this is no tone of a call.
constexpr double kMaxToneMs = 200;
// The tones of one call are as long as each other: they measure within
// three frames and a half of each other, the edges of the call included
// (where two tones meet, the frame between goes to one or the other).
constexpr double kSpreadMs = 35;
// A frame whose frequency lies within this of the tone's, as measured so
// far, still belongs to it (a table's tones lie at least 6.5 % apart)...
constexpr double kSameTone = 0.03;
// ...when its strongest filter lies within this of the tone too (the tones
// of neighbouring tables lie closer than the tones of one).
constexpr double kSameFilter = 0.045;
// A call's tones lie within this of their table's frequencies.
constexpr double kTolerance = 0.025;

// Tones 0-9, A-F; E repeats the digit before. The tables multimon-ng
// reads, DZVEI among them: the ZVEI tones a step lower, 2400 Hz the repeat.
const std::vector<SelcallSystem> kSystems = {
    {"ZVEI1",
     70,
     {2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200,  //
      2800, 810, 970, 885, 2600, 680}},
    {"ZVEI2",
     70,
     {2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200,  //
      885, 825, 740, 680, 970, 2600}},
    {"ZVEI3",
     70,
     {2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200,  //
      885, 810, 2800, 680, 970, 2600}},
    {"DZVEI",
     70,
     {2200, 970, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000,  //
      825, 740, 2600, 885, 2400, 680}},
    {"CCIR",
     100,
     {1981, 1124, 1197, 1275, 1358, 1446, 1540, 1640, 1747, 1860,  //
      2400, 930, 2247, 991, 2110, 1055}},
    {"EEA",
     40,
     {1981, 1124, 1197, 1275, 1358, 1446, 1540, 1640, 1747, 1860,  //
      1055, 930, 2400, 991, 2110, 2247}},
};

// Every table's tones, each once, with their Goertzel coefficients.
struct Bank {
    std::array<double, kSelcallFreqs> hz{};
    std::array<float, kSelcallFreqs> coeff{};
    // How the filter output is turned back by its own tone's phase over
    // one hop: what is left of the turn from frame to frame is how far the
    // tone heard lies from it.
    std::array<std::complex<float>, kSelcallFreqs> back{}, feedback{};
    // A Hann window: a tone up to 1.5 % off its table's frequency loses
    // little, and a frame sees less of the tones either side. It also keeps
    // a tone that is strongest in a filter within 45 Hz of it, inside the
    // 50 Hz either side that the turn over a hop can tell.
    std::array<float, kSelcallWindow> window{};
    float share_scale = 0;  // a windowed tone's power to its share of the energy
    int count = 0;
    Bank() {
        for (const SelcallSystem& sys : kSystems)
            for (double f : sys.hz)
                if (std::find(hz.begin(), hz.begin() + count, f) == hz.begin() + count &&
                    count < kSelcallFreqs)
                    hz[size_t(count++)] = f;
        for (size_t k = 0; k < size_t(count); ++k) {
            const double w = 2 * M_PI * hz[k] / kRate;
            coeff[k] = float(2 * std::cos(w));
            back[k] = std::polar(1.0f, float(-w * kSelcallHop));
            feedback[k] = std::polar(1.0f, float(-w));
        }
        double sum = 0, sum_sq = 0;
        for (size_t i = 0; i < window.size(); ++i) {
            window[i] = float(0.5 - 0.5 * std::cos(2 * M_PI * (double(i) + 0.5) / kSelcallWindow));
            sum += window[i];
            sum_sq += double(window[i]) * window[i];
        }
        share_scale = float(2 * sum_sq / (sum * sum));
    }
};

const Bank& bank() {
    static const Bank b;
    return b;
}

double tone_ms(const SelcallTone& t) {
    return double(t.last - t.first + 1) * kSelcallHop / kRate * 1000;
}

int strongest(const std::array<float, kSelcallFreqs>& p) {
    return int(std::max_element(p.begin(), p.begin() + bank().count) - p.begin());
}

// The systems a call of tones this long may be in: the length the
// boundaries between tones leave each of them measured.
bool length_fits(const SelcallSystem& sys, double mean_ms, double shortest, double longest) {
    const double lo = sys.tone_ms < 50 ? 0 : sys.tone_ms < 80 ? 50 : 80;
    const double hi = sys.tone_ms < 50 ? 50 : sys.tone_ms < 80 ? 80 : 160;
    return mean_ms >= lo && mean_ms < hi && shortest >= 0.6 * sys.tone_ms &&
           longest <= 1.6 * sys.tone_ms && longest - shortest <= kSpreadMs;
}

// The tone's frequency as measured; its first frame's strongest tone when
// it has no two frames in a row.
double heard_hz(const SelcallTone& t) {
    return t.weight > 0 ? t.hz_sum / t.weight : bank().hz[size_t(t.label)];
}

// One tone as `sys` reads it: the digit or letter whose tone lies nearest
// the one heard, 0 when none lies within the tolerance; `error` grows by
// how far it lies.
char read_tone(const SelcallSystem& sys, double heard, double& error) {
    int best = 0;
    for (int d = 1; d < 16; ++d)
        if (std::fabs(sys.hz[size_t(d)] - heard) < std::fabs(sys.hz[size_t(best)] - heard))
            best = d;
    const double off = std::fabs(sys.hz[size_t(best)] / heard - 1);
    if (off > kTolerance) return 0;
    error += off;
    return "0123456789ABCDEF"[best];
}

// A call as one system reads it.
struct Reading {
    std::string call;  // repeats resolved; empty when it does not read
    int letters = 0;   // tones that are no digit
    double error = 0;  // summed over the tones
    // Fewer letters first, then tones closer to the table's.
    bool better_than(const Reading& o) const {
        if (o.call.empty()) return !call.empty();
        if (call.empty()) return false;
        return letters != o.letters ? letters < o.letters : error < o.error - 1e-9;
    }
};

// The call in `sys`; empty when a tone is not in its table or the call
// starts with the repeat tone.
Reading read_call(const SelcallSystem& sys, const std::vector<SelcallTone>& tones) {
    Reading r;
    for (const SelcallTone& t : tones) {
        const char c = read_tone(sys, heard_hz(t), r.error);
        if (c == 0 || (c == 'E' && r.call.empty())) return {};
        r.call += c == 'E' ? r.call.back() : c;
    }
    for (char c : r.call) r.letters += c < '0' || c > '9';
    return r;
}

// Five tones read in the system whose lengths fit and that reads them with
// the fewest letters, the closest tones, else the first in the table: where
// ZVEI1 and ZVEI2 read the same digits, the call is named ZVEI1.
void read_sequence(SelcallState& s) {
    std::vector<SelcallTone> tones;
    tones.swap(s.tones);
    if (tones.size() != 5) return;
    double sum = 0, shortest = 1e9, longest = 0;
    for (const SelcallTone& t : tones) {
        const double ms = tone_ms(t);
        sum += ms;
        shortest = std::min(shortest, ms);
        longest = std::max(longest, ms);
    }
    Reading best;
    const char* name = nullptr;
    for (const SelcallSystem& sys : kSystems) {
        if (!length_fits(sys, sum / 5, shortest, longest)) continue;
        Reading r = read_call(sys, tones);
        if (r.better_than(best)) {
            best = std::move(r);
            name = sys.name;
        }
    }
    if (!name) return;
    SelcallReport found;
    found.system = name;
    found.digits = std::move(best.call);
    // A tone rising from quiet is taken from the frame that holds 60 % of it.
    found.start = (double(tones.front().first) * kSelcallHop + 0.6 * kSelcallWindow) / kRate;
    s.reports.push_back(std::move(found));
}

void end_tone(SelcallState& s) {
    if (!s.in_tone) return;
    s.in_tone = false;
    // One frame is the mix where two tones meet, no tone of its own.
    if (s.tone.last == s.tone.first) return;
    if (tone_ms(s.tone) > kMaxToneMs) {
        // A long tone ends the call before it and is none of its tones.
        read_sequence(s);
        s.tones.clear();
        return;
    }
    // A run longer than a call is no call: kept one past five, no more.
    if (s.tones.size() <= 5) s.tones.push_back(s.tone);
}

// A frame's tone as measured: the frequency of its strongest filter `k`
// and the turn of that filter's phase since the frame before.
struct FrameTone {
    int k = 0;
    double hz = 0, weight = 0;
};

FrameTone measure(const SelcallState& s, int k) {
    const Bank& b = bank();
    const std::complex<float> turn =
        s.x_now[size_t(k)] * std::conj(s.x_before[size_t(k)]) * b.back[size_t(k)];
    return {k, b.hz[size_t(k)] + std::arg(turn) * kRate / (2 * M_PI * kSelcallHop), std::abs(turn)};
}

// Whether the frame goes on with the tone being heard: its filter lies
// near the tone as measured so far (its first frame's filter before it has
// a measure), and where the frame before was the tone's too, so does the
// turn since then. Where two tones meet, the turn of the new one's filter
// from a frame of the old one's is no measure of either, nor is the turn
// from a frame without a tone.
bool continues(const SelcallState& s, const FrameTone& f) {
    if (!s.in_tone) return false;
    const SelcallTone& t = s.tone;
    const double ref = heard_hz(t);
    if (std::fabs(bank().hz[size_t(f.k)] / ref - 1) > kSameFilter) return false;
    return s.frame != t.last + 1 || t.weight <= 0 || std::fabs(f.hz / ref - 1) <= kSameTone;
}

void no_tone_frame(SelcallState& s) {
    if (++s.gap > kMaxGap) {
        end_tone(s);
        read_sequence(s);
        return;
    }
}

void tone_frame(SelcallState& s, const FrameTone& f) {
    s.gap = 0;
    if (continues(s, f)) {
        SelcallTone& t = s.tone;
        if (s.frame == t.last + 1) {
            t.hz_sum += f.weight * f.hz;
            t.weight += f.weight;
        }
        t.last = s.frame;
        return;
    }
    // The first frame's turn is from a frame of another tone or none.
    end_tone(s);
    s.in_tone = true;
    s.tone = SelcallTone{};
    s.tone.label = f.k;
    s.tone.first = s.tone.last = s.frame;
}

void frame(SelcallState& s) {
    const Bank& b = bank();
    std::array<float, kSelcallFreqs> s1{}, s2{}, p{};
    float energy = 0, windowed = 0;
    for (unsigned i = 0; i < kSelcallWindow; ++i) {
        const float raw = s.ring[(s.at + i) % kSelcallWindow], x = raw * b.window[i];
        energy += raw * raw;
        windowed += x * x;
        for (size_t k = 0; k < kSelcallFreqs; ++k) {
            const float v = x + b.coeff[k] * s1[k] - s2[k];
            s2[k] = s1[k];
            s1[k] = v;
        }
    }
    s.x_before = s.x_now;
    for (size_t k = 0; k < size_t(b.count); ++k) {
        p[k] = s1[k] * s1[k] + s2[k] * s2[k] - b.coeff[k] * s1[k] * s2[k];
        s.x_now[k] = s1[k] - b.feedback[k] * s2[k];
    }
    const int best = strongest(p);
    const float share = b.share_scale * p[size_t(best)] / (windowed + 1e-9f);
    if (energy >= kQuietSquare * kSelcallWindow && share >= kShare)
        tone_frame(s, measure(s, best));
    else
        no_tone_frame(s);
    ++s.frame;
}

}  // namespace

const std::vector<SelcallSystem>& selcall_systems() {
    return kSystems;
}

const SelcallSystem* find_selcall_system(const std::string& name) {
    for (const SelcallSystem& sys : kSystems)
        if (name == sys.name) return &sys;
    return nullptr;
}

void selcall_feed(SelcallState& s, const uint8_t* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        s.ring[s.at] = float(samples[i]) - 128.0f;
        if (++s.at == kSelcallWindow) s.at = 0;
        ++s.samples;
        if (++s.since_frame == kSelcallHop && s.samples >= kSelcallWindow) {
            s.since_frame = 0;
            frame(s);
        } else if (s.since_frame == kSelcallHop) {
            s.since_frame = 0;
        }
    }
}

void selcall_finish(SelcallState& s) {
    end_tone(s);
    read_sequence(s);
}

}  // namespace decode
