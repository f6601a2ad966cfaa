#include "share/screen/spectrum.h"

#include "pcfft/pcfft.h"
#include "share/screen/screen_state.h"

SpectrumState spectrum;

namespace {

constexpr int FIRST_SAMPLE = 16;  // the first 16 bytes and the last 2 are never analysed
constexpr int BLOCK = 64;
constexpr int BLOCKS = 4;
constexpr int BANDS = 32;
constexpr int MAX_LEVEL = 27;
constexpr int MAX_TOTAL = 30;
constexpr int RING = 8;

}  // namespace

void analyze_buffer(const unsigned char* bufdsp) {
    SpectrumState& s = spectrum;
    int16_t* row = s.fftavg[s.fill_index];
    for (int b = 0; b < BANDS; ++b) row[b] = 0;

    for (s.dspcount = 0; s.dspcount < BLOCKS * BLOCK; s.dspcount += BLOCK) {
        // The samples as they are: no offset removed, no window.
        for (int i = 0; i < BLOCK; ++i) {
            s.re[i] = static_cast<float>(bufdsp[FIRST_SAMPLE + s.dspcount + i]);
            s.im[i] = 0.0f;
        }
        Fft(s.re, s.im, 6, 1);
        // Band b is bin b + 1; the level follows the signed real part, so a
        // zero or negative one adds nothing at all.
        for (int b = 0; b < BANDS; ++b) {
            const float part = s.re[b + 1];
            if (part > 0.0f) {
                int level = static_cast<int>(static_cast<double>(part) * 27.0 / 100.0) + 1;
                if (level > MAX_LEVEL) level = MAX_LEVEL;
                s.fft[b] = static_cast<int16_t>(level);
                row[b] = static_cast<int16_t>(row[b] + level);
            }
        }
    }
}

void average_frames() {
    SpectrumState& s = spectrum;
    int16_t* row = s.fftavg[s.fill_index];
    for (int b = 0; b < BANDS; ++b) {
        // fftold follows what the bars show, so only while they are drawn.
        if (screen.FFT_on) s.fftold[b] = s.tot_fftavg[b];
        row[b] = static_cast<int16_t>(row[b] / s.num_added);
    }

    s.fill_index = static_cast<int16_t>(s.fill_index + 1);
    if (s.fill_index == RING) s.fill_index = 0;

    // Nine terms, the previous total among them, over a divisor of 8: the
    // total keeps some memory beyond the ring and rises one step above it.
    for (int b = 0; b < BANDS; ++b) {
        int sum = s.tot_fftavg[b];
        for (int r = 0; r < RING; ++r) sum += s.fftavg[r][b];
        int total = sum / RING + 1;
        if (total > MAX_TOTAL) total = MAX_TOTAL;
        s.tot_fftavg[b] = static_cast<int16_t>(total);
    }
}
