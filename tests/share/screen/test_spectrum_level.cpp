// The level view's analysis over generated buffers: tones land in their band
// whatever their phase, heights follow level in dB, silence is empty, noise
// spreads evenly, and the ring averages power before taking the level.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <vector>

#include "share/screen/level_view.h"
#include "share/screen/screen.h"

namespace {

constexpr double RATE = 11000.0;
constexpr double BAND_WIDTH = RATE / 64.0;  // 171.875 Hz
constexpr int LENGTH = 274;

using Buffer = std::array<unsigned char, LENGTH>;

double db(double power) {
    return 10.0 * std::log10(power);
}

// A sine of `amplitude` (128 is full scale) around the silent level 128, its
// first sample `start` samples into the tone. With `dither`, up to half a
// step of uniform noise before rounding, as a real recording has, so that
// tones below one step still reach the bytes.
Buffer tone(double hz, double amplitude, double phase, long start = 0,
            std::mt19937* dither = nullptr) {
    Buffer b;
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    for (int i = 0; i < LENGTH; ++i) {
        double v =
            128.0 +
            amplitude * std::sin(2.0 * std::numbers::pi * hz * double(start + i) / RATE + phase);
        if (dither) v += noise(*dither);
        b[i] = static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L));
    }
    return b;
}

// The view's state as the program has it while the view is shown, so that
// every pass analyses its frame (hidden, the analysis waits; see below).
LevelViewState shown_level_view() {
    LevelViewState v;
    v.shown = 1;
    return v;
}

class LevelView : public ::testing::Test {
  protected:
    void SetUp() override {
        level_view = shown_level_view();
        screen = ScreenState{};
    }
    // One pass's analysis, as the main loop runs it.
    static void pass(const Buffer& b) {
        analyze_levels(b.data());
        average_levels();
    }
    // Heights once the whole ring holds frames of the same buffer.
    static std::array<int16_t, 32> settled(const Buffer& b) {
        level_view = shown_level_view();
        for (int i = 0; i < LEVEL_RING; ++i) pass(b);
        std::array<int16_t, 32> h;
        std::copy(std::begin(level_view.tot), std::end(level_view.tot), h.begin());
        return h;
    }
};

