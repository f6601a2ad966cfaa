#include "share/screen/level_view.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "platform/terminal/console.h"
#include "share/screen/bars.h"
#include "share/screen/layout.h"
#include "share/screen/screen.h"
#include "share/screen/spectrum.h"

LevelViewState level_view;

namespace {

constexpr int FIRST_SAMPLE = 16;  // the stretch the classic view analyses: bytes 16 to 271
constexpr int N = 256;
constexpr int BINS = N / 2 + 1;  // 0 to 128; bin 128 is 5500 Hz, half the sampling rate
constexpr int MAX_LEVEL = 30;
constexpr double FULL_SCALE = 128.0;  // the largest swing around the silent level 128

// A full-scale sine's power summed over its band: the periodic Hann window
// gives a tone on a bin centre N/4 per unit of amplitude there and half that
// in each neighbour, so a tone on the band's middle bin gives 1.5 (N A / 4)^2.
// That is the tone's whole power in the half spectrum (3/32 N^2 A^2), so a
// tone elsewhere inside the band, its power spread over more bins, reads
// nearly the same.
constexpr double REFERENCE_POWER = 1.5 * (N * FULL_SCALE / 4.0) * (N * FULL_SCALE / 4.0);

// The transform: planned once, on its own arrays, for the life of the program.
struct Transform {
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
    float window[N];

    Transform() {
        in = fftwf_alloc_real(N);
        out = fftwf_alloc_complex(BINS);
        if (in && out) plan = fftwf_plan_dft_r2c_1d(N, in, out, FFTW_ESTIMATE);
        if (!plan) {
            // Only memory can run out here; start-up makes the plan, so this
            // ends the program before the screen is taken.
            std::fputs("tonegrid: no memory for the level view's transform\n", stderr);
            std::exit(255);
        }
        for (int n = 0; n < N; ++n)
            window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / N));
    }
    ~Transform() {
        fftwf_destroy_plan(plan);
        fftwf_free(out);
        fftwf_free(in);
    }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
};

Transform& transform() {
    static Transform t;
    return t;
}

// The blanks above the classic bars as the classic view leaves them: in the band's
// colour up to where its bar has reached, in the cleared panel's colour
// above. Blanks look alike, but the panel is then cell for cell the classic view's.
void restore_classic_blanks() {
    layout::set_window(layout::SPECTRUM_WINDOW);
    con::textbackground(con::BLACK);
    for (int b = 0; b < LEVEL_BANDS; ++b) {
        const int filled = (spectrum.fftold[b] + 1) / 2;  // cells holding the bar
        const int reached = (level_view.classic_reach[b] + 1) / 2;
        const int band_colour = b % 16 == con::BLACK ? con::RED : b % 16;
        for (int cell = filled; cell < 15; ++cell) {
            con::textcolor(cell < reached ? band_colour : level_view.cleared_colour);
            con::gotoxy(b + 6, 15 - cell);
            con::cputs(" ");
        }
    }
}

}  // namespace

void prepare_level_view() {
    transform();
}

void band_powers(const unsigned char* buffer, double power[LEVEL_BANDS]) {
    Transform& t = transform();
    for (int n = 0; n < N; ++n)
        t.in[n] = (static_cast<float>(buffer[FIRST_SAMPLE + n]) - 128.0f) * t.window[n];
    fftwf_execute(t.plan);

    double bin[BINS];
    for (int k = 0; k < BINS; ++k) {
        const double re = t.out[k][0], im = t.out[k][1];
        bin[k] = re * re + im * im;
    }
    // Band b is centred on bin 4b + 4, (b + 1) * 171.875 Hz like the classic view's
    // band b, and reaches half a band to each side: bins 4b + 2 to 4b + 6,
    // the two on the edges shared with the neighbours at half weight. The
    // last band ends at bin 128, where the spectrum ends.
    for (int b = 0; b < LEVEL_BANDS; ++b) {
        const int first = 4 * b + 2, last = 4 * b + 6;
        double sum = 0.5 * bin[first];
        for (int k = first + 1; k < last && k < BINS; ++k) sum += bin[k];
        if (last < BINS) sum += 0.5 * bin[last];
        power[b] = sum / REFERENCE_POWER;
    }
}

namespace {

// The height of a power: ceil((dBFS + 60) / 2) half cells, from 0 to the
// top.
int16_t half_cells_by_log(double power) {
    if (!(power > 0.0)) return 0;
    const double half_cells = std::ceil((10.0 * std::log10(power) + 60.0) / 2.0);
    if (half_cells <= 0.0) return 0;
    if (half_cells >= MAX_LEVEL) return MAX_LEVEL;
    return static_cast<int16_t>(half_cells);
}

// The least power that reaches each height 1 to MAX_LEVEL by that rule,
// found once by bisection over the positive doubles (which order as their
// bit patterns), so that a pass compares powers instead of taking 32
// logarithms, with the same heights.
struct Thresholds {
    double least[MAX_LEVEL];
    Thresholds() {
        for (int k = 1; k <= MAX_LEVEL; ++k) {
            uint64_t lo = 0;                                // +0: height 0
            uint64_t hi = std::bit_cast<uint64_t>(1.0e10);  // far above full
            while (hi - lo > 1) {
                const uint64_t mid = lo + (hi - lo) / 2;
                (half_cells_by_log(std::bit_cast<double>(mid)) >= k ? hi : lo) = mid;
            }
            least[k - 1] = std::bit_cast<double>(hi);
        }
    }
};

}  // namespace

