// What radio audio does to the decoders: keys held down, quiet and tilted
// touch tones, auto-dialled bursts, tunes and tones beyond the band, noise.
#include <gtest/gtest.h>

#include <algorithm>

#include "decode/decoder.h"
#include "synth.h"

namespace {

using decode::Event;

const std::string kKeys = "0123456789*#ABCD";

// The digits a decoder finds in the sound fed as -1 to 1, as a recording
// with finer steps than the card's gives it.
std::string digits_of_floats(const synth::Sound& s) {
    decode::Decoder d;
    std::vector<float> x(s.x.begin(), s.x.end());
    std::vector<Event> events;
    for (size_t i = 0; i < x.size(); i += 4096) {
        d.feed(x.data() + i, std::min<size_t>(4096, x.size() - i));
        for (auto& e : d.take()) events.push_back(e);
    }
    d.finish();
    for (auto& e : d.take()) events.push_back(e);
    return synth::all_digits(events);
}

// The pair's peak at `dbfs`: each tone half of it.
double pair_level(double dbfs) {
    return 0.5 * std::pow(10, dbfs / 20);
}

TEST(DecodeRadio, AHeldKeyIsOneDigit) {
    struct {
        char key;
        double seconds, snr;
    } cases[] = {
        {'D', 4, 0}, {'#', 4, 0}, {'A', 4, 0},   {'B', 4, 0},  {'C', 4, 0},
        {'1', 4, 0}, {'0', 4, 0}, {'#', 10, 20}, {'D', 6, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " held " << c.seconds << " s");
        synth::Sound s(c.seconds + 3);
        double lo = 0, hi = 0;
        decode::dtmf_key_tones(c.key, lo, hi);
        s.tone(0.5, c.seconds, {lo, hi}, {0.15, 0.15});
        if (c.snr != 0) s.noise(0.0225 / std::pow(10, c.snr / 10), 21);
        EXPECT_EQ(synth::all_digits(synth::decode_all(s.bytes())), std::string(1, c.key));
    }
}

TEST(DecodeRadio, ABreakInAHeldKeyCountsOnlyWhenItIsAPause) {
    struct {
        double break_s;
        std::string expect;
    } cases[] = {{0.005, "5"}, {0.01, "5"}, {0.03, "55"}, {0.04, "55"}, {0.2, "55"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.break_s);
        synth::Sound s(3.5);
        double lo = 0, hi = 0;
        decode::dtmf_key_tones('5', lo, hi);
        // Cut without ramps, as a key lifted for a moment cuts it.
        for (size_t i = size_t(0.5 * decode::kRate); i < size_t(2.5 * decode::kRate); ++i) {
            const double t = double(i) / decode::kRate;
            if (t >= 1.5 && t < 1.5 + c.break_s) continue;
            s.x[i] = 0.15 * std::sin(2 * M_PI * lo * t) + 0.15 * std::sin(2 * M_PI * hi * t);
        }
        s.noise(0.0225 / 100, 4);
        EXPECT_EQ(synth::all_digits(synth::decode_all(s.bytes())), c.expect);
    }
}

TEST(DecodeRadio, DigitsFromClippedDownToTheCardsLastSteps) {
    struct {
        double dbfs;
        bool floats;  // fed as -1 to 1, not as the card's bytes
        std::string expect;
    } cases[] = {
        {+6, false, kKeys},  // clipped hard
        {-30, false, kKeys}, {-38, false, kKeys}, {-45, false, kKeys},
        {-45, true, kKeys},  {-55, true, kKeys},  {-64, true, ""},  // below the receiver's floor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dbfs << " dBFS" << (c.floats ? " as floats" : ""));
        synth::Sound s(0.5 + kKeys.size() * 0.2 + 0.5);
        const double a = pair_level(c.dbfs);
        double t = 0.5;
        for (char k : kKeys) {
            double lo = 0, hi = 0;
            decode::dtmf_key_tones(k, lo, hi);
            s.tone(t, 0.1, {lo, hi}, {a, a});
            t += 0.2;
        }
        const std::string got =
            c.floats ? digits_of_floats(s) : synth::all_digits(synth::decode_all(s.bytes()));
        EXPECT_EQ(got, c.expect);
    }
}

TEST(DecodeRadio, TwistEitherWayAndShortBursts) {
    struct {
        const char* what;
        double on, off, snr, twist;
        std::string expect;
    } cases[] = {
        {"high group 8 dB louder", 0.07, 0.07, 25, -8, kKeys},
        {"high group 6 dB louder", 0.07, 0.07, 25, -6, kKeys},
        {"low group 8 dB louder", 0.07, 0.07, 25, 8, kKeys},
        {"30 ms on, 30 ms off", 0.03, 0.03, 25, 0, kKeys},
        {"30 ms on, 50 ms off", 0.03, 0.05, 25, 0, kKeys},
        {"30 ms on, 30 ms off at 10 dB", 0.03, 0.03, 10, 0, kKeys},
        {"20 ms on, 30 ms off refused", 0.02, 0.03, 25, 0, ""},
        {"high group 14 dB louder refused", 0.07, 0.07, 25, -14, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (unsigned seed : {1u, 2u, 3u}) {
            auto s = synth::dtmf(kKeys, c.on, c.off, 0, c.twist);
            const double lo = 0.2 * std::pow(10, c.twist / 40),
                         hi = 0.2 * std::pow(10, -c.twist / 40);
            s.noise((lo * lo + hi * hi) / 2 / std::pow(10, c.snr / 10), seed);
            EXPECT_EQ(synth::all_digits(synth::decode_all(s.bytes())), c.expect) << seed;
        }
    }
}

// The pages and long tones found.
std::vector<Event> tone_events(const synth::Sound& s) {
    std::vector<Event> out;
    for (auto& e : synth::decode_all(s.bytes(), 4096))
        if (e.kind != Event::DTMF) out.push_back(e);
    return out;
}

TEST(DecodeRadio, ToneAMustBeATonesOwn) {
    // A tone of 0.5 s, then tone A, then tone B at once, as a recording of
    // three tones back to back.
    struct {
        const char* what;
        double before_s, a_s;
        size_t pages;
    } cases[] = {
        {"0.25 s after another tone", 0.5, 0.25, 0},
        {"0.35 s after another tone", 0.5, 0.35, 0},
        {"0.25 s on its own", 0, 0.25, 0},
        {"0.35 s on its own", 0, 0.35, 1},
        {"1 s on its own", 0, 1.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        synth::Sound s(1 + c.before_s + c.a_s + 0.75 + 2);
        if (c.before_s > 0) s.tone(1, c.before_s, {1500}, {0.3});
        s.tone(1 + c.before_s, c.a_s, {1975.9}, {0.3});
        s.tone(1 + c.before_s + c.a_s, 0.75, {349.3}, {0.3});
        auto events = tone_events(s);
        EXPECT_EQ(events.size(), c.pages);
        for (const auto& e : events) EXPECT_NEAR(e.a_hz, 1975.9, 1) << decode::file_line(e);
    }
}

TEST(DecodeRadio, ASubAudibleToneIsNoToneBeforeThePage) {
    // A sub-audible tone all through, 10 dB under the page's.
    for (double ctcss : {131.8, 250.3, 254.1}) {
        SCOPED_TRACE(ctcss);
        synth::Sound s(6);
        s.tone(0, 6, {ctcss}, {0.126});
        s.tone(1, 1, {600.9}, {0.4});
        s.tone(2, 3, {788.5}, {0.4});
        auto events = tone_events(s);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, Event::PAGE);
    }
}

TEST(DecodeRadio, AHeldKeyIsNoLongTone) {
    // One of its tones up to 8 dB above the other.
    for (double twist : {0.0, 1.0, 3.0, 8.0, -6.0, -8.0}) {
        SCOPED_TRACE(twist);
        synth::Sound s(8);
        double lo = 0, hi = 0;
        decode::dtmf_key_tones('D', lo, hi);
        s.tone(0.5, 6, {lo, hi}, {0.2 * std::pow(10, twist / 40), 0.2 * std::pow(10, -twist / 40)});
        auto events = synth::decode_all(s.bytes(), 4096);
        ASSERT_EQ(events.size(), 1u) << decode::file_line(events.back());
        EXPECT_EQ(events[0].digits, "D");
    }
}

// A tune of steady notes from C4 to C6 (its lowest below the band):
// phrases of three to eight notes, each another than the last, back to
// back or 30 ms apart, rests between.
synth::Sound tune(double seconds, unsigned seed) {
    synth::Sound s(seconds + 12);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    double t = 0.5;
    int last = -1;
    while (t < seconds) {
        const int notes = 3 + int(u(rng) * 6);
        for (int k = 0; k < notes; ++k) {
            int note = last;
            while (note == last) note = int(u(rng) * 25);
            last = note;
            const double hz = 261.63 * std::pow(2, note / 12.0), len = 0.25 * (1 + int(u(rng) * 5));
            s.tone(t, len, {hz, 2 * hz}, {0.3, 0.05});
            t += len + (u(rng) < 0.5 ? 0 : 0.03);
        }
        t += 0.3 + u(rng) * 1.2;
    }
    return s;
}

TEST(DecodeRadio, NoPageInATuneOfSteadyNotes) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        auto events = tone_events(tune(60, seed));
        EXPECT_TRUE(events.empty()) << seed << ": " << decode::file_line(events[0]);
    }
}

