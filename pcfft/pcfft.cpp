#include "pcfft/pcfft.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <utility>

#include "pcfft/fpenv.h"
#include "pcfft/products.h"

#ifdef TG_PACKED
#include <emmintrin.h>
#endif

// Precision: the running twiddle factor and the complex product of every
// butterfly are long double, i.e. the x87 80-bit format with a 64-bit
// significand on x86, and the product is rounded to float; the sums and
// differences of two floats are formed in float, which gives the same as
// forming them in extended precision and rounding (see stage()). On x86-64
// most products are formed in double precision, where that provably rounds
// to the same single (pcfft/products.cpp), and the rest as above. Where long
// double is no wider than double (ARM32, MSVC), the same code runs in 53-bit
// precision: the twiddle factor drifts a little faster over a long stage, so
// results differ in the last bits of single precision but stay within
// single-precision tolerance. Where it is wider (128-bit on AArch64) the
// results are as good and slower.

const float COSARRAY[28] = {
    -0x1p+0f,       0x0p+0f,        0x1.6a09e6p-1f, 0x1.d906bcp-1f, 0x1.f6297cp-1f,
    0x1.fd88dap-1f, 0x1.ff621ep-1f, 0x1.ffd886p-1f, 0x1.fff622p-1f, 0x1.fffd88p-1f,
    0x1.ffff62p-1f, 0x1.ffffd8p-1f, 0x1.fffff6p-1f, 0x1.fffffep-1f,  // forward
    -0x1p+0f,       0x0p+0f,        0x1.6a09e6p-1f, 0x1.d906bcp-1f, 0x1.f6297cp-1f,
    0x1.fd88dap-1f, 0x1.ff621ep-1f, 0x1.ffd886p-1f, 0x1.fff622p-1f, 0x1.fffd88p-1f,
    0x1.ffff62p-1f, 0x1.ffffd8p-1f, 0x1.fffff6p-1f, 0x1.fffffep-1f,  // inverse
};

// sin(pi) is stored as +0 in both halves.
const float SINARRAY[28] = {
    0x0p+0f,         -0x1p+0f,         -0x1.6a09e6p-1f,  -0x1.87de2ap-2f,  -0x1.8f8b84p-3f,
    -0x1.917a6cp-4f, -0x1.91f660p-5f,  -0x1.921560p-6f,  -0x1.921d20p-7f,  -0x1.921f10p-8f,
    -0x1.921f8cp-9f, -0x1.921faap-10f, -0x1.921fb2p-11f, -0x1.921fb4p-12f,  // forward
    0x0p+0f,         0x1p+0f,          0x1.6a09e6p-1f,   0x1.87de2ap-2f,   0x1.8f8b84p-3f,
    0x1.917a6cp-4f,  0x1.91f660p-5f,   0x1.921560p-6f,   0x1.921d20p-7f,   0x1.921f10p-8f,
    0x1.921f8cp-9f,  0x1.921faap-10f,  0x1.921fb2p-11f,  0x1.921fb4p-12f,  // inverse
};

const float SCALEFACTOR[14] = {
    0x1p-1f, 0x1p-2f, 0x1p-3f,  0x1p-4f,  0x1p-5f,  0x1p-6f,  0x1p-7f,
    0x1p-8f, 0x1p-9f, 0x1p-10f, 0x1p-11f, 0x1p-12f, 0x1p-13f, 0x1p-14f,
};

