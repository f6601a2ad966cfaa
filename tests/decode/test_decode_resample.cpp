// The polyphase resampler: what it keeps, what it removes, where its
// samples lie, and that it agrees with libsamplerate.
#include <gtest/gtest.h>
#include <samplerate.h>

#include <cmath>
#include <vector>

#include "decode/resample.h"

namespace {

// Feeds sampled sines through decode::Resampler and measures what comes out. The sine builder
// makes the input, and a helper cuts it into pieces, feeds them in order and then flushes the
// resampler. One table of rate pairs drives the pass band, stop band and cutting tests. Errors are
// judged as a power ratio in decibels, summed over the middle of the output, where the filter has
// sound on both sides.
std::vector<float> sine(int rate, double hz, double seconds, double amp = 0.5) {
    std::vector<float> x(size_t(seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(amp * std::sin(2 * M_PI * hz * double(i) / rate));
    return x;
}

// Uses the resampler up: finish() comes after the last piece, so each run needs a fresh one. The
// last piece may be shorter, and `piece` must not be 0 or the loop would never end.
std::vector<float> run(decode::Resampler& r, const std::vector<float>& x, size_t piece) {
    std::vector<float> out;
    for (size_t i = 0; i < x.size(); i += piece)
        r.process(x.data() + i, std::min(piece, x.size() - i), out);
    r.finish(out);
    return out;
}

// Rates and band edges in Hz. In each row of the table `stop` is half the lower of the two rates,
// since a tone above that would fold, or leave an image when going upward.
struct Rates {
    int in, out;
    double pass, stop;
};

const Rates kRates[] = {
    {11000, 8000, 3400, 4000},   // the touch tones' feed
    {11025, 11000, 4620, 5500},  // --decode-file's common cases
    {22050, 11000, 4620, 5500},  //
    {44100, 11000, 4620, 5500},  //
    {48000, 11000, 4620, 5500},  //
    {8000, 11000, 3360, 4000},   // upward
};

TEST(DecodeResample, KeepsThePassBandAndPlacesItsSamplesExactly) {
    for (const Rates& c : kRates) {
        for (double f : {300.0, 1000.0, c.pass}) {
            SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << " Hz, " << f << " Hz");
            decode::Resampler r(c.in, c.out, c.pass, c.stop);
            ASSERT_TRUE(r.usable());
            const double seconds = 1.0;
            auto y = run(r, sine(c.in, f, seconds), 1000);
            // Holds only because finish() delivers the tail: 11025 samples in must give exactly
            // 11000 out.
            EXPECT_EQ(y.size(), size_t(std::lround(seconds * c.out)));
            // Away from the ends, the output is the same sine sampled at the
            // output's times: no delay, no change of level.
            double err = 0, sig = 0;
            for (size_t k = size_t(r.half_length()) + 10; k + 100 < y.size(); ++k) {
                const double want = 0.5 * std::sin(2 * M_PI * f * double(k) / c.out);
                err += (y[k] - want) * (y[k] - want);
                sig += want * want;
            }
            // -45 dB is an error of about 0.6 % of the sine's amplitude, so even a small shift in
            // time fails at the higher tones.
            EXPECT_LT(10 * std::log10(err / sig), -45.0);
        }
    }
}

TEST(DecodeResample, RemovesWhatLiesAboveTheStopBand) {
    for (const Rates& c : kRates) {
        const double nyquist_in = c.in / 2.0;
        for (double f : {c.stop * 1.02, (c.stop + nyquist_in) / 2, nyquist_in * 0.98}) {
            // From 11000 Hz the tones are 4080, 4750 and 5390 Hz. From 11025 Hz, 5610 lies beyond
            // the input's 5512.5 and the other two fall short of 5610, so none is run.
            if (f < c.stop * 1.02 || f >= nyquist_in) continue;  // none above the stop band
            SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << " Hz, " << f << " Hz");
            decode::Resampler r(c.in, c.out, c.pass, c.stop);
            auto y = run(r, sine(c.in, f, 1.0), 4096);
            double p = 0;
            size_t n = 0;
            for (size_t k = size_t(r.half_length()) + 10; k + 100 < y.size(); ++k, ++n)
                p += double(y[k]) * y[k];
            // 0.125 is the input's mean power, 0.5 squared over 2.
            EXPECT_LT(10 * std::log10(p / double(n) / 0.125), -58.0);
        }
    }
}

TEST(DecodeResample, HowTheInputIsCutDoesNotMatter) {
    for (const Rates& c : kRates) {
        SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out);
        auto x = sine(c.in, 697, 0.3);
        decode::Resampler whole(c.in, c.out, c.pass, c.stop);
        const auto want = run(whole, x, x.size());
        for (size_t piece : {1u, 7u, 274u}) {
            decode::Resampler r(c.in, c.out, c.pass, c.stop);
            // Compared with no tolerance: state carried between calls must give the very same
            // floats, even one sample at a time.
            EXPECT_EQ(run(r, x, piece), want) << piece;
        }
    }
}

TEST(DecodeResample, AgreesWithLibsamplerate) {
    // What the live path's recordings go through, against this.
    const int in = 11025, out = 11000;
    std::vector<float> x(static_cast<size_t>(in));
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / in;
        x[i] = float(0.3 * std::sin(2 * M_PI * 697 * t) + 0.3 * std::sin(2 * M_PI * 1477 * t) +
                     0.2 * std::sin(2 * M_PI * 3100 * t));
    }
    decode::Resampler r(in, out, 4620, 5500);
    auto ours = run(r, x, x.size());
    // Spare room past the expected 11000 frames; output_frames_gen then tells how many were
    // written.
    std::vector<float> theirs(size_t(out) + 100);
    SRC_DATA d{};
    d.data_in = x.data();
    d.input_frames = long(x.size());
    d.data_out = theirs.data();
    d.output_frames = long(theirs.size());
    d.src_ratio = double(out) / in;
    ASSERT_EQ(src_simple(&d, SRC_SINC_FASTEST, 1), 0);
    theirs.resize(size_t(d.output_frames_gen));
    double err = 0, sig = 0;
    // Sample k is set against sample k, so a delay in either would show as error. The lengths may
    // differ, hence the shorter one.
    for (size_t k = 100; k + 100 < std::min(ours.size(), theirs.size()); ++k) {
        err += (ours[k] - theirs[k]) * (ours[k] - theirs[k]);
        sig += double(theirs[k]) * theirs[k];
    }
    // Under the 8-bit sound's own quantisation noise (about -50 dB here).
    EXPECT_LT(10 * std::log10(err / sig), -55.0);
}

TEST(DecodeResample, RefusesRatiosThatNeedTooManyTaps) {
    // 44101 Hz to 11000 Hz needs 11000 phases; --decode-file then uses
    // libsamplerate.
    EXPECT_FALSE(decode::Resampler(44101, 11000, 4620, 5500).usable());
    std::vector<float> out;
    decode::Resampler r(44101, 11000, 4620, 5500);
    const float one = 1;
    // An unusable resampler must still take calls and add nothing to the output.
    r.process(&one, 1, out);
    r.finish(out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