TEST(DecodeRadio, TonesAreReportedTrulyOrNotAtAll) {
    struct {
        double hz;
        bool found;
    } cases[] = {
        {280, true},   {3000, true},  {3040, true}, {3100, false},
        {3300, false}, {3600, false}, {270, false}, {250, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        synth::Sound s(7);
        s.tone(0.5, 6, {c.hz}, {0.4});
        s.noise(0.08 / 1000, 5);
        auto events = tone_events(s);
        ASSERT_EQ(events.size(), c.found ? 1u : 0u) << decode::file_line(events[0]);
        if (c.found) {
            EXPECT_NEAR(events[0].a_hz, c.hz, 0.5);
        }
    }
}

TEST(DecodeRadio, PagesInNoiseAtThreeDecibels) {
    // Twenty pages from two tone plans, white noise over the whole band
    // 3 dB below the tone.
    const double plan[] = {330.5, 368.5, 410.8,  457.9,  510.5,  569.1,  634.5, 707.3,
                           788.5, 879.0, 1063.2, 1185.2, 1321.2, 1472.9, 1642.0};
    int found = 0;
    for (unsigned k = 0; k < 20; ++k) {
        const double a = plan[k % 15], b = plan[(k * 7 + 4) % 15];
        synth::Sound s(0.7 + 1 + 3 + 0.7);
        s.tone(0.7, 1, {a}, {0.4});
        s.tone(1.7, 3, {b}, {0.4});
        s.noise(0.08 / std::pow(10, 0.3), 100 + k);
        for (const auto& e : tone_events(s)) {
            if (e.kind == Event::PAGE && std::fabs(e.a_hz / a - 1) < 0.003 &&
                std::fabs(e.b_hz / b - 1) < 0.003)
                ++found;
        }
    }
    EXPECT_GE(found, 18);
}

}  // namespace
