// The FFT as it was first written, kept unchanged as the reference that the
// faster routine in pcfft/ must match bit for bit: static working variables,
// the twiddle recurrence inside every call, the environment switched through
// fegetenv/fesetenv. Header-only so that tests and benchmarks can both use it.
#pragma once

#include <cassert>
#include <cfenv>
#include <cstdint>
#include <utility>

#include "pcfft/pcfft.h"

namespace fft_reference {

namespace detail {

// The caller's floating-point state. `env` is the portable save (x87 and SSE
// on x86-64); `x87` is the raw x87 environment besides, because glibc's
// fesetenv restores only the standard exception bits, the rounding and the
// precision control, and would leave our denormal mask, denormal flag and
// infinity-control bit behind in the caller's control and status words.
// The x87 register stack needs no save: the calling convention hands it over
// empty, and the routine leaves it empty.
struct CoprocState {
    std::fenv_t env;
#if defined(__x86_64__) || defined(__i386__)
    unsigned char x87[28];
#endif
};

// Extended precision, round to nearest, affine infinity; invalid operation,
// zero divide and overflow unmasked, underflow and inexact masked. The
// denormal-operand exception is masked too (0x1332, not 0x1330): unmasked, it
// would trap on any denormal input and on an underflowed element read back by
// the next stage or the scaling, so that ordinary small inputs could kill the
// program although the x87 computes denormals correctly.
constexpr uint16_t CONTROL_WORD = 0x1332;

struct FftState {
    uint16_t ANGLECOUNTER;
    uint16_t FFTLENGTH;
    uint16_t FFTPOWER;
    uint16_t FLYDISTANCE;
    uint16_t INDEX1;
    uint16_t INDEX2;
    float* RE1POINTER;
    float* RE2POINTER;
    float* IM1POINTER;
    float* IM2POINTER;
    float TEMPR;
    float TEMPI;
    uint16_t COCPUTEMP;
    CoprocState COPROCSTATE;
};

inline FftState st;

// A float widened so that the compiler cannot prove it still fits a float.
// Otherwise it would turn a long double sum, difference or scaling of two
// floats into a float instruction on SSE: the same value, but an overflow
// there would give an infinity instead of trapping on the x87.
inline long double extended(float x) {
    long double v = x;
#if defined(__x86_64__) || defined(__i386__)
    asm("" : "+t"(v));
#endif
    return v;
}

inline void save_and_reset_fpu() {
    std::fegetenv(&st.COPROCSTATE.env);
#if defined(__x86_64__) || defined(__i386__)
    // fnstenv masks every x87 exception as a side effect; load it right back.
    asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(st.COPROCSTATE.x87) : : "memory");
#endif
    // Default SSE state (all masked, round to nearest) for whatever the
    // compiler does there, and no caller's flag left pending.
    std::fesetenv(FE_DFL_ENV);
#if defined(__x86_64__) || defined(__i386__)
    // Clear every x87 flag, the denormal one included, before unmasking:
    // a flag the caller left pending would trap on our first instruction.
    st.COCPUTEMP = CONTROL_WORD;
    asm volatile("fnclex\n\tfldcw %0" : : "m"(st.COCPUTEMP) : "memory");
#endif
}

inline void restore_fpu() {
#if defined(__x86_64__) || defined(__i386__)
    // Deliver an exception still pending from the last store here, not in
    // the caller's code (or not at all, once the caller's flags are back).
    asm volatile("fwait" : : : "memory");
#endif
    std::fesetenv(&st.COPROCSTATE.env);
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("fldenv %0" : : "m"(st.COPROCSTATE.x87) : "memory");
#endif
}

inline void shuffle2arr(float* re, float* im) {
    for (unsigned i = 0; i < st.FFTLENGTH; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < st.FFTPOWER; ++b)
            if ((i >> b) & 1u) r |= 1u << (st.FFTPOWER - 1 - b);
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
}

inline void normalizearr(float* a) {
    const long double f = SCALEFACTOR[st.FFTPOWER - 1];
    for (unsigned i = 0; i < st.FFTLENGTH; ++i) a[i] = static_cast<float>(extended(a[i]) * f);
}

// Kept out of line so that no floating-point work is moved across the
// environment switch around it.
[[gnu::noinline]] inline void transform(float* re, float* im, int16_t power, int16_t dir) {
    st.FFTPOWER = static_cast<uint16_t>(power);
    st.FFTLENGTH = 1;
    for (int i = 0; i < power; ++i) st.FFTLENGTH = static_cast<uint16_t>(st.FFTLENGTH * 2);

    shuffle2arr(re, im);

    st.ANGLECOUNTER = dir > 0 ? 1 : 15;
    for (unsigned half = 1; half < st.FFTLENGTH; half *= 2) {
        st.FLYDISTANCE = static_cast<uint16_t>(2 * half);
        const long double c = COSARRAY[st.ANGLECOUNTER - 1];
        const long double s = SINARRAY[st.ANGLECOUNTER - 1];
        long double wr = 1.0L;
        long double wi = 0.0L;
        for (unsigned m = 0; m < half; ++m) {
            for (st.INDEX1 = static_cast<uint16_t>(m); st.INDEX1 <= st.FFTLENGTH - 1;
                 st.INDEX1 = static_cast<uint16_t>(st.INDEX1 + st.FLYDISTANCE)) {
                st.INDEX2 = static_cast<uint16_t>(st.INDEX1 + half);
                st.RE1POINTER = &re[st.INDEX1];
                st.RE2POINTER = &re[st.INDEX2];
                st.IM1POINTER = &im[st.INDEX1];
                st.IM2POINTER = &im[st.INDEX2];
                const long double re2 = *st.RE2POINTER;
                const long double im2 = *st.IM2POINTER;
                st.TEMPR = static_cast<float>(re2 * wr - im2 * wi);
                st.TEMPI = static_cast<float>(im2 * wr + re2 * wi);
                const long double re1 = extended(*st.RE1POINTER);
                const long double im1 = extended(*st.IM1POINTER);
                *st.RE2POINTER = static_cast<float>(re1 - st.TEMPR);
                *st.RE1POINTER = static_cast<float>(re1 + st.TEMPR);
                *st.IM2POINTER = static_cast<float>(im1 - st.TEMPI);
                *st.IM1POINTER = static_cast<float>(im1 + st.TEMPI);
            }
            const long double next_wr = wr * c - wi * s;
            wi = wi * c + wr * s;
            wr = next_wr;
        }
        ++st.ANGLECOUNTER;
    }

    if (dir != 1) {
        normalizearr(re);
        normalizearr(im);
    }
}

}  // namespace detail

inline void reference_fft(float* re, float* im, int16_t power, int16_t dir) {
    assert(power >= 1 && power <= 14);
    if (power < 1 || power > 14) return;
    detail::save_and_reset_fpu();
    detail::transform(re, im, power, dir);
    detail::restore_fpu();
}

}  // namespace fft_reference
