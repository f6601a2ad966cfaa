// Spectrum frames: a recorded buffer to 32 averaged band levels.
#pragma once

#include <cstdint>

// The bars that show them, for the callers that analyse and draw.
#include "share/screen/bars.h"

struct SpectrumState {
    float re[64] = {};
    float im[64] = {};
    int16_t fft[32] = {};
    int16_t fftavg[8][32] = {};
    int16_t fill_index = 0;
    int16_t tot_fftavg[32] = {};
    int16_t fftold[32] = {};
    int16_t dspcount = 0;
    uint16_t num_added = 0;
};

extern SpectrumState spectrum;

void analyze_buffer(const unsigned char* bufdsp);
void average_frames();