TEST_F(LevelView, HalfCellsFromPower) {
    const struct {
        double dbfs;
        int16_t half_cells;
    } cases[] = {
        {-200, 0},   {-60.5, 0}, {-60, 0}, {-59.9, 1}, {-58, 1}, {-57.9, 2}, {-30, 15},
        {-29.9, 16}, {-6, 27},   {-2, 29}, {-1, 30},   {0, 30},  {3, 30},    {40, 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(level_half_cells(std::pow(10.0, c.dbfs / 10.0)), c.half_cells) << c.dbfs;
    EXPECT_EQ(level_half_cells(0.0), 0);
    EXPECT_EQ(level_half_cells(-1.0), 0);
    EXPECT_EQ(level_half_cells(NAN), 0);
}

// The heights follow ceil((dBFS + 60) / 2), clamped to 0..30, for every
// power: random ones over the whole range and each near a step, a few
// doubles either side.
TEST_F(LevelView, HalfCellsAreTheRoundedUpDecibelsEverywhere) {
    auto rule = [](double p) {
        const double h = std::ceil((10.0 * std::log10(p) + 60.0) / 2.0);
        return static_cast<int16_t>(std::clamp(h, 0.0, 30.0));
    };
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> dbfs(-80.0, 20.0);
    for (int i = 0; i < 200000; ++i) {
        const double p = std::pow(10.0, dbfs(rng) / 10.0);
        ASSERT_EQ(level_half_cells(p), rule(p)) << p;
    }
    for (int k = 0; k <= 30; ++k) {
        double p = std::pow(10.0, (2.0 * k - 60.0) / 10.0);
        for (int i = 0; i < 64; ++i) p = std::nextafter(p, 0.0);
        for (int i = 0; i < 128; ++i, p = std::nextafter(p, INFINITY))
            ASSERT_EQ(level_half_cells(p), rule(p)) << "step " << k << ", " << p;
    }
    EXPECT_EQ(level_half_cells(std::numeric_limits<double>::denorm_min()), 0);
    EXPECT_EQ(level_half_cells(INFINITY), 30);
}

// 0 dBFS is a full-scale sine at the band's centre: the window's gain is
// taken out. The bytes reach 127 above the silent level, so a tone of 127
// reads 20 log10(127/128) = -0.07 dBFS.
TEST_F(LevelView, FullScaleSineAtEachBandCentreReadsZeroDbfs) {
    for (int b = 0; b < 31; ++b) {
        SCOPED_TRACE(b);
        double p[32];
        const Buffer buf = tone((b + 1) * BAND_WIDTH, 127.0, 0.3);
        band_powers(buf.data(), p);
        EXPECT_NEAR(db(p[b]), 20.0 * std::log10(127.0 / 128.0), 0.05);
        EXPECT_EQ(settled(buf)[b], 30);
    }
}

// Every 25 Hz from 200 to 5400 Hz: the tone's band is the highest (either
// band when the tone is within 10 Hz of their shared edge), the bands two or
// more away from it are at least 20 dB lower, and 8 phases of the same tone
// give heights within one half cell of each other in every band it lights.
TEST_F(LevelView, ToneLandsInItsBandWhateverItsPhase) {
    for (int hz = 200; hz <= 5400; hz += 25) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        const int band = int(std::lround(hz / BAND_WIDTH)) - 1;
        std::set<int> allowed{band};
        const double upper_edge = (band + 1.5) * BAND_WIDTH, lower_edge = (band + 0.5) * BAND_WIDTH;
        if (upper_edge - hz <= 10.0) allowed.insert(band + 1);
        if (hz - lower_edge <= 10.0) allowed.insert(band - 1);

        std::array<int16_t, 32> lowest, highest;
        lowest.fill(30);
        highest.fill(0);
        for (int k = 0; k < 8; ++k) {
            const Buffer buf = tone(hz, 90.0, k * std::numbers::pi / 4.0);
            double p[32];
            band_powers(buf.data(), p);
            const int top = int(std::max_element(p, p + 32) - p);
            ASSERT_TRUE(allowed.count(top)) << "phase " << k << ": band " << top << " is highest";
            for (int b = 0; b < 32; ++b)
                if (std::abs(b - top) >= 2) {
                    EXPECT_LE(db(p[b]), db(p[top]) - 20.0) << "phase " << k << ", band " << b;
                }
            const auto h = settled(buf);
            for (int b = 0; b < 32; ++b) {
                lowest[b] = std::min(lowest[b], h[b]);
                highest[b] = std::max(highest[b], h[b]);
            }
        }
        // Bands below -40 dBFS are left out: there the 8-bit steps of an
        // undithered tone put distortion whose level does depend on phase.
        for (int b = 0; b < 32; ++b)
            if (highest[b] > 10) {
                EXPECT_LE(highest[b] - lowest[b], 1) << "band " << b;
            }
    }
}

// From 0 dBFS down to -54 dBFS in 6 dB steps, each step lowers the bar by
// 3 half cells, give or take one; the tone runs on through the passes as a
// recording would, with its dither.
TEST_F(LevelView, HeightsFollowLevel) {
    for (double hz : {1375.0, 2000.0, 3000.0, 450.0, 5000.0}) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        const int band = int(std::lround(hz / BAND_WIDTH)) - 1;
        std::mt19937 dither(7);
        std::vector<int> heights;
        for (int step = 0; step <= 9; ++step) {
            const double amplitude = 127.0 * std::pow(10.0, -6.0 * step / 20.0);
            level_view = shown_level_view();
            for (int i = 0; i < LEVEL_RING; ++i)
                pass(tone(hz, amplitude, 0.0, long(i) * LENGTH, &dither));
            heights.push_back(level_view.tot[band]);
        }
        EXPECT_GE(heights[0], 29);
        for (size_t i = 1; i < heights.size(); ++i) {
            EXPECT_GE(heights[i - 1] - heights[i], 2)
                << "step " << i << " of " << testing::PrintToString(heights);
            EXPECT_LE(heights[i - 1] - heights[i], 4)
                << "step " << i << " of " << testing::PrintToString(heights);
        }
    }
}

