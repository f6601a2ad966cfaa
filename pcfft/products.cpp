#include "pcfft/products.h"

#ifdef TG_PACKED
#include <immintrin.h>

#include <atomic>

namespace pcfft_products {

namespace {

// One butterfly's products the extended way.
inline void product_extended(float x, float y, const Twiddle& w, float* tr, float* ti) {
    const long double wr = joined(w.rh, w.rl);
    const long double wi = joined(w.ih, w.il);
    const long double re2 = x;
    const long double im2 = y;
    *tr = static_cast<float>(re2 * wr - im2 * wi);
    *ti = static_cast<float>(im2 * wr + re2 * wi);
}

// Four neighbouring butterflies at a time in double precision, kept only
// where they provably round as the extended products do; the rest take the
// extended route.
//
// Why the double results can be trusted: the extended route rounds each
// exact product and their difference (or sum) to 64 bits, then to single; it
// stays within 2^-62.9 M of the exact result e, where M is the sum of the two
// products' magnitudes. The double route (the twiddle part and each step
// rounded to 53 bits) stays within 1.5 * 2^-52 M of e. So when the double
// result d, moved down and up by 2^-50 M (room for the rounding of those
// moves), rounds to the same single both ways, e and the extended result lie
// in between and round to it as well, rounding being monotonic. Equal bits
// also settle the sign of a zero: a zero of either sign lies at the end of
// the range it rounds from. Inputs above 2^126 in magnitude (infinity and
// NaN among them) take the extended route before any double arithmetic, so
// nothing here can overflow or raise an exception the extended route would
// not (no twiddle factor's magnitude exceeds 1.0002).

constexpr int LIMIT_BITS = 0x7E800000;  // 2^126

// Lanes whose input is too large for the double route, as a sign mask.
inline int too_large(__m128 x, __m128 y) {
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
    const __m128i limit = _mm_set1_epi32(LIMIT_BITS);
    const __m128i ax = _mm_and_si128(_mm_castps_si128(x), magnitude);
    const __m128i ay = _mm_and_si128(_mm_castps_si128(y), magnitude);
    return _mm_movemask_ps(
        _mm_castsi128_ps(_mm_or_si128(_mm_cmpgt_epi32(ax, limit), _mm_cmpgt_epi32(ay, limit))));
}

// Whether every lane's result rounded the same from below and from above.
inline bool agree(__m128 lr, __m128 ur, __m128 li, __m128 ui) {
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(_mm_castps_si128(lr), _mm_castps_si128(ur)),
                                       _mm_cmpeq_epi32(_mm_castps_si128(li), _mm_castps_si128(ui)));
    return _mm_movemask_ps(_mm_castsi128_ps(same)) == 0xF;
}

// Two lanes in SSE2: the real and imaginary results, each rounded from below
// (lo) and from above (hi), as [re0 re1 im0 im1].
inline void pair_narrow(__m128 fx, __m128 fy, const double* cr, const double* ci, __m128& lo,
                        __m128& hi) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d scale = _mm_set1_pd(0x1p-50);
    const __m128d x = _mm_cvtps_pd(fx), y = _mm_cvtps_pd(fy);
    const __m128d wr = _mm_loadu_pd(cr), wi = _mm_loadu_pd(ci);
    const __m128d a = _mm_mul_pd(x, wr), b = _mm_mul_pd(y, wi);
    const __m128d c = _mm_mul_pd(y, wr), g = _mm_mul_pd(x, wi);
    const __m128d dr = _mm_sub_pd(a, b), di = _mm_add_pd(c, g);
    const __m128d er =
        _mm_mul_pd(_mm_add_pd(_mm_and_pd(a, magnitude), _mm_and_pd(b, magnitude)), scale);
    const __m128d ei =
        _mm_mul_pd(_mm_add_pd(_mm_and_pd(c, magnitude), _mm_and_pd(g, magnitude)), scale);
    lo = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(dr, er)), _mm_cvtpd_ps(_mm_sub_pd(di, ei)));
    hi = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(dr, er)), _mm_cvtpd_ps(_mm_add_pd(di, ei)));
}