namespace {

using pcfft_products::joined;
using pcfft_products::Twiddle;

bool unit_or_zero(long double v) {
    return v == 0 || v == 1 || v == -1;
}

// The running twiddle factors of one stage in one direction, as the
// recurrence of the original routine builds them in extended precision:
// w(0) = 1, w(m+1) = w(m) * (c + is) with the stage's single-precision step
// (c, s). Built once, on first use, inside the transform's environment so
// that every product and sum rounds exactly as the recurrence inside the
// loop did. Stage k of a direction (half-size 2^k) starts at entry 2^k - 1.
constexpr unsigned TWIDDLES = (1u << 14) - 1;
Twiddle twiddles[2][TWIDDLES];
// Their high halves (each part rounded to double) side by side, for the
// packed products.
double twiddle_re[2][TWIDDLES], twiddle_im[2][TWIDDLES];
std::atomic<bool> built[2][14];
std::mutex build_mutex;

[[gnu::noinline]] void build_twiddles(int d, int k) {
    Twiddle* t = &twiddles[d][(1u << k) - 1];
    double* tre = &twiddle_re[d][(1u << k) - 1];
    double* tim = &twiddle_im[d][(1u << k) - 1];
    std::lock_guard lk(build_mutex);
    if (!built[d][k].load(std::memory_order_relaxed)) {
        const long double c = COSARRAY[14 * d + k];
        const long double s = SINARRAY[14 * d + k];
        long double wr = 1.0L;
        long double wi = 0.0L;
        for (unsigned m = 0; m < (1u << k); ++m) {
            const bool trivial = unit_or_zero(wr) && unit_or_zero(wi);
            const double rh = static_cast<double>(wr);
            const double ih = static_cast<double>(wi);
            t[m] = {rh,
                    static_cast<double>(wr - rh),
                    ih,
                    static_cast<double>(wi - ih),
                    trivial,
                    static_cast<float>(wr),
                    static_cast<float>(wi)};
            tre[m] = rh;
            tim[m] = ih;
            const long double next_wr = wr * c - wi * s;
            wi = wi * c + wr * s;
            wr = next_wr;
        }
        built[d][k].store(true, std::memory_order_release);
    }
}

inline const Twiddle* stage_twiddles(int d, int k) {
    if (!built[d][k].load(std::memory_order_acquire)) build_twiddles(d, k);
    return &twiddles[d][(1u << k) - 1];
}

constexpr uint8_t reverse8(unsigned b) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r |= 0x80u >> i;
    return static_cast<uint8_t>(r);
}

struct Reverse8 {
    uint8_t v[256];
    constexpr Reverse8() : v() {
        for (unsigned b = 0; b < 256; ++b) v[b] = reverse8(b);
    }
};
constexpr Reverse8 REVERSE8;

// i with its lowest `power` bits mirrored.
inline unsigned reversed(unsigned i, int power) {
    const unsigned r = static_cast<unsigned>(REVERSE8.v[i & 0xFF]) << 8 | REVERSE8.v[i >> 8 & 0xFF];
    return r >> (16 - power);
}

void shuffle2arr(float* re, float* im, int power) {
    const unsigned n = 1u << power;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned r = reversed(i, power);
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
}

// A float widened so that the compiler cannot prove it still fits a float:
// the scaling stays an extended product rounded once to single.
inline long double extended(float x) {
    long double v = x;
#ifdef TG_X87
    asm("" : "+t"(v));
#endif
    return v;
}

void normalizearr(float* a, int power) {
    const long double f = SCALEFACTOR[power - 1];
    const unsigned n = 1u << power;
    for (unsigned i = 0; i < n; ++i) a[i] = static_cast<float>(extended(a[i]) * f);
}

// One stage of butterflies with the half-size h. The complex product runs
// in extended precision and is rounded to single; the sum and difference of
// two singles are then formed in single precision: rounding their exact
// value to the 64-bit significand first and then to 24 bits gives the same
// as rounding it once (64 >= 2 * 24 + 2), so this equals the extended sum
// rounded to single, including overflow, which traps either way. Where the
// twiddle factor's parts are 0 or +-1, both products and their difference
// are exact in either precision (one product is a signed zero, and the
// signs of zero follow the same rules), so the whole butterfly runs in
// single precision. Only the payload of a NaN made from two NaN inputs may
// differ between the two units; no input the system feeds holds one.
inline void stage(float* re, float* im, unsigned n, unsigned h, const Twiddle* w) {
    for (unsigned m = 0; m < h; ++m) {
        if (w[m].trivial) {
            const float wr = w[m].fr;
            const float wi = w[m].fi;
            for (unsigned i1 = m; i1 < n; i1 += 2 * h) {
                const unsigned i2 = i1 + h;
                const float re2 = re[i2];
                const float im2 = im[i2];
                const float tempr = re2 * wr - im2 * wi;
                const float tempi = im2 * wr + re2 * wi;
                const float re1 = re[i1];
                const float im1 = im[i1];
                re[i2] = re1 - tempr;
                re[i1] = re1 + tempr;
                im[i2] = im1 - tempi;
                im[i1] = im1 + tempi;
            }
            continue;
        }
        const long double wr = joined(w[m].rh, w[m].rl);
        const long double wi = joined(w[m].ih, w[m].il);
        for (unsigned i1 = m; i1 < n; i1 += 2 * h) {
            const unsigned i2 = i1 + h;
            const long double re2 = re[i2];
            const long double im2 = im[i2];
            const float tempr = static_cast<float>(re2 * wr - im2 * wi);
            const float tempi = static_cast<float>(im2 * wr + re2 * wi);
            const float re1 = re[i1];
            const float im1 = im[i1];
            re[i2] = re1 - tempr;
            re[i1] = re1 + tempr;
            im[i2] = im1 - tempi;
            im[i1] = im1 + tempi;
        }
    }
}