// The amplitudes at which the classic bars read 16, 9, 16, 11 and 4 for a
// 1375 Hz tone: here each reads its level, 2 dB per half cell.
TEST_F(LevelView, LouderIsHigher) {
    const struct {
        double fraction;
        int16_t half_cells;
    } cases[] = {{0.9, 30}, {0.5, 27}, {0.1, 20}, {0.03, 15}, {0.01, 10}};
    std::mt19937 dither(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        level_view = shown_level_view();
        for (int i = 0; i < LEVEL_RING; ++i)
            pass(tone(1375.0, 128.0 * c.fraction, 0.0, long(i) * LENGTH, &dither));
        EXPECT_NEAR(level_view.tot[7], c.half_cells, 1);
    }
}

TEST_F(LevelView, SilenceIsEmpty) {
    Buffer quiet;
    quiet.fill(128);
    double p[32];
    band_powers(quiet.data(), p);
    for (int b = 0; b < 32; ++b) EXPECT_EQ(p[b], 0.0) << b;
    for (int16_t h : settled(quiet)) EXPECT_EQ(h, 0);
}

// Full-scale white noise (every byte equally likely) spreads its power evenly:
// a band of four bins' width gets its share, -16.8 dBFS (its power is 2/3 of
// a full-scale sine's, and a band holds 4 of the 128 bins); the last band
// ends at 5500 Hz with two and a half bins, 2 dB lower. No band of such noise
// can come near 0 dBFS, which a full-scale sine in that band reaches.
TEST_F(LevelView, FullScaleNoiseFillsEveryBandEvenly) {
    const double variance = (256.0 * 256.0 - 1.0) / 12.0;
    const double per_bin = variance * 96.0;  // the window's power sum, 3/8 of 256
    const double reference = 1.5 * (256.0 * 128.0 / 4.0) * (256.0 * 128.0 / 4.0);
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int> byte(0, 255);
        level_view = shown_level_view();
        for (int i = 0; i < LEVEL_RING; ++i) {
            Buffer noise;
            for (auto& v : noise) v = static_cast<unsigned char>(byte(gen));
            pass(noise);
        }
        for (int b = 0; b < 32; ++b) {
            const double bins = b == 31 ? 2.5 : 4.0;
            const int16_t expected = level_half_cells(bins * per_bin / reference);
            // The last band's estimate, from fewer bins and one of them real
            // (5500 Hz has no phase), scatters more.
            EXPECT_NEAR(level_view.tot[b], expected, b == 31 ? 2 : 1) << "band " << b;
        }
        EXPECT_EQ(level_half_cells(4.0 * per_bin / reference), 22);
    }
}

// The ring holds powers: one full-scale frame among seven silent ones reads
// 9 dB below full scale (an eighth of the power) for eight passes, then
// nothing. Averaging levels instead would give a bar of about 4 half cells.
TEST_F(LevelView, RingAveragesPowerThenTakesTheLevel) {
    const int band = 7;
    const Buffer loud = tone((band + 1) * BAND_WIDTH, 127.0, 0.0);
    Buffer quiet;
    quiet.fill(128);
    double p[32];
    band_powers(loud.data(), p);
    const int16_t eighth = level_half_cells(p[band] / 8.0);
    EXPECT_EQ(eighth, 26);

    pass(loud);
    EXPECT_EQ(level_view.tot[band], eighth);
    for (int i = 1; i < LEVEL_RING; ++i) {
        pass(quiet);
        EXPECT_EQ(level_view.tot[band], eighth) << "pass " << i;
    }
    pass(quiet);
    EXPECT_EQ(level_view.tot[band], 0);
    EXPECT_EQ(level_view.fill_index, 1);
}