int16_t level_half_cells(double power) {
    static const Thresholds t;
    if (!(power > 0.0)) return 0;  // NaN too
    return static_cast<int16_t>(std::upper_bound(std::begin(t.least), std::end(t.least), power) -
                                std::begin(t.least));
}

namespace {

// The levels of the mean power of the eight frames in the ring; frames not
// yet recorded count as silence.
void ring_levels(const double power[LEVEL_RING][LEVEL_BANDS], int16_t out[LEVEL_BANDS]) {
    for (int b = 0; b < LEVEL_BANDS; ++b) {
        double sum = 0.0;
        for (int r = 0; r < LEVEL_RING; ++r) sum += power[r][b];
        out[b] = level_half_cells(sum / LEVEL_RING);
    }
}

int ring_slot(int64_t frame) {
    return static_cast<int>(frame % LEVEL_RING);
}

}  // namespace

void analyze_levels(const unsigned char* bufdsp) {
    LevelViewState& v = level_view;
    if (v.shown) {
        settle_levels();
        band_powers(bufdsp, v.power[v.fill_index]);
        v.settled = v.passes;
        // The bars drawn in this pass already hold this frame: the meter
        // follows the sound a pass sooner than the classic bars can.
        ring_levels(v.power, v.tot);
    } else {
        std::memcpy(v.frames[v.passes % (LEVEL_RING + 1)], bufdsp + FIRST_SAMPLE, N);
    }
}

void average_levels() {
    LevelViewState& v = level_view;
    // Like the classic fftold: the bars stay as last drawn while the
    // spectrum is off.
    if (screen.FFT_on) {
        for (int b = 0; b < LEVEL_BANDS; ++b)
            v.classic_reach[b] = std::max(v.classic_reach[b], spectrum.fftold[b]);
        if (v.shown)
            std::copy(std::begin(v.tot), std::end(v.tot), std::begin(v.old));
        else
            v.old_follows = true;
    }
    v.fill_index = static_cast<int16_t>((v.fill_index + 1) % LEVEL_RING);
    ++v.passes;
    if (v.shown) ring_levels(v.power, v.tot);
}

void settle_levels() {
    LevelViewState& v = level_view;
    const int64_t last = v.passes - 1;  // the frame of the last pass
    if (v.settled >= last) return;
    // The powers of the frames kept since, as far back as tot and old reach:
    // tot and old the last eight frames.
    const int64_t first = std::max(v.settled + 1, last - LEVEL_RING + 1);
    double kept[LEVEL_RING + 1][LEVEL_BANDS];
    unsigned char frame[FIRST_SAMPLE + N];
    for (int64_t f = first; f <= last; ++f) {
        std::memcpy(frame + FIRST_SAMPLE, v.frames[f % (LEVEL_RING + 1)], N);
        band_powers(frame, kept[f % (LEVEL_RING + 1)]);
    }
    auto place = [&](int64_t f) {
        if (f >= first) std::copy_n(kept[f % (LEVEL_RING + 1)], LEVEL_BANDS, v.power[ring_slot(f)]);
    };
    for (int64_t f = last - LEVEL_RING + 1; f <= last; ++f) place(f);
    ring_levels(v.power, v.tot);
    // Shown, the bars would stand at the levels of the last frame.
    if (v.old_follows) std::copy(std::begin(v.tot), std::end(v.tot), std::begin(v.old));
    v.old_follows = false;
    v.settled = last;
}

void switch_view() {
    settle_levels();
    // Both analyses run in every pass, so the view coming in has its bars at
    // exactly what it would show had it been shown all along: the panel is
    // drawn from the bars leaving to those (also while the spectrum is off,
    // so that bars and scale always agree), and the next pass goes on from
    // there.
    const int16_t* leaving = level_view.shown ? level_view.old : spectrum.fftold;
    level_view.shown = level_view.shown ? 0 : 1;
    const int16_t* coming = level_view.shown ? level_view.old : spectrum.fftold;
    display_fft(coming, leaving);
    if (!level_view.shown) restore_classic_blanks();
    draw_scale_labels(level_view.shown != 0);
}

void clear_level_bars() {
    settle_levels();
    level_view.old_follows = false;
    for (int16_t& level : level_view.old) level = 0;
    for (int16_t& level : level_view.classic_reach) level = 0;
    level_view.cleared_colour = con::cell(7, 2).fg;
}
