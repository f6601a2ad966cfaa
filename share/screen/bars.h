// The spectrum panel's bars.
#pragma once

#include <cstdint>

// Draws the difference between the levels on screen (fftold) and fft.
void display_fft(const int16_t* fft, const int16_t* fftold);