#ifdef TG_PACKED
// The same stage for h >= 4, in two passes: first every butterfly's complex
// product (tr, ti: room for n / 2), then the sums and differences, four at a
// time. The products only read the lower elements and the sums are the only
// writes, so each butterfly still reads its inputs before its results are
// stored; the order of butterflies within a stage does not matter, as no two
// share an element. Each lane of a packed single-precision sum is the same
// operation as the scalar one. Running the sums after each group of four
// twiddle factors instead of after all products measured slower.
inline void stage_packed(float* re, float* im, int power, int k, const Twiddle* w, const double* cr,
                         const double* ci, float* tr, float* ti) {
    const unsigned h = 1u << k;
    const unsigned blocks = 1u << (power - k - 1);
    pcfft_products::stage_products(re, im, h, blocks, w, cr, ci, tr, ti);
    for (unsigned b = 0; b < blocks; ++b) {
        float* r1 = re + b * 2 * h;
        float* i1 = im + b * 2 * h;
        const float* t_r = tr + b * h;
        const float* t_i = ti + b * h;
        for (unsigned m = 0; m < h; m += 4) {
            const __m128 a = _mm_loadu_ps(r1 + m);
            const __m128 c = _mm_loadu_ps(i1 + m);
            const __m128 x = _mm_loadu_ps(t_r + m);
            const __m128 y = _mm_loadu_ps(t_i + m);
            _mm_storeu_ps(r1 + h + m, _mm_sub_ps(a, x));
            _mm_storeu_ps(r1 + m, _mm_add_ps(a, x));
            _mm_storeu_ps(i1 + h + m, _mm_sub_ps(c, y));
            _mm_storeu_ps(i1 + m, _mm_add_ps(c, y));
        }
    }
}

