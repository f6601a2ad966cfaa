#include "decode/tones.h"

#include <algorithm>
#include <cmath>

namespace decode {

namespace {

constexpr double kBinHz = kRate / kFrame;
// The band a tone's purity is judged in: 250 to 3500 Hz, clear of the
// sub-audible tones below it.
constexpr int kBandLo = 6, kBandHi = 81;
// Where a tone's peak is looked for: the whole band, so that a tone beyond
// the limits is seen there and refused rather than read off a neighbour.
constexpr int kPeakLo = kBandLo, kPeakHi = kBandHi - 2;
// A frame carries a tone when the five bins around its peak hold this share
// of the band's energy, and at least the energy of a tone 2.5 steps of the
// 8-bit scale high (6144 A^2 for the Hann frame).
constexpr double kPurity = 0.55;
constexpr double kPeakSpread = 0.75;      // bins between a tone and its peak bin
constexpr double kSecond = 0.125;         // another tone 9 dB down makes a frame no tone's
constexpr double kSecondOverMedian = 30;  // and its peak this far above the median bin
constexpr double kFloor = 6144.0 * 2.5 * 2.5;
constexpr double kJoin = 0.01;     // a frame joins the tone within 1 % of its mean
constexpr double kJoinHz = 5.0;    // or 5 Hz, what noise moves a low tone's frame by
constexpr double kSteady = 0.007;  // the tone's first and last thirds agree within this
constexpr int kMaxMisses = 2;      // frames a tone may skip (noise)
constexpr int kLead = 6;           // frames before a tone whose level is kept
constexpr size_t kMinFrames = 8;   // shorter tones (under 0.1 s) are ignored
// Tones just outside the band, clear of the sub-audible tones (254.1 Hz at
// most), that count as tones around a page: after this many frames.
constexpr double kForeignLo = 259, kForeignHi = 3500;
constexpr int kForeignFrames = 4;

struct Tables {
    std::array<float, kFrame> window;
    std::array<std::complex<float>, kFrame / 2> twiddle;
    std::array<uint16_t, kFrame> reversed;
    Tables() {
        for (int i = 0; i < kFrame; ++i) {
            window[size_t(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / kFrame));
            int r = 0;
            for (int b = 1, v = i; b < kFrame; b <<= 1, v >>= 1) r = (r << 1) | (v & 1);
            reversed[size_t(i)] = static_cast<uint16_t>(r);
        }
        for (int k = 0; k < kFrame / 2; ++k)
            twiddle[size_t(k)] = std::polar(1.0f, static_cast<float>(-2 * M_PI * k / kFrame));
    }
    // In place, forward, unscaled.
    void fft(std::complex<float>* x) const {
        for (int i = 0; i < kFrame; ++i)
            if (int r = reversed[size_t(i)]; r > i) std::swap(x[i], x[r]);
        for (int len = 2; len <= kFrame; len <<= 1) {
            const int half = len / 2, step = kFrame / len;
            for (int i = 0; i < kFrame; i += len)
                for (int j = 0; j < half; ++j) {
                    std::complex<float> t = x[i + j + half] * twiddle[size_t(j * step)];
                    x[i + j + half] = x[i + j] - t;
                    x[i + j] += t;
                }
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

double centre(uint64_t frame) {
    return static_cast<double>(frame) * kHop + kFrame / 2.0;
}

float level_at(const ToneState& s, uint64_t frame, int bin) {
    const auto& p = s.power[frame % kRingFrames];
    return std::sqrt(p[size_t(bin - 1)] + p[size_t(bin)] + p[size_t(bin + 1)]);
}

void emit(ToneState& s, Event e) {
    s.events.push_back(std::move(e));
}

// A tone has been found: it may end a page, be one's first tone, or be a
// long tone on its own. `before` is where the tone before it ended: a tone
// that follows another within a page's gap is a tune's, not a page's first
// tone, and a page whose tone B runs on into another tone waits for it
// (settle_page).
void sequence(ToneState& s, const Tone& t, double before) {
    const double d = t.end - t.start;
    if (s.have_a) {
        s.have_a = false;
        const double gap = t.start - s.a.end;
        if (gap >= -kDurationSlack && gap <= kMaxGap + kDurationSlack &&
            d >= kMinB - kDurationSlack && d <= kMaxB + kDurationSlack &&
            std::fabs(t.hz - s.a.hz) > 0.015 * s.a.hz) {
            Event e;
            e.kind = Event::PAGE;
            e.start = s.a.start;
            e.a_hz = s.a.hz;
            e.b_hz = t.hz;
            e.a_s = s.a.end - s.a.start;
            e.b_s = d;
            s.have_page = true;
            s.page = e;
            s.page_b_end = t.end;
            return;
        }
    }
    if (d >= kMinLong - kDurationSlack) {
        Event e;
        e.kind = Event::LONGTONE;
        e.start = t.start;
        e.a_hz = t.hz;
        e.a_s = d;
        emit(s, e);
        return;
    }
    if (d >= kMinA - kShortASlack && d <= kMaxA + kDurationSlack && t.start - before >= kMaxGap) {
        s.have_a = true;
        s.a = t;
    }
}

// Where the tone's level crosses half its steady level near `from`, in
// samples: searching back from `from` for a start (dir -1), on for an end.
double edge(const ToneState& s, uint64_t base, uint64_t from, int dir, float thr) {
    auto lv = [&](uint64_t f) { return s.level[size_t(f - base)]; };
    const uint64_t top = base + s.level.size() - 1;
    uint64_t j = from;
    // Move to the last frame (in the search direction) at or above thr.
    if (lv(j) < thr) {
        while (lv(j) < thr && (dir < 0 ? j < s.last : j > s.first)) j -= uint64_t(dir);
    } else {
        while ((dir < 0 ? j > base : j < top) && lv(j + uint64_t(dir)) >= thr) j += uint64_t(dir);
    }
    const bool has_next = dir < 0 ? j > base : j < top;
    if (!has_next) return centre(j) + dir * kHop / 2.0;
    const uint64_t k = j + uint64_t(dir);
    const float a = lv(j), b = lv(k);
    double frac = a > b ? (a - thr) / (a - b) : 0.5;
    return centre(j) + dir * kHop * std::clamp(frac, 0.0, 1.0);
}

// The followed tone has ended. When `boundary` is set, the next tone began
// at once and the two meet there.
void end_tone(ToneState& s, const double* boundary, double* start_of_next) {
    s.in_tone = false;
    const size_t n = s.hz.size();
    if (n < kMinFrames) return;
    // The frequency: the mean over the frames inside the tone.
    const size_t lo = 1, hi = n - 1;
    double sum = 0;
    for (size_t i = lo; i < hi; ++i) sum += s.hz[i];
    const double hz = sum / double(hi - lo);
    const size_t third = (hi - lo) / 3;
    double first = 0, last = 0;
    for (size_t i = 0; i < third; ++i) {
        first += s.hz[lo + i];
        last += s.hz[hi - 1 - i];
    }
    if (third > 0 && std::fabs(first - last) / double(third) > kSteady * hz) {
        s.have_a = false;
        s.last_end = (boundary ? *boundary : centre(s.last) + kHop / 2.0) / kRate;
        return;
    }
    const uint64_t base = s.level_base;
    std::vector<float> steady(s.level.begin() + long(s.first - base),
                              s.level.begin() + long(s.last - base) + 1);
    std::nth_element(steady.begin(), steady.begin() + long(steady.size() / 2), steady.end());
    const float thr = 0.5f * steady[steady.size() / 2];
    Tone t;
    t.hz = hz;
    t.start = (s.start_at >= 0 ? s.start_at : edge(s, base, s.first, -1, thr)) / kRate;
    t.end = (boundary ? *boundary : edge(s, base, s.last, +1, thr)) / kRate;
    if (start_of_next) *start_of_next = boundary ? *boundary : -1;
    s.have_prev_tone = true;
    s.prev_last = s.last;
    s.prev_bin = s.bin;
    s.tones.push_back(t);
    const double before = std::max(s.last_end, s.foreign_end <= t.end ? s.foreign_end : s.last_end);
    s.last_end = t.end;
    sequence(s, t, before);
}

// A page waits until no tone can follow its tone B within a page's gap any
// more: a tone that does (for as long as a tone must last) makes it a
// tune's.
void settle_page(ToneState& s, uint64_t m) {
    if (!s.have_page) return;
    const double until = s.page_b_end + kMaxGap;
    if (s.in_tone && s.hz.size() >= kMinFrames) {
        const double start = (s.start_at >= 0 ? s.start_at : centre(s.first) - kHop) / kRate;
        if (start < until) {
            s.have_page = false;
            return;
        }
    }
    if (centre(m) / kRate > until + double(kMinFrames + kMaxMisses + 1) * kHop / kRate) {
        s.have_page = false;
        emit(s, s.page);
    }
}

void start_tone(ToneState& s, uint64_t m, double hz) {
    s.in_tone = true;
    s.misses = 0;
    s.first = s.last = m;
    s.bin = std::clamp(static_cast<int>(std::lround(hz / kBinHz)), 1, kBins - 2);
    s.sum_hz = hz;
    s.hz.assign(1, static_cast<float>(hz));
    s.level.clear();
    const uint64_t from = m >= kLead ? m - kLead : 0;
    s.level_base = from;
    for (uint64_t j = from; j <= m; ++j) s.level.push_back(level_at(s, j, s.bin));
    // A tone right after one in (nearly) the same bins: the level cannot
    // tell them apart, so they meet halfway between their frames.
    s.start_at = -1;
    if (s.have_prev_tone && m - s.prev_last <= kMaxMisses + 2 &&
        std::abs(s.bin - s.prev_bin) <= 2) {
        s.start_at = (centre(s.prev_last) + centre(m)) / 2 - kHop / 2.0;
        s.tones.back().end = s.start_at / kRate;
        if (s.have_a) s.a.end = s.start_at / kRate;
    }
}

void follow(ToneState& s, uint64_t m, bool tonal, double hz) {
    if (s.in_tone) {
        const double mean = s.sum_hz / double(s.hz.size());
        s.level.push_back(level_at(s, m, s.bin));
        if (tonal && std::fabs(hz - mean) <= std::max(kJoin * mean, kJoinHz)) {
            s.hz.push_back(static_cast<float>(hz));
            s.sum_hz += hz;
            s.last = m;
            s.misses = 0;
            return;
        }
        if (tonal) {
            // Another tone right away: they meet between their frames.
            double boundary = (centre(s.last) + centre(m)) / 2 - kHop / 2.0;
            double next_start = -1;
            end_tone(s, &boundary, &next_start);
            start_tone(s, m, hz);
            if (next_start >= 0) s.start_at = next_start;
            return;
        }
        if (++s.misses <= kMaxMisses) return;
        end_tone(s, nullptr, nullptr);
        return;
    }
    if (tonal) start_tone(s, m, hz);
}

// A tone just outside the band (a tune's lowest notes, a highest) is none
// to report, but it is a tone before tone A or after tone B all the same.
void note_foreign(ToneState& s, uint64_t m, bool foreign) {
    s.foreign = foreign ? s.foreign + 1 : 0;
    if (s.foreign < kForeignFrames) return;
    s.foreign_end = (centre(m) + kHop / 2.0) / kRate;
    const double start = (centre(m + 1 - uint64_t(s.foreign)) - kHop) / kRate;
    if (s.have_page && s.foreign >= int(kMinFrames) && start < s.page_b_end + kMaxGap)
        s.have_page = false;
}

// Whether a frame holds another tone beside its peak's within 9 dB of it:
// a touch-tone pair or a chord, not one tone.
bool second_tone(const std::array<float, kBins>& p, int peak, double around) {
    int other = -1;
    for (int k = kBandLo + 1; k < kBandHi; ++k)
        if (std::abs(k - peak) > 3 && (other < 0 || p[size_t(k)] > p[size_t(other)])) other = k;
    if (other < 0) return false;
    double e = 0;
    for (int k = std::max(other - 2, kBandLo); k <= std::min(other + 2, kBandHi); ++k)
        e += p[size_t(k)];
    if (e < kSecond * around) return false;
    // Noise as strong as the tone has its own peaks of that height; a tone
    // stands far above the band's median bin.
    std::array<float, kBandHi - kBandLo + 1> band;
    std::copy(p.begin() + kBandLo, p.begin() + kBandHi + 1, band.begin());
    std::nth_element(band.begin(), band.begin() + band.size() / 2, band.end());
    return p[size_t(other)] >= kSecondOverMedian * band[band.size() / 2];
}

// One frame's spectrum, bins 0 to kBins - 1.
void analyse(ToneState& s, const std::complex<float>* X) {
    const uint64_t m = s.next_frame++;
    auto& p = s.power[m % kRingFrames];
    for (int k = 0; k < kBins; ++k) p[size_t(k)] = std::norm(X[k]);
    double band = 0;
    for (int k = kBandLo; k <= kBandHi; ++k) band += p[size_t(k)];
    int peak = kPeakLo;
    for (int k = kPeakLo + 1; k <= kPeakHi; ++k)
        if (p[size_t(k)] > p[size_t(peak)]) peak = k;
    double around = 0;
    for (int k = std::max(peak - 2, kBandLo); k <= std::min(peak + 2, kBandHi); ++k)
        around += p[size_t(k)];
    bool tonal = s.have_prev && around >= kFloor && around >= kPurity * band &&
                 !second_tone(p, peak, around);
    double hz = 0;
    if (tonal) {
        // The phase the peak's bin gained over one hop, against what its
        // centre frequency gains (half a turn per bin for a hop of half a
        // frame), gives the tone's offset from that centre.
        double d = std::arg(X[peak] * std::conj(s.prev[size_t(peak)])) - M_PI * peak;
        d = std::remainder(d, 2 * M_PI);
        hz = (peak + d / M_PI) * kBinHz;
        // A tone lies within half a bin or so of its peak bin; farther, the
        // phase has wrapped and the frequency is not the tone's.
        tonal = std::fabs(hz / kBinHz - peak) <= kPeakSpread;
        const bool inside = hz >= kMinHz * 0.985 && hz <= kMaxHz * 1.015;
        note_foreign(s, m, tonal && !inside && hz >= kForeignLo && hz <= kForeignHi);
        tonal = tonal && inside;
    } else {
        note_foreign(s, m, false);
    }
    std::copy(X, X + kBins, s.prev.begin());
    s.have_prev = true;
    follow(s, m, tonal, hz);
    settle_page(s, m);
}

void frame(ToneState& s, const float* x) {
    const Tables& tb = tables();
    std::complex<float> X[kFrame];
    for (int i = 0; i < kFrame; ++i) X[i] = x[i] * tb.window[size_t(i)];
    tb.fft(X);
    analyse(s, X);
}

// Two frames a hop apart in one transform, one as its real part and one as
// its imaginary part: they are real, so their spectra separate again.
void frame_pair(ToneState& s, const float* x) {
    const Tables& tb = tables();
    std::complex<float> Z[kFrame], A[kBins], B[kBins];
    for (int i = 0; i < kFrame; ++i)
        Z[i] = std::complex<float>(x[i] * tb.window[size_t(i)], x[i + kHop] * tb.window[size_t(i)]);
    tb.fft(Z);
    for (int k = 0; k < kBins; ++k) {
        const std::complex<float> z = Z[k], c = std::conj(Z[(kFrame - k) % kFrame]);
        A[k] = 0.5f * (z + c);
        const std::complex<float> d = 0.5f * (z - c);
        B[k] = std::complex<float>(d.imag(), -d.real());  // d / i
    }
    analyse(s, A);
    analyse(s, B);
}

// Frames go in pairs (frames 2j and 2j + 1), so how the sound is cut never
// changes a result; `all` takes a last single frame too.
void run_frames(ToneState& s, bool all = false) {
    size_t used = 0;
    while (s.pending.size() - used >= size_t(kFrame + kHop)) {
        frame_pair(s, s.pending.data() + used);
        used += 2 * kHop;
    }
    if (all && s.pending.size() - used >= size_t(kFrame)) {
        frame(s, s.pending.data() + used);
        used += kHop;
    }
    s.pending.erase(s.pending.begin(), s.pending.begin() + long(used));
}

}  // namespace

void tones_feed(ToneState& s, const uint8_t* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) s.pending.push_back(static_cast<float>(samples[i]) - 128.0f);
    run_frames(s);
}

void tones_feed(ToneState& s, const float* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) s.pending.push_back(samples[i] * 128.0f);
    run_frames(s);
}

void tones_finish(ToneState& s) {
    // Silence after the end lets the last tone's level fall.
    s.pending.resize(s.pending.size() + size_t(kFrame + (kMaxMisses + 2) * kHop), 0.0f);
    run_frames(s, true);
    if (s.in_tone) end_tone(s, nullptr, nullptr);
    tones_give_waiting(s);
}

void tones_give_waiting(ToneState& s) {
    if (s.have_page) emit(s, s.page);
    s.have_page = false;
}

}  // namespace decode
