// The routine against the first implementation, kept in reference_fft.h: the
// same bits on every input, on millions of them.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "pcfft/pcfft.h"
#include "pcfft/products.h"
#include "pcfft/reference_fft.h"

namespace {

// Debug and sanitizer builds run the same inputs, a tenth as many of them.
#ifdef NDEBUG
constexpr long SCALE = 4;
#else
constexpr long SCALE = 1;
#endif

// A small fast generator: the inputs, not their randomness, are what counts.
struct Gen {
    uint64_t x;
    explicit Gen(uint64_t seed) : x(seed * 0x9E3779B97F4A7C15u + 1) {}
    uint32_t operator()() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return static_cast<uint32_t>(x >> 16);
    }
};

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The kinds of input: what the spectrum feeds (recorded bytes, some of them
// silence), random values over a wide range of magnitudes with both signs of
// zero and denormals among them, quiet signals whose values cancel, and one
// value near the top of the range among small ones (no sum overflows: every
// output is that value times a twiddle factor, plus a little).
enum class Kind { Bytes, Silence, Wide, Tiny, Quiet, Impulse };

float wide_value(Gen& gen) {
    // Sign, exponent and significand drawn separately; the exponent stays
    // low enough that no sum of 2^14 values can overflow.
    const uint32_t r = gen();
    const uint32_t sign = r & 0x80000000u;
    const uint32_t exponent = (gen() % 231) << 23;
    const uint32_t mantissa = gen() & 0x7FFFFFu;
    const uint32_t u = sign | exponent | mantissa;
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

void fill(Kind kind, Gen& gen, std::vector<float>& re, std::vector<float>& im) {
    const size_t n = re.size();
    switch (kind) {
        case Kind::Bytes: {
            for (size_t i = 0; i < n; ++i) {
                re[i] = static_cast<float>(gen() & 0xFF);
                im[i] = 0.0f;
            }
            break;
        }
        case Kind::Silence: {
            // A silent line around 128 or 1 (the buffers' first fill) with a
            // little noise now and then.
            const float level = (gen() & 1) ? 128.0f : 1.0f;
            const unsigned noisy = gen() % 4;
            for (size_t i = 0; i < n; ++i) {
                re[i] = level + (noisy && gen() % 8 == 0 ? static_cast<float>(gen() % 3) - 1 : 0);
                im[i] = 0.0f;
            }
            break;
        }
        case Kind::Wide:
            for (size_t i = 0; i < n; ++i) {
                re[i] = wide_value(gen);
                im[i] = gen() % 4 ? wide_value(gen) : 0.0f;
            }
            break;
        case Kind::Tiny: {
            auto q = [&gen] { return static_cast<int>(gen() % 9) - 4; };
            for (size_t i = 0; i < n; ++i) {
                re[i] = static_cast<float>(q()) * FLT_TRUE_MIN * static_cast<float>(gen() % 9);
                im[i] = gen() % 2 ? -0.0f : static_cast<float>(q()) * FLT_MIN;
            }
            break;
        }
        case Kind::Quiet:
            // Signed zeros and values that cancel to zero in the sums.
            for (size_t i = 0; i < n; ++i) {
                const unsigned r = gen() % 6;
                re[i] = r == 0 ? -0.0f : r == 1 ? 0.0f : r == 2 ? 1.0f : r == 3 ? -1.0f : 0.5f;
                im[i] = gen() % 3 == 0 ? -0.0f : 0.0f;
            }
            break;
        case Kind::Impulse: {
            for (size_t i = 0; i < n; ++i) {
                re[i] = gen() % 2 ? static_cast<float>(gen() % 5) / 8 - 0.25f : 0.0f;
                im[i] = 0.0f;
            }
            // 2^126 to 1.5 * 2^127, either sign, in either part.
            const float big = std::ldexp(1.0f + static_cast<float>(gen() % 1024) / 1024,
                                         126 + static_cast<int>(gen() % 2)) *
                              0.75f;
            float& at = (gen() % 2 ? re : im)[gen() % n];
            at = gen() % 2 ? -big : big;
            break;
        }
    }
}

// Runs `count` inputs of each kind through both routines; the first mismatch
// fails with its place.
void compare(int16_t power, int16_t dir, long count, unsigned seed) {
    const size_t n = size_t{1} << power;
    Gen gen(seed);
    std::vector<float> re(n), im(n), ref_re(n), ref_im(n);
    for (Kind kind :
         {Kind::Bytes, Kind::Silence, Kind::Wide, Kind::Tiny, Kind::Quiet, Kind::Impulse}) {
        for (long c = 0; c < count; ++c) {
            fill(kind, gen, re, im);
            ref_re = re;
            ref_im = im;
            Fft(re.data(), im.data(), power, dir);
            fft_reference::reference_fft(ref_re.data(), ref_im.data(), power, dir);
            for (size_t i = 0; i < n; ++i) {
                if (bits(re[i]) != bits(ref_re[i]) || bits(im[i]) != bits(ref_im[i])) {
                    FAIL() << "power " << power << " dir " << dir << " kind "
                           << static_cast<int>(kind) << " input " << c << " element " << i << ": "
                           << re[i] << "," << im[i] << " instead of " << ref_re[i] << ","
                           << ref_im[i];
                }
            }
        }
    }
}

// The products run in AVX2 where the processor has it, else in SSE2; both
// routes are compared wherever they can run.
class FftAgainstReference : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
#ifdef TG_PACKED
        if (GetParam() && !pcfft_products::has_wide()) GTEST_SKIP() << "no AVX2 here";
        pcfft_products::allow_wide(GetParam());
#else
        if (GetParam()) GTEST_SKIP() << "one route only on this processor";
#endif
    }
    void TearDown() override {
#ifdef TG_PACKED
        pcfft_products::allow_wide(true);
#endif
    }
};

TEST_P(FftAgainstReference, SixtyFourPointsForwardAMillionInputs) {
    // The system's own call: a million inputs in a release build.
    compare(6, 1, 50000 * SCALE, 17u);
}

TEST_P(FftAgainstReference, EveryPowerAndDirection) {
    for (int16_t power = 1; power <= 14; ++power) {
        // Fewer inputs for the long transforms: each is 2^power points.
        const long count = std::max(1L, (SCALE * 4096 >> power) / 2);
        for (int16_t dir : {int16_t{1}, int16_t{-1}, int16_t{0}, int16_t{2}, int16_t{7}}) {
            SCOPED_TRACE(testing::Message() << "power " << power << " dir " << dir);
            compare(power, dir, count, 1000u + static_cast<unsigned>(power * 10 + dir));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, FftAgainstReference, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Wide") : std::string("Narrow");
                         });

}  // namespace
