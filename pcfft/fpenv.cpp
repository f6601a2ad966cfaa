#include "pcfft/fpenv.h"

#include <csignal>

namespace pcfft_env {

namespace {

// The environment inside: extended precision, round to nearest; invalid
// operation, zero divide and overflow trap, denormal operand, underflow and
// inexact do not. The denormal-operand exception stays masked: unmasked, it
// would trap on any denormal input and on an underflowed element read back by
// the next stage or the scaling, although both compute denormals correctly.
constexpr uint16_t CONTROL_WORD = 0x1332;
// The same for the SSE unit, which forms the sums and differences: masks for
// denormal, underflow and inexact only; round to nearest; no flush to zero.
constexpr uint32_t MXCSR_INSIDE = 0x1900;

// Exception bits, the same in the x87 status word and in MXCSR; their masks
// sit at the same positions in the x87 control word and 7 bits up in MXCSR.
constexpr unsigned EX_INVALID = 0x01, EX_ZERODIV = 0x04, EX_OVERFLOW = 0x08;
constexpr unsigned EX_TRAPPED = EX_INVALID | EX_ZERODIV | EX_OVERFLOW;

// The caller's settings give our results: extended precision, round to
// nearest, denormal, underflow and inexact masked; no flag and no condition
// code set, so that all of them can be put back by clearing.
bool x87_fits(uint16_t cw, uint16_t sw) {
    return (cw & 0x0F32) == 0x0332 && (sw & 0xC7FF) == 0;
}
bool sse_fits(uint32_t mxcsr) {
    // Round to nearest, no flush to zero or denormals as zero, denormal,
    // underflow and inexact masked.
    return (mxcsr & 0xF940) == 0x1900;
}

}  // namespace

void enter(Saved& s) {
#ifdef TG_X87
    asm volatile("fnstcw %0\n\tfnstsw %1" : "=m"(s.cw), "=m"(s.sw) : : "memory");
#endif
#ifdef TG_SSE
    asm volatile("stmxcsr %0" : "=m"(s.mxcsr) : : "memory");
#endif
    bool fits = true;
#ifdef TG_X87
    fits = fits && x87_fits(s.cw, s.sw);
#endif
#ifdef TG_SSE
    fits = fits && sse_fits(s.mxcsr);
#endif
    if (fits) return;
    s.whole = true;
#ifdef TG_X87
    // fnstenv masks every x87 exception as a side effect; fnclex then drops
    // the caller's pending flags, which would trap on our first instruction
    // once unmasked.
    const uint16_t cw = CONTROL_WORD;
    asm volatile("fnstenv %0\n\tfnclex\n\tfldcw %1" : "=m"(s.x87) : "m"(cw) : "memory");
#endif
#ifdef TG_SSE
    const uint32_t mx = MXCSR_INSIDE;
    asm volatile("ldmxcsr %0" : : "m"(mx) : "memory");
#endif
}

void leave(const Saved& s) {
    if (s.whole) {
#ifdef TG_X87
        // Deliver an exception still pending from the last store here, not
        // in the caller's code (or not at all, once the caller's flags are
        // back).
        asm volatile("fwait\n\tfldenv %0" : : "m"(s.x87) : "memory");
#endif
#ifdef TG_SSE
        asm volatile("ldmxcsr %0" : : "m"(s.mxcsr) : "memory");
#endif
        return;
    }
    unsigned trapped = 0;
#ifdef TG_X87
    uint16_t sw;
    asm volatile("fnstsw %0" : "=m"(sw) : : "memory");
    trapped |= sw & EX_TRAPPED & s.cw;  // raised, and masked by the caller
    if (sw != s.sw) {
        // Comparing 1 with 0 leaves every condition code 0; fnclex clears
        // the flags: the caller's status word again.
        asm volatile("fldz\n\tfld1\n\tfcompp\n\tfnclex" : : : "memory", "st", "st(1)");
    }
#endif
#ifdef TG_SSE
    uint32_t mx;
    asm volatile("stmxcsr %0" : "=m"(mx) : : "memory");
    trapped |= mx & ~s.mxcsr & EX_TRAPPED & (s.mxcsr >> 7);
    if (mx != s.mxcsr) asm volatile("ldmxcsr %0" : : "m"(s.mxcsr) : "memory");
#endif
    if (trapped) std::raise(SIGFPE);
}
}  // namespace pcfft_env
