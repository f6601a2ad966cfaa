// The floating-point environment around the transform: the caller's state
// saved on entry and given back exactly on return, ours in between. Internal
// to pcfft.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define TG_X87 1
#endif
#if defined(__x86_64__) || defined(__SSE__)
#define TG_SSE 1
#endif
// The packed stages need SSE2 (every x86-64).
#if defined(TG_SSE) && defined(__SSE2__)
#define TG_PACKED 1
#endif

namespace pcfft_env {

// The caller's floating-point state, and how it is switched.
//
// Loading a different x87 control word costs as much as a few dozen
// butterflies, and the caller's default word (extended precision, round to
// nearest, everything masked) already gives the transform's arithmetic. So
// when the caller's settings compute the same results (the common case), the
// routine runs under them unchanged: it clears afterwards the flags it raised
// and raises SIGFPE itself for an invalid operation, zero divide or overflow
// that the caller's masks let pass, as an unmasked exception would have done.
// Any other caller state is saved whole and replaced by ours, and restored at
// the end.
//
// What is kept exactly: the x87 control word, status word (flags, condition
// codes, stack top) and register stack, and MXCSR. The x87 register stack
// needs no save: the calling convention hands it over empty, and the routine
// leaves it empty.
struct Saved {
    bool whole = false;
#ifdef TG_X87
    uint16_t cw = 0, sw = 0;
    unsigned char x87[28];
#endif
#ifdef TG_SSE
    uint32_t mxcsr = 0;
#endif
};

// Out of line, so that no floating-point work of the caller or of the
// transform is moved across the switch.
[[gnu::noinline]] void enter(Saved& s);
[[gnu::noinline]] void leave(const Saved& s);

}  // namespace pcfft_env
