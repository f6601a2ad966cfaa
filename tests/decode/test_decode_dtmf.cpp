// Touch tones: what must be accepted and what refused, after ITU-T Q.24.
#include <gtest/gtest.h>

#include "decode/decoder.h"
#include "synth.h"

namespace {

const std::string kKeys = "0123456789*#ABCD";

TEST(DecodeDtmf, AcceptsAndRefusesByTheTelephoneTolerances) {
    // `on` and `off` are seconds, `snr` and `twist` decibels (an `snr` of 0 means no noise) and
    // `offset` a fraction, so 0.035 moves 697 Hz to about 721 Hz. A twist of 8 gives amplitudes of
    // about 0.317 and 0.126. An empty `expect` demands that not one of the sixteen keys is
    // reported.
    struct {
        const char* what;
        double on, off, snr, twist, offset;
        std::string expect;
    } cases[] = {
        {"clean, 70 ms on and off", 0.07, 0.07, 0, 0, 0, kKeys},
        {"30 dB", 0.07, 0.07, 30, 0, 0, kKeys},
        {"20 dB", 0.07, 0.07, 20, 0, 0, kKeys},
        {"10 dB", 0.07, 0.07, 10, 0, 0, kKeys},
        {"normal twist 8 dB", 0.07, 0.07, 20, 8, 0, kKeys},
        {"reverse twist 4 dB", 0.07, 0.07, 20, -4, 0, kKeys},
        {"+1.5 %", 0.07, 0.07, 30, 0, 0.015, kKeys},
        {"-1.5 %", 0.07, 0.07, 30, 0, -0.015, kKeys},
        {"shortest: 40 ms on, 40 ms off", 0.04, 0.04, 30, 0, 0, kKeys},
        {"+3.5 % refused", 0.07, 0.07, 30, 0, 0.035, ""},
        {"-3.5 % refused", 0.07, 0.07, 30, 0, -0.035, ""},
        {"+6 % refused", 0.07, 0.07, 30, 0, 0.06, ""},
        {"20 ms tones refused", 0.02, 0.08, 30, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = synth::dtmf(kKeys, c.on, c.off, c.snr, c.twist, c.offset);
        EXPECT_EQ(synth::all_digits(synth::decode_all(s.bytes())), c.expect);
    }
}

TEST(DecodeDtmf, DigitsCollectIntoLinesUntilTwoSecondsOfSilence) {
    // "555" then 1 s of quiet then "1212#": one line; 2.5 s later "9": another.
    synth::Sound s(8);
    double t = 0.3;
    // Leaves `t` at the end of the tone plus `gap`, which is why the last key's 0.08 s is taken
    // off for `last_end`: 2.58 - 0.08 = 2.50 s.
    auto key = [&](char k, double gap) {
        double lo, hi;
        decode::dtmf_key_tones(k, lo, hi);
        s.tone(t, 0.08, {lo, hi}, {0.2, 0.2});
        t += 0.08 + gap;
    };
    for (char k : std::string("555")) key(k, 0.08);
    t += 1.0;
    for (char k : std::string("1212#")) key(k, 0.08);
    const double last_end = t - 0.08;
    t += 2.5;
    key('9', 0.1);
    auto events = synth::decode_all(s.bytes());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].digits, "5551212#");
    EXPECT_NEAR(events[0].start, 0.3, 0.03);
    // For digits, `a_s` spans the whole line from the first key's start to the last key's end,
    // here 2.2 s with the pause inside it.
    EXPECT_NEAR(events[0].start + events[0].a_s, last_end, 0.03);
    EXPECT_EQ(events[1].digits, "9");
    EXPECT_NEAR(events[1].start, last_end + 2.5 + 0.08, 0.03);
}

TEST(DecodeDtmf, ALineClosesOnlyAfterItsSilence) {
    auto s = synth::dtmf("42", 0.08, 0.08, 0, 0, 0, 0.2);
    decode::Decoder d;
    auto bytes = s.bytes();
    // Fed directly because decode_all calls finish(), and this test needs the line still open.
    // Only 0.58 s of quiet follows the last key here.
    d.feed(bytes.data(), bytes.size());
    EXPECT_TRUE(d.take().empty()) << "the line is still open";
    ASSERT_TRUE(d.open_line());
    EXPECT_EQ(d.open_line()->digits, "42");
    // 128 is silence in unsigned 8-bit sound; 2.2 s of it takes the quiet past two seconds.
    std::vector<uint8_t> quiet(size_t(2.2 * decode::kRate), 128);
    d.feed(quiet.data(), quiet.size());
    auto events = d.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].digits, "42");
    EXPECT_FALSE(d.open_line());
}

TEST(DecodeDtmf, NoDigitsInToneFreeSound) {
    synth::Sound noise(20);
    noise.noise(0.02, 3);
    EXPECT_EQ(synth::all_digits(synth::decode_all(noise.bytes())), "");
    // A page's single tones are no touch tones either.
    synth::Sound page(6);
    // 697 and 1209 Hz are the two tones of key 1, but here the second starts as the first ends, so
    // they never sound together.
    page.tone(0.5, 1, {697}, {0.4});
    page.tone(1.5, 3, {1209}, {0.4});
    EXPECT_EQ(synth::all_digits(synth::decode_all(page.bytes())), "");
}

TEST(DecodeDtmf, HowTheSoundIsCutDoesNotMatter) {
    auto s = synth::dtmf("147*2580369#", 0.06, 0.06, 20);
    auto bytes = s.bytes();
    // One feed of the whole sound is the reference; pieces of one byte then put a cut at every
    // sample.
    const std::string whole = synth::all_digits(synth::decode_all(bytes, bytes.size()));
    EXPECT_EQ(whole, "147*2580369#");
    for (size_t piece : {1u, 7u, 274u, 4096u}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(synth::all_digits(synth::decode_all(bytes, piece)), whole);
    }
}

}  // namespace