// The first two stages (h = 1 and 2, whose twiddle factors are 0 or +-1, so
// that the whole butterfly runs in single precision) for n >= 8, four
// butterflies at a time. The input is copied to sr, si and gathered from
// there in bit-reversed order straight into the vectors (element loads that
// a 16-byte store can forward, where a 16-byte load of eight element stores
// would wait for them to reach the cache), and the results go back to re, im.
// Each lane computes the scalar stage()'s operations in their order.
inline void first_stages_packed(float* re, float* im, float* sr, float* si, int power,
                                const uint16_t* rev, const Twiddle* w0, const Twiddle* w1) {
    const unsigned n = 1u << power;
    for (unsigned i = 0; i < n; i += 4) {
        _mm_storeu_ps(sr + i, _mm_loadu_ps(re + i));
        _mm_storeu_ps(si + i, _mm_loadu_ps(im + i));
    }
    // Stage 0 pairs (0,1), (2,3), ... with w0[0]; stage 1 pairs (0,2) with
    // w1[0] and (1,3) with w1[1] in every group of four.
    const __m128 ar = _mm_set1_ps(w0[0].fr), ai = _mm_set1_ps(w0[0].fi);
    const __m128 br = _mm_setr_ps(w1[0].fr, w1[0].fr, w1[1].fr, w1[1].fr);
    const __m128 bi = _mm_setr_ps(w1[0].fi, w1[0].fi, w1[1].fi, w1[1].fi);
    for (unsigned j = 0; j < n; j += 8) {
        const uint16_t* p = rev + j;
        // Elements 0, 2, 4, 6 and 1, 3, 5, 7 of the reordered input.
        const __m128 lr = _mm_setr_ps(sr[p[0]], sr[p[2]], sr[p[4]], sr[p[6]]);
        const __m128 hr = _mm_setr_ps(sr[p[1]], sr[p[3]], sr[p[5]], sr[p[7]]);
        const __m128 li = _mm_setr_ps(si[p[0]], si[p[2]], si[p[4]], si[p[6]]);
        const __m128 hi = _mm_setr_ps(si[p[1]], si[p[3]], si[p[5]], si[p[7]]);
        const __m128 tr = _mm_sub_ps(_mm_mul_ps(hr, ar), _mm_mul_ps(hi, ai));
        const __m128 ti = _mm_add_ps(_mm_mul_ps(hi, ar), _mm_mul_ps(hr, ai));
        // After stage 0: elements 0, 2, 4, 6 (sums) and 1, 3, 5, 7.
        const __m128 sr0 = _mm_add_ps(lr, tr), dr0 = _mm_sub_ps(lr, tr);
        const __m128 si0 = _mm_add_ps(li, ti), di0 = _mm_sub_ps(li, ti);
        // Stage 1's lower elements 0, 4, 1, 5 and upper ones 2, 6, 3, 7.
        const __m128 lr1 = _mm_shuffle_ps(sr0, dr0, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 hr1 = _mm_shuffle_ps(sr0, dr0, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 li1 = _mm_shuffle_ps(si0, di0, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 hi1 = _mm_shuffle_ps(si0, di0, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 ur = _mm_sub_ps(_mm_mul_ps(hr1, br), _mm_mul_ps(hi1, bi));
        const __m128 ui = _mm_add_ps(_mm_mul_ps(hi1, br), _mm_mul_ps(hr1, bi));
        const __m128 sr1 = _mm_add_ps(lr1, ur), dr1 = _mm_sub_ps(lr1, ur);
        const __m128 si1 = _mm_add_ps(li1, ui), di1 = _mm_sub_ps(li1, ui);
        // Back in order: 0, 1, 2, 3 and 4, 5, 6, 7.
        _mm_storeu_ps(re + j, _mm_shuffle_ps(sr1, dr1, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(re + j + 4, _mm_shuffle_ps(sr1, dr1, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_ps(im + j, _mm_shuffle_ps(si1, di1, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(im + j + 4, _mm_shuffle_ps(si1, di1, _MM_SHUFFLE(3, 1, 3, 1)));
    }
}

// Transforms up to this size keep their working copy on the stack.
constexpr int PACKED_POWER = 11;

// The bit-reversed order of every packed size, built once.
uint16_t reversals[2u << PACKED_POWER];
std::atomic<bool> reversal_built[PACKED_POWER + 1];

const uint16_t* reversal(int power) {
    uint16_t* r = &reversals[1u << power];
    if (reversal_built[power].load(std::memory_order_acquire)) return r;
    std::lock_guard lk(build_mutex);
    if (!reversal_built[power].load(std::memory_order_relaxed)) {
        for (unsigned i = 0; i < (1u << power); ++i)
            r[i] = static_cast<uint16_t>(reversed(i, power));
        reversal_built[power].store(true, std::memory_order_release);
    }
    return r;
}
#endif

// Kept out of line so that no floating-point work is moved across the
// environment switch around it.
[[gnu::noinline]] void transform(float* re, float* im, int power, int dir) {
    const unsigned n = 1u << power;
    const int d = dir > 0 ? 0 : 1;
#ifdef TG_PACKED
    if (power >= 3 && power <= PACKED_POWER) {
        // The bit-reversed copy, then room for a stage's products.
        float tr[1u << PACKED_POWER], ti[1u << PACKED_POWER];
        first_stages_packed(re, im, tr, ti, power, reversal(power), stage_twiddles(d, 0),
                            stage_twiddles(d, 1));
        for (int k = 2; k < power; ++k)
            stage_packed(re, im, power, k, stage_twiddles(d, k), &twiddle_re[d][(1u << k) - 1],
                         &twiddle_im[d][(1u << k) - 1], tr, ti);
    } else
#endif
    {
        shuffle2arr(re, im, power);
        for (int k = 0; k < power; ++k) stage(re, im, n, 1u << k, stage_twiddles(d, k));
    }
    if (dir != 1) {
        normalizearr(re, power);
        normalizearr(im, power);
    }
}

}  // namespace

void Fft(float* re, float* im, int16_t power, int16_t dir) {
    assert(power >= 1 && power <= 14);
    if (power < 1 || power > 14) return;
    pcfft_env::Saved saved;
    pcfft_env::enter(saved);
    transform(re, im, power, dir);
    pcfft_env::leave(saved);
}
