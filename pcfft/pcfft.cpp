#include "pcfft/pcfft.h"

#include <cassert>
#include <cfenv>
#include <utility>

// Precision: the running twiddle factor and every intermediate sum, difference
// and product are long double, i.e. the x87 80-bit format with a 64-bit
// significand on x86; each butterfly's complex product and each stored element
// are rounded to float. Where long double is no wider than double (ARM32,
// MSVC), the same code runs in 53-bit precision: the twiddle factor drifts a
// little faster over a long stage, so results differ in the last bits of
// single precision but stay within single-precision tolerance. Where it is
// wider (128-bit on AArch64) the results are as good and slower.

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

FftState st;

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

void save_and_reset_fpu() {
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

void restore_fpu() {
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

void shuffle2arr(float* re, float* im) {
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

void normalizearr(float* a) {
    const long double f = SCALEFACTOR[st.FFTPOWER - 1];
    for (unsigned i = 0; i < st.FFTLENGTH; ++i) a[i] = static_cast<float>(extended(a[i]) * f);
}

// Kept out of line so that no floating-point work is moved across the
// environment switch around it.
[[gnu::noinline]] void transform(float* re, float* im, int16_t power, int16_t dir) {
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

}  // namespace

void Fft(float* re, float* im, int16_t power, int16_t dir) {
    assert(power >= 1 && power <= 14);
    if (power < 1 || power > 14) return;
    save_and_reset_fpu();
    transform(re, im, power, dir);
    restore_fpu();
}
