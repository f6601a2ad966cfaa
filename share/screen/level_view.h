// The level view: the spectrum as a listener reads a level meter. Each buffer
// gets a Hann-windowed 256-point transform whose power is summed into the 32
// bands the bars show, averaged over eight frames and drawn in dB relative to
// full scale (-60 dBFS empty, 0 dBFS full, 2 dB per half cell). It stands
// beside the classic bars, which follow the signed real part of unwindowed
// 64-point bins; F3 or --view chooses which of the two the panel shows.
#pragma once

#include <cstdint>

#include "platform/terminal/console.h"

constexpr int LEVEL_BANDS = 32;
constexpr int LEVEL_RING = 8;

struct LevelViewState {
    int16_t shown = 0;  // 1 while the panel shows this view
    // Band powers of the last eight frames, 1.0 being a full-scale sine at the
    // band's centre. Row fill_index is the frame of the current pass.
    double power[LEVEL_RING][LEVEL_BANDS] = {};
    int16_t fill_index = 0;
    int16_t tot[LEVEL_BANDS] = {};  // the levels to draw next, half cells 0 to 30
    // The levels this view's bars stand at: on screen while the view is
    // shown; while it is hidden, what it would show now (once settled).
    int16_t old[LEVEL_BANDS] = {};
    // While the view is hidden its analysis waits: the frames are kept as
    // they came, and power, tot and old are brought up to date from them
    // only when needed (settle_levels), to exactly what every pass would
    // have computed. `passes` counts the frames analysed or kept; the powers
    // are those of frames up to `settled` (-1: none yet).
    unsigned char frames[LEVEL_RING + 1][256] = {};
    int64_t passes = 0;
    int64_t settled = -1;
    bool old_follows = false;  // old is due to take the levels of the last frame
    // What the classic bars have left on the panel since it was last
    // cleared, so that a return to them leaves every cell as they would have:
    // the highest level each has reached, and the colour of the cleared
    // blanks above that.
    int16_t classic_reach[LEVEL_BANDS] = {};
    uint8_t cleared_colour = con::LIGHTGRAY;  // as the screen is first drawn
};

extern LevelViewState level_view;

// Plans the transform, once; the first analysis does it otherwise.
void prepare_level_view();

// The 32 band powers of one 274-byte buffer (bytes 16 to 271 analysed),
// relative to full scale.
void band_powers(const unsigned char* buffer, double power[LEVEL_BANDS]);

// A power as a bar height: 0 at -60 dBFS or less, 30 at 0 dBFS or more, and
// one half cell for each 2 dB (or part of it) between.
int16_t level_half_cells(double power);

// The two steps of a pass, like analyze_buffer and average_frames: the frame
// of this pass's buffer into the ring; then, after the bars are drawn, `old`
// following `tot` (only while the spectrum is on), the ring advanced and
// `tot` recomputed from the mean power of the eight frames.
void analyze_levels(const unsigned char* bufdsp);
void average_levels();

// Brings power, tot and old up to date while the view is hidden; before
// anything reads them then, and before the spectrum is switched off.
void settle_levels();

// F3: the panel changes to the other view, bars and scale labels.
void switch_view();

// The bars panel has just been cleared (the spectrum switched back on).
void clear_level_bars();