inline bool four_narrow(const float* x4, const float* y4, const double* cr, const double* ci,
                        float* tr, float* ti) {
    const __m128 fx = _mm_loadu_ps(x4), fy = _mm_loadu_ps(y4);
    if (too_large(fx, fy)) return false;
    __m128 lo0, hi0, lo1, hi1;
    pair_narrow(fx, fy, cr, ci, lo0, hi0);
    pair_narrow(_mm_movehl_ps(fx, fx), _mm_movehl_ps(fy, fy), cr + 2, ci + 2, lo1, hi1);
    const __m128 lr = _mm_shuffle_ps(lo0, lo1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128 li = _mm_shuffle_ps(lo0, lo1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m128 ur = _mm_shuffle_ps(hi0, hi1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128 ui = _mm_shuffle_ps(hi0, hi1, _MM_SHUFFLE(3, 2, 3, 2));
    if (!agree(lr, ur, li, ui)) return false;
    _mm_storeu_ps(tr, lr);
    _mm_storeu_ps(ti, li);
    return true;
}

// The same four lanes in one AVX register each.
[[gnu::target("avx2")]] inline bool four_wide(const float* x4, const float* y4, const double* cr,
                                              const double* ci, float* tr, float* ti) {
    const __m128 fx = _mm_loadu_ps(x4), fy = _mm_loadu_ps(y4);
    if (too_large(fx, fy)) return false;
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d scale = _mm256_set1_pd(0x1p-50);
    const __m256d x = _mm256_cvtps_pd(fx), y = _mm256_cvtps_pd(fy);
    const __m256d wr = _mm256_loadu_pd(cr), wi = _mm256_loadu_pd(ci);
    const __m256d a = _mm256_mul_pd(x, wr), b = _mm256_mul_pd(y, wi);
    const __m256d c = _mm256_mul_pd(y, wr), g = _mm256_mul_pd(x, wi);
    const __m256d dr = _mm256_sub_pd(a, b), di = _mm256_add_pd(c, g);
    const __m256d er = _mm256_mul_pd(
        _mm256_add_pd(_mm256_and_pd(a, magnitude), _mm256_and_pd(b, magnitude)), scale);
    const __m256d ei = _mm256_mul_pd(
        _mm256_add_pd(_mm256_and_pd(c, magnitude), _mm256_and_pd(g, magnitude)), scale);
    const __m128 lr = _mm256_cvtpd_ps(_mm256_sub_pd(dr, er));
    const __m128 ur = _mm256_cvtpd_ps(_mm256_add_pd(dr, er));
    const __m128 li = _mm256_cvtpd_ps(_mm256_sub_pd(di, ei));
    const __m128 ui = _mm256_cvtpd_ps(_mm256_add_pd(di, ei));
    if (!agree(lr, ur, li, ui)) return false;
    _mm_storeu_ps(tr, lr);
    _mm_storeu_ps(ti, li);
    return true;
}

template <bool (*FOUR)(const float*, const float*, const double*, const double*, float*, float*)>
inline void products(const float* re, const float* im, unsigned h, unsigned blocks,
                     const Twiddle* w, const double* cr, const double* ci, float* tr, float* ti) {
    for (unsigned b = 0; b < blocks; ++b) {
        const float* x = re + b * 2 * h + h;
        const float* y = im + b * 2 * h + h;
        float* t_r = tr + b * h;
        float* t_i = ti + b * h;
        for (unsigned m = 0; m < h; m += 4) {
            if (FOUR(x + m, y + m, cr + m, ci + m, t_r + m, t_i + m)) continue;
            for (unsigned j = m; j < m + 4; ++j)
                product_extended(x[j], y[j], w[j], t_r + j, t_i + j);
        }
    }
}

// Flattened: the four lanes inline only once the loop is in this function.
[[gnu::target("avx2"), gnu::flatten]] void products_wide(const float* re, const float* im,
                                                         unsigned h, unsigned blocks,
                                                         const Twiddle* w, const double* cr,
                                                         const double* ci, float* tr, float* ti) {
    products<four_wide>(re, im, h, blocks, w, cr, ci, tr, ti);
}

bool detect_wide() {
    // Static initialisers may run before the run-time library's own.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const bool wide_here = detect_wide();

std::atomic<bool> wide{wide_here};

}  // namespace

void stage_products(const float* re, const float* im, unsigned h, unsigned blocks, const Twiddle* w,
                    const double* cr, const double* ci, float* tr, float* ti) {
    if (wide.load(std::memory_order_relaxed))
        products_wide(re, im, h, blocks, w, cr, ci, tr, ti);
    else
        products<four_narrow>(re, im, h, blocks, w, cr, ci, tr, ti);
}

void allow_wide(bool allow) {
    wide.store(allow && wide_here, std::memory_order_relaxed);
}

bool has_wide() {
    return wide_here;
}

}  // namespace pcfft_products
#endif