// `old` is what the bars stand at: it takes the levels drawn in the pass
// while the spectrum is on, and keeps the last ones while it is off.
TEST_F(LevelView, BarsFollowOnlyWhileTheSpectrumIsOn) {
    const Buffer loud = tone(8 * BAND_WIDTH, 127.0, 0.0);
    pass(loud);
    pass(loud);
    const std::vector<int16_t> drawn(std::begin(level_view.tot), std::end(level_view.tot));
    EXPECT_EQ(std::vector<int16_t>(std::begin(level_view.old), std::end(level_view.old)), drawn);
    screen.FFT_on = 0;
    for (int i = 0; i < 3; ++i) pass(loud);
    EXPECT_EQ(std::vector<int16_t>(std::begin(level_view.old), std::end(level_view.old)), drawn);
    clear_level_bars();
    for (int16_t h : level_view.old) EXPECT_EQ(h, 0);
}
// The bars a pass draws already hold the frame it analysed: a tone shows in
// the pass after the one that recorded it, not a pass later.
TEST_F(LevelView, TheDrawnLevelsHoldTheNewestFrame) {
    const Buffer quiet = tone(8 * BAND_WIDTH, 0.0, 0.0);
    const Buffer loud = tone(8 * BAND_WIDTH, 127.0, 0.0);
    for (int i = 0; i < LEVEL_RING; ++i) pass(quiet);
    EXPECT_EQ(level_view.tot[7], 0);
    analyze_levels(loud.data());  // what the pass draws comes next
    EXPECT_GT(level_view.tot[7], 0);
    for (int b = 0; b < 32; ++b)
        EXPECT_TRUE((b >= 6 && b <= 9) || level_view.tot[b] == 0) << "band " << b;
}

// Hidden, the view keeps its frames and settles them only when needed: it
// must then hold exactly what analysing every pass gives, whenever it was
// hidden, for how long, and with the spectrum switched off on the way (the
// bars stop there, as shown ones do) and on again (the bars start empty).
TEST_F(LevelView, HiddenAnalysisSettlesToWhatEveryPassWouldHaveComputed) {
    const struct {
        int hide_at, settle_at, off_from, off_to;  // passes; off_from == off_to: never off
    } cases[] = {
        {0, 1, 0, 0},   {0, 5, 0, 0},    {0, 30, 0, 0},    {3, 9, 0, 0},    {10, 11, 0, 0},
        {10, 18, 0, 0}, {10, 19, 0, 0},  {10, 40, 0, 0},   {4, 30, 12, 20}, {4, 30, 12, 40},
        {4, 30, 2, 6},  {4, 30, 26, 28}, {20, 24, 21, 23},
    };
    std::mt19937 rng(11);
    std::vector<Buffer> frames(60);
    for (Buffer& f : frames) {
        const double amplitude = std::uniform_real_distribution<double>(0.0, 120.0)(rng);
        std::normal_distribution<double> n(0.0, amplitude / 3.0);
        for (unsigned char& x : f)
            x = static_cast<unsigned char>(std::clamp(128.0 + n(rng), 0.0, 255.0));
    }
    struct Seen {
        std::vector<double> power;
        std::vector<int16_t> tot, old;
        int fill;
        bool operator==(const Seen&) const = default;
    };
    auto seen = [] {
        return Seen{
            std::vector<double>(&level_view.power[0][0], &level_view.power[0][0] + LEVEL_RING * 32),
            std::vector<int16_t>(std::begin(level_view.tot), std::end(level_view.tot)),
            std::vector<int16_t>(std::begin(level_view.old), std::end(level_view.old)),
            level_view.fill_index};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "hidden at " << c.hide_at << ", settled at " << c.settle_at << ", off "
                     << c.off_from << "-" << c.off_to);
        Seen settled[2], later[2];
        for (int hiding = 0; hiding < 2; ++hiding) {
            level_view = shown_level_view();
            screen = ScreenState{};
            auto pass_number = [&](int p) {
                const bool off = p >= c.off_from && p < c.off_to;
                if (off && screen.FFT_on) {
                    settle_levels();
                    screen.FFT_on = 0;
                } else if (!off && !screen.FFT_on) {
                    screen.FFT_on = 1;
                    clear_level_bars();
                }
                pass(frames[size_t(p)]);
            };
            for (int p = 0; p < c.settle_at; ++p) {
                if (hiding && p == c.hide_at) {
                    settle_levels();
                    level_view.shown = 0;
                }
                pass_number(p);
            }
            settle_levels();
            settled[hiding] = seen();
            level_view.shown = 1;
            for (int p = c.settle_at; p < c.settle_at + 10; ++p) pass_number(p);
            later[hiding] = seen();
        }
        EXPECT_TRUE(settled[1] == settled[0]);
        EXPECT_TRUE(later[1] == later[0]);
    }
}

}  // namespace
