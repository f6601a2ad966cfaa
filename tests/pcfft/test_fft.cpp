/*
 * Checks the tables and the in-place transform of pcfft: bit patterns, small transforms worked out
 * by hand, a plain double-precision DFT on random signals, round trips, very small values, the
 * floating-point registers around a call, and inputs that must stop the program. Fft takes arrays
 * of 2^power floats and a direction: the cases expect positive values to run forward, zero and
 * negative ones inverse, and each direction but 1 to scale by 1/N. It overwrites its arrays, so a
 * test that needs the input later copies it or computes the expected result first.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "pcfft/pcfft.h"

namespace {

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

struct Signal {
    std::vector<float> re, im;
    explicit Signal(size_t n) : re(n, 0.0f), im(n, 0.0f) {}
};

Signal random_signal(int power, unsigned seed) {
    Signal s(size_t{1} << power);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (size_t i = 0; i < s.re.size(); ++i) {
        s.re[i] = dist(gen);
        s.im[i] = dist(gen);
    }
    return s;
}

// Reference transform in double precision with the same conventions.
std::vector<std::complex<double>> dft(const Signal& s, int sign, double scale) {
    const size_t n = s.re.size();
    std::vector<std::complex<double>> tw(n), out(n);
    // sign is -1 for forward and +1 for inverse. The factors repeat with period n, so these n
    // entries serve every product j * k once it is reduced modulo n: with n = 8, j = 3 and k = 5
    // use entry 7.
    for (size_t k = 0; k < n; ++k) tw[k] = std::polar(1.0, sign * 2.0 * std::numbers::pi * k / n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t j = 0; j < n; ++j)
            sum += std::complex<double>(s.re[j], s.im[j]) * tw[j * k % n];
        out[k] = sum * scale;
    }
    return out;
}

// Row k stands for the angle pi / 2^k; entries 0 to 13 serve the forward direction and 14 to 27
// the inverse, with equal cosines and negated sines. In row 13 the sine's pattern ends in DA
// although float pi ends in DB: sin x lies about a third of a float step below x there, enough to
// round the other way.
TEST(FftTables, TellingRowsHaveTheirExactBitPatterns) {
    struct Row {
        int k;
        uint32_t cos, sin_fwd, sin_inv;
    };
    const Row rows[] = {
        {0, 0xBF800000, 0x00000000, 0x00000000},  {1, 0x00000000, 0xBF800000, 0x3F800000},
        {2, 0x3F3504F3, 0xBF3504F3, 0x3F3504F3},  {3, 0x3F6C835E, 0xBEC3EF15, 0x3EC3EF15},
        {13, 0x3F7FFFFF, 0xB9C90FDA, 0x39C90FDA},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.k);
        EXPECT_EQ(bits(COSARRAY[r.k]), r.cos);
        EXPECT_EQ(bits(COSARRAY[14 + r.k]), r.cos);
        EXPECT_EQ(bits(SINARRAY[r.k]), r.sin_fwd);
        EXPECT_EQ(bits(SINARRAY[14 + r.k]), r.sin_inv);
    }
}

TEST(FftTables, EveryOtherEntryIsTheNearestFloat) {
    // Nearest means no neighbouring float lies closer to the exact value.
    auto nearest = [](float f, long double exact) {
        // The table values lie between -1 and 1, so stepping towards 2 and -2 yields the upper and
        // the lower neighbour.
        const long double err = std::fabs(f - exact);
        return err <= std::fabs(std::nextafter(f, 2.0f) - exact) &&
               err <= std::fabs(std::nextafter(f, -2.0f) - exact);
    };
    for (int k = 2; k < 14; ++k) {
        SCOPED_TRACE(k);
        const long double angle = std::numbers::pi_v<long double> / std::ldexp(1.0L, k);
        EXPECT_TRUE(nearest(COSARRAY[k], std::cos(angle)));
        EXPECT_TRUE(nearest(SINARRAY[14 + k], std::sin(angle)));
        EXPECT_EQ(COSARRAY[14 + k], COSARRAY[k]);
        EXPECT_EQ(SINARRAY[k], -SINARRAY[14 + k]);
    }
    // Entry k is 1/N for power k + 1, from 1/2 down to 1/16384. Powers of two are exact in a
    // float, so plain equality holds.
    for (int k = 0; k < 14; ++k) EXPECT_EQ(SCALEFACTOR[k], std::ldexp(1.0f, -(k + 1))) << k;
}

struct ExactCase {
    const char* name;
    int16_t power, dir;
    std::vector<float> in_re, in_im, out_re, out_im;
};

Signal impulse(int power, size_t at, float value) {
    Signal s(size_t{1} << power);
    s.re[at] = value;
    return s;
}

// Forward uses the factor e^(-2 pi i jk / N): for the input 1, 2, 3, 4 bin 1 is 1 - 2i - 3 + 4i =
// -2 + 2i.
TEST(Fft, ExactCases) {
    std::vector<ExactCase> cases = {
        {"two points forward", 1, 1, {3, 5}, {0, 0}, {8, -2}, {0, 0}},
        {"two points inverse", 1, -1, {3, 5}, {0, 0}, {4, -1}, {0, 0}},
        {"four points forward", 2, 1, {1, 2, 3, 4}, {0, 0, 0, 0}, {10, -2, -2, -2}, {0, 2, 0, -2}},
    };
    for (int16_t p : {int16_t{1}, int16_t{6}, int16_t{14}}) {
        Signal s = impulse(p, 0, 1.0f);
        cases.push_back(
            {"impulse at 0", p, 1, s.re, s.im, std::vector<float>(s.re.size(), 1.0f), s.im});
    }
    {
        std::vector<float> ones(64, 1.0f), zeros(64, 0.0f), out(64, 0.0f);
        out[0] = 64.0f;
        cases.push_back({"64 ones", 6, 1, ones, zeros, out, zeros});
    }
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " power " + std::to_string(c.power));
        std::vector<float> re = c.in_re, im = c.in_im;
        Fft(re.data(), im.data(), c.power, c.dir);
        for (size_t i = 0; i < re.size(); ++i) {
            EXPECT_EQ(re[i], c.out_re[i]) << "re " << i;
            EXPECT_EQ(im[i], c.out_im[i]) << "im " << i;
            // Zeros come out as +0, which the level computation relies on.
            if (c.out_re[i] == 0.0f) {
                // EXPECT_EQ takes -0 and +0 as equal, so the sign bit needs a check of its own.
                EXPECT_FALSE(std::signbit(re[i])) << "re " << i;
            }
            if (c.out_im[i] == 0.0f) {
                EXPECT_FALSE(std::signbit(im[i])) << "im " << i;
            }
        }
    }
}

// A lone 1 at index 1 leaves just e^(-2 pi i k / 64) in bin k. Bin 16 is a quarter turn clockwise,
// hence the (0, -1) checked at the end.
TEST(Fft, ImpulseAtOneGivesTheTwiddleFactors) {
    Signal s = impulse(6, 1, 1.0f);
    Fft(s.re.data(), s.im.data(), 6, 1);
    for (int k = 0; k < 64; ++k) {
        const double a = -2.0 * std::numbers::pi * k / 64;
        EXPECT_NEAR(s.re[k], std::cos(a), 1e-6) << k;
        EXPECT_NEAR(s.im[k], std::sin(a), 1e-6) << k;
    }
    EXPECT_NEAR(s.re[16], 0.0f, 1e-6);
    EXPECT_NEAR(s.im[16], -1.0f, 1e-6);
}

TEST(Fft, MatchesADoublePrecisionTransform) {
    struct Case {
        int16_t power, dir;
        int sign;
        bool scaled;
    };
    const Case cases[] = {{1, 1, -1, false},  {3, 1, -1, false}, {6, 1, -1, false},
                          {6, -1, 1, true},   {6, 0, 1, true},   {6, 2, -1, true},
                          {10, 1, -1, false}, {10, -1, 1, true}, {11, 7, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "power " << c.power << " dir " << c.dir);
        Signal s = random_signal(c.power, 1234u + c.power);
        const double n = static_cast<double>(s.re.size());
        const auto want = dft(s, c.sign, c.scaled ? 1.0 / n : 1.0);
        Fft(s.re.data(), s.im.data(), c.power, c.dir);
        // Outputs are about sqrt(N) in size. The twiddle factor advances by
        // single-precision steps, so its error grows with the stage length.
        const double tol =
            FLT_EPSILON * std::sqrt(n) * std::max(16.0, n / 4) * (c.scaled ? 1 / n : 1);
        double worst = 0.0;
        for (size_t k = 0; k < s.re.size(); ++k) {
            worst = std::max(worst, std::abs(std::complex<double>(s.re[k], s.im[k]) - want[k]));
        }
        // At 64 points the bound is FLT_EPSILON * 8 * 16, about 1.5e-5, before the 1/N of a scaled
        // case; above that size the n / 4 term takes over from the 16.
        EXPECT_LE(worst, tol);
    }
}

TEST(Fft, ForwardThenInverseGivesTheInputBack) {
    for (int16_t p : {int16_t{2}, int16_t{6}, int16_t{12}}) {
        const Signal in = random_signal(p, 99u);
        Signal s = in;
        Fft(s.re.data(), s.im.data(), p, 1);
        Fft(s.re.data(), s.im.data(), p, -1);
        // The scaled inverse brings the values back to input size, so the sqrt(N) of the test
        // above is absent; 4096 points allow FLT_EPSILON * 1024, about 1.2e-4.
        const double tol = FLT_EPSILON * std::max(16.0, s.re.size() / 4.0);
        for (size_t i = 0; i < s.re.size(); ++i) {
            ASSERT_NEAR(s.re[i], in.re[i], tol) << p << " " << i;
            ASSERT_NEAR(s.im[i], in.im[i], tol) << p << " " << i;
        }
    }
}

TEST(Fft, ScaledForwardIsForwardTimesOneOverN) {
    const Signal in = random_signal(6, 7u);
    Signal plain = in, scaled = in;
    Fft(plain.re.data(), plain.im.data(), 6, 1);
    Fft(scaled.re.data(), scaled.im.data(), 6, 2);
    for (size_t i = 0; i < 64; ++i) {
        // Dividing by 64 changes just the exponent for values of this size, so the two runs must
        // agree exactly.
        EXPECT_EQ(scaled.re[i], plain.re[i] / 64.0f) << i;
        EXPECT_EQ(scaled.im[i], plain.im[i] / 64.0f) << i;
    }
}

TEST(Fft, DenormalAndUnderflowingValuesAreComputedNotTrapped) {
    // A denormal input, and normal inputs whose difference underflows in the
    // last stage and is read again by the scaling.
    {
        // A value at index 2 of 4 alternates in sign from bin to bin, so the results are plus and
        // minus the input with no rounding.
        Signal s(4);
        s.re[2] = 3 * FLT_TRUE_MIN;
        Fft(s.re.data(), s.im.data(), 2, 1);
        const float want[] = {3 * FLT_TRUE_MIN, -3 * FLT_TRUE_MIN, 3 * FLT_TRUE_MIN,
                              -3 * FLT_TRUE_MIN};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.re[i], want[i]) << i;
    }
    {
        // Bin 2 is (1.5 - 1) * FLT_MIN, denormal even before the division by 4. These halves and
        // quarters are still exact in the denormal range, so equality can be asked for.
        Signal s(4);
        s.re[0] = 1.5f * FLT_MIN;
        s.re[1] = FLT_MIN;
        Fft(s.re.data(), s.im.data(), 2, -1);
        EXPECT_EQ(s.re[0], 2.5f * FLT_MIN / 4);
        EXPECT_EQ(s.re[2], 0.5f * FLT_MIN / 4);
        EXPECT_EQ(s.im[1], FLT_MIN / 4);
    }
}

// Read the x87 and SSE control and status registers directly.
struct FpRegisters {
    unsigned rounding = 0;
    int flags = 0;
    uint16_t x87_control = 0, x87_status = 0;
    uint32_t mxcsr = 0;
    bool operator==(const FpRegisters&) const = default;
};

FpRegisters read_registers() {
    FpRegisters r;
    r.rounding = static_cast<unsigned>(std::fegetround());
    r.flags = std::fetestexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
    // The fn forms read the registers without first handling a pending exception, so the reading
    // itself cannot trap. On other processors the x87 and SSE fields stay 0 and compare equal.
    asm volatile("fnstcw %0" : "=m"(r.x87_control));
    asm volatile("fnstsw %0" : "=m"(r.x87_status));
#if defined(__x86_64__)
    asm volatile("stmxcsr %0" : "=m"(r.mxcsr));
#endif
#endif
    return r;
}

TEST(Fft, LeavesTheCallersFloatingPointEnvironmentAsItWas) {
    struct Env {
        int rounding;
        int raised;
        uint16_t x87_control;  // 0: leave the control word as fesetround set it
    };
    // A row that loads a control word must not raise a flag which that word unmasks: the flag
    // would stay pending and trap at a later x87 instruction. The denormal and inexact flags set
    // by the addition below are masked in both 0x027F and 0x1332.
    const Env envs[] = {
        {FE_TONEAREST, 0, 0},
        {FE_UPWARD, FE_INEXACT | FE_OVERFLOW, 0},
        {FE_DOWNWARD, FE_INVALID | FE_DIVBYZERO | FE_UNDERFLOW, 0},
        {FE_TOWARDZERO, FE_ALL_EXCEPT, 0},
        // Double precision, every exception masked, a denormal flag pending.
        {FE_TONEAREST, 0, 0x027F},
        // Only the inexact flag raised, as after any float arithmetic.
        {FE_TONEAREST, FE_INEXACT, 0},
        // The routine's own word: extended, nearest, three exceptions unmasked.
        {FE_TONEAREST, 0, 0x1332},
    };
    const Signal in = random_signal(6, 5u);
    Signal want = in;
    Fft(want.re.data(), want.im.data(), 6, 1);

    for (const Env& e : envs) {
        SCOPED_TRACE(testing::Message() << "rounding " << e.rounding << " raised " << e.raised);
        std::fenv_t saved;
        std::fegetenv(&saved);
        std::fesetround(e.rounding);
        std::feraiseexcept(e.raised);
#if defined(__x86_64__) || defined(__i386__)
        if (e.x87_control != 0) {
            // volatile keeps the compiler from folding the sum, which must really run to leave its
            // flag in the status word.
            volatile long double tiny = LDBL_TRUE_MIN;
            volatile long double sum = tiny + 1.0L;  // raises the x87 denormal flag
            (void)sum;
            asm volatile("fldcw %0" : : "m"(e.x87_control));
        }
#endif
        const FpRegisters before = read_registers();
        Signal s = in;
        Fft(s.re.data(), s.im.data(), 6, 1);
        const FpRegisters after = read_registers();
        // Put back before the checks, so that the test framework does not run with unmasked
        // exceptions or another rounding mode.
        std::fesetenv(&saved);

        EXPECT_EQ(after.rounding, before.rounding);
        EXPECT_EQ(after.flags, before.flags);
        EXPECT_EQ(after.x87_control, before.x87_control);
        EXPECT_EQ(after.x87_status, before.x87_status);
        EXPECT_EQ(after.mxcsr, before.mxcsr);
        // The caller's rounding mode and precision play no part inside.
        EXPECT_EQ(s.re, want.re);
        EXPECT_EQ(s.im, want.im);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// With power 1, two elements whose sum overflows (the sums run in single
// precision). With power 3, an impulse of 3e38 + 3e38i: rotated by 45 degrees
// in the last stage its real part, an extended-precision product, no longer
// fits a float; the stages before only swap or copy it.
void overflow_under(uint16_t cw, int16_t power) {
    // 0 keeps the current control word. EXPECT_DEATH runs this function in a child process, so a
    // word loaded here does not reach the other tests.
    if (cw != 0) asm volatile("fldcw %0" : : "m"(cw));
    float re[8] = {}, im[8] = {};
    if (power == 1) {
        re[0] = re[1] = 3e38f;
    } else {
        // The rotated real part is 3e38 * sqrt(2), about 4.2e38, while the largest float is about
        // 3.4e38.
        re[1] = im[1] = 3e38f;
    }
    Fft(re, im, power, 1);
}

TEST(FftDeathTest, OverflowTrapsInsteadOfGivingInfinity) {
    // Under the default environment, and under one the routine must replace
    // (double precision) to compute its results.
    for (uint16_t cw : {uint16_t{0}, uint16_t{0x027F}}) {
        for (int16_t power : {int16_t{1}, int16_t{3}}) {
            SCOPED_TRACE(testing::Message() << "control word " << cw << " power " << power);
            EXPECT_DEATH(overflow_under(cw, power), "");
        }
    }
}
#endif

TEST(FftDeathTest, PowerOutsideOneToFourteenIsRejected) {
    // Values next to both ends of the range and far outside it. Power 15 would address 32768
    // floats in arrays of 4, so the check has to come before the arrays are touched.
    for (int16_t p : {int16_t{0}, int16_t{15}, int16_t{-1}, int16_t{INT16_MAX}}) {
        float re[4] = {1, 2, 3, 4}, im[4] = {5, 6, 7, 8};
        // Debug builds assert; release builds leave the arrays alone.
        EXPECT_DEBUG_DEATH(Fft(re, im, p, 1), "power");
        // In a debug build the call dies in a child process and leaves the parent's arrays alone,
        // so the same checks hold in both kinds of build.
        const float want_re[4] = {1, 2, 3, 4}, want_im[4] = {5, 6, 7, 8};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(re[i], want_re[i]) << p;
            EXPECT_EQ(im[i], want_im[i]) << p;
        }
    }
}

}  // namespace
