// In-place radix-2 complex FFT over parallel single-precision arrays.
#pragma once

#include <cstdint>

// Transforms re/im (N = 2^power points) in place, result in natural order.
// dir == 1: forward, unscaled; dir <= 0: inverse, scaled by 1/N; dir >= 2:
// forward, scaled by 1/N. power must be 1 to 14: outside that range the call
// asserts in debug builds and does nothing otherwise.
//
// The caller's floating-point environment (rounding mode, exception masks and
// flags, x87 and SSE alike) is as it was after the call. Inside, invalid
// operation, zero divide and overflow end in SIGFPE instead of producing an
// infinity or a NaN; finite inputs of audio size never raise them. Denormal
// operands are computed normally. The working variables are locals and the
// twiddle tables are built once under a lock, so calls from several threads
// may run at once.
void Fft(float* re, float* im, int16_t power, int16_t dir);

// The twiddle step of each stage: entries 0..13 forward (cos, -sin of
// pi/2^k), 14..27 inverse (cos, +sin).
extern const float COSARRAY[28];
extern const float SINARRAY[28];
// 2^-(k+1): the 1/N scaling for power k+1.
extern const float SCALEFACTOR[14];
