// Two-tone pages and long tones: what makes one, and how well it is measured.
#include <gtest/gtest.h>

#include "decode/decoder.h"
#include "synth.h"

namespace {

using decode::Event;

struct Found {
    std::vector<Event> pages, longs;
};

// Decodes the whole sound and keeps pages and long tones apart. Events of other kinds are dropped,
// so an empty Found does not mean that nothing was decoded.
Found run(const synth::Sound& s) {
    Found f;
    for (auto& e : synth::decode_all(s.bytes())) {
        if (e.kind == Event::PAGE) f.pages.push_back(e);
        if (e.kind == Event::LONGTONE) f.longs.push_back(e);
    }
    return f;
}

TEST(DecodeTones, PagesAreMeasuredWithinTheirTolerances) {
    struct {
        double a, b, a_s, b_s, gap, snr;
    } cases[] = {
        {600.9, 788.5, 1.0, 3.0, 0, 30},      // a Motorola Quick Call II page
        {510.5, 539.0, 1.0, 3.0, 0, 20},      // neighbours in one plan, in one bin
        {330.5, 1733.7, 0.3, 0.5, 0, 20},     // the shortest page
        {2950.0, 290.0, 1.5, 8.0, 0, 20},     // the longest, at the band's ends
        {853.2, 1433.4, 0.9, 1.4, 0.25, 20},  // the longest gap
        {1000.0, 1250.0, 1.0, 3.0, 0.1, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "/" << c.b << " at " << c.snr << " dB");
        synth::Sound s(0.7 + c.a_s + c.gap + c.b_s + 0.7);
        s.tone(0.7, c.a_s, {c.a}, {0.4});
        s.tone(0.7 + c.a_s + c.gap, c.b_s, {c.b}, {0.4});
        // A sine of amplitude 0.4 has the power 0.4 * 0.4 / 2 = 0.08. Divided by 10^(snr/10) that
        // gives the noise power, 0.0008 at 20 dB.
        s.noise(0.08 / std::pow(10, c.snr / 10), 11);
        Found f = run(s);
        ASSERT_EQ(f.pages.size(), 1u);
        // Tone B belongs to the page and must not be reported again as a long tone.
        EXPECT_TRUE(f.longs.empty());
        const Event& e = f.pages[0];
        EXPECT_LT(std::fabs(e.a_hz / c.a - 1), 0.003) << e.a_hz;
        EXPECT_LT(std::fabs(e.b_hz / c.b - 1), 0.003) << e.b_hz;
        EXPECT_NEAR(e.a_s, c.a_s, 0.05);
        EXPECT_NEAR(e.b_s, c.b_s, 0.05);
        EXPECT_NEAR(e.start, 0.7, 0.05);
    }
}

TEST(DecodeTones, FrequenciesAtTwentyDecibelsStayWellInsideTheirLimit) {
    // Across the band, at 20 dB: the measured tone is within 0.3 % and,
    // for a tone of seconds, within 0.1 Hz.
    for (double hz : {280.0, 321.7, 445.7, 999.9, 1777.7, 2999.0}) {
        SCOPED_TRACE(hz);
        synth::Sound s(7);
        s.tone(0.5, 6, {hz}, {0.4});
        s.noise(0.08 / 100, 5);
        Found f = run(s);
        ASSERT_EQ(f.longs.size(), 1u);
        // 0.3 % would allow 0.84 Hz at 280 Hz and 9 Hz at 2999 Hz, so 0.1 Hz is much stricter.
        EXPECT_NEAR(f.longs[0].a_hz, hz, 0.1);
        EXPECT_NEAR(f.longs[0].a_s, 6.0, 0.05);
        EXPECT_NEAR(f.longs[0].start, 0.5, 0.05);
    }
}

TEST(DecodeTones, WhatIsNoPage) {
    // The first four cases each spoil one value of a page with tones of 1 s and 3 s and no gap,
    // which would otherwise be accepted.
    struct {
        const char* what;
        double a_hz, b_hz, a_s, b_s, gap;
    } cases[] = {
        {"tone A too short", 600.9, 788.5, 0.2, 3.0, 0},
        {"tone A too long", 600.9, 788.5, 2.0, 3.0, 0},
        {"gap too long", 600.9, 788.5, 1.0, 3.0, 0.45},
        {"tone B too short", 600.9, 788.5, 1.0, 0.35, 0},
        {"below the band", 200.0, 250.0, 1.0, 3.0, 0},
        {"above the band", 3300.0, 3500.0, 1.0, 3.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        synth::Sound s(0.5 + c.a_s + c.gap + c.b_s + 0.5);
        s.tone(0.5, c.a_s, {c.a_hz}, {0.4});
        s.tone(0.5 + c.a_s + c.gap, c.b_s, {c.b_hz}, {0.4});
        Found f = run(s);
        // The message is built only when the check fails, and then there is a first page to print.
        EXPECT_TRUE(f.pages.empty()) << decode::file_line(f.pages[0]);
        // A tone B of 3 s that finds no page is too short to count as a long tone instead.
        EXPECT_TRUE(f.longs.empty());
    }
}

TEST(DecodeTones, ASweepOrAWarbleIsNoTone) {
    // A tone gliding 3 % over 6 s, and one warbling ±2 % five times a second.
    synth::Sound glide(7), warble(7);
    for (size_t i = 0; i < size_t(6 * decode::kRate); ++i) {
        double t = i / decode::kRate;
        // The frequency is the slope of the phase over 2 pi: 1000 + 1000 * 0.03 * t / 6, which is
        // 1000 Hz at the start and 1030 Hz at 6 s.
        double phase_glide = 2 * M_PI * (1000 * t + 1000 * 0.03 * t * t / 12);
        // Here the slope gives 1000 + 20 * cos(2 pi * 5 t), which swings between 980 and 1020 Hz.
        double phase_warble = 2 * M_PI * 1000 * t + 0.02 * 1000 / 5 * std::sin(2 * M_PI * 5 * t);
        // The 6 s written from index 5500 on must end inside the 7 s sound, so the offset may be
        // at most one second of samples.
        glide.x[i + 5500] = 0.4 * std::sin(phase_glide);
        warble.x[i + 5500] = 0.4 * std::sin(phase_warble);
    }
    for (auto* s : {&glide, &warble}) {
        Found f = run(*s);
        EXPECT_TRUE(f.pages.empty());
        EXPECT_TRUE(f.longs.empty()) << decode::file_line(f.longs[0]);
    }
}

TEST(DecodeTones, ALongToneAfterToneAIsAPageUpToEightSeconds) {
    synth::Sound page(10), longer(12);
    page.tone(0.5, 1, {600.9}, {0.4});
    page.tone(1.5, 7.5, {788.5}, {0.4});
    longer.tone(0.5, 1, {600.9}, {0.4});
    longer.tone(1.5, 9.5, {788.5}, {0.4});
    Found a = run(page), b = run(longer);
    EXPECT_EQ(a.pages.size(), 1u);
    EXPECT_TRUE(a.longs.empty());
    // At 9.5 s tone B is over the limit: no page is made, tone A is not reported, and B comes out
    // as a long tone of its full length.
    EXPECT_TRUE(b.pages.empty());
    ASSERT_EQ(b.longs.size(), 1u);
    EXPECT_NEAR(b.longs[0].a_hz, 788.5, 0.1);
    EXPECT_NEAR(b.longs[0].a_s, 9.5, 0.05);
}

TEST(DecodeTones, NoToneInNoiseOrOverASubAudibleTone) {
    synth::Sound s(30);
    s.noise(0.02, 9);
    // 131.8 Hz is below the band but sounds for all 30 s, so its length would not rule it out as a
    // long tone.
    for (size_t i = 0; i < s.x.size(); ++i)
        s.x[i] += 0.25 * std::sin(2 * M_PI * 131.8 * i / decode::kRate);
    Found f = run(s);
    EXPECT_TRUE(f.pages.empty());
    EXPECT_TRUE(f.longs.empty());
}

}  // namespace
