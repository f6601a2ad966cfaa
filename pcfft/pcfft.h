// In-place radix-2 complex FFT over parallel single-precision arrays.
#pragma once

#include <cstdint>

// Transforms re/im (N = 2^power points) in place, result in natural order.
// dir == 1: forward, unscaled; dir <= 0: inverse, scaled by 1/N; dir >= 2:
// forward, scaled by 1/N. power must be 1 to 14: outside that range the call
// asserts in debug builds and does nothing otherwise.
void Fft(float* re, float* im, int16_t power, int16_t dir);
