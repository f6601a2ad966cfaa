// The screen frame, its status widgets, the channel list view, and the screen
// state that the drawing and interaction code share.
#pragma once

#include <cstdint>

struct ScreenState {
    int16_t FFT_on = 1;
    int16_t CD = 1, MIC = 0, LINE = 0;
    int16_t mode_change = 0;
    int16_t sort_number = 1, sort_freq = 0, sort_comment = 0;
    int16_t loc = 0;
    int16_t oldstart = 1;
    int16_t scursor_y = 0;
    int16_t scroll_cursor_y = 2;
    int16_t old_mouse_x = 1, old_mouse_y = 1;
    int16_t button_update_pending = 1;
    int16_t scroll_update_pending = 1;
    int16_t edit_freq = 0, edit_comment = 0;
    int16_t edit_index = 0;
    int16_t cursor_x = 0, cursor_y = 0;
};

extern ScreenState screen;

// The clock the time and date fields show; tests replace it.
struct ClockReading {
    int hour = 0, minute = 0, second = 0;
    int year = 1970, month = 1, day = 1;
    bool operator==(const ClockReading&) const = default;
};
extern ClockReading (*read_clock)();

void init_text_screen();
void create_screen();
void update_time();
void update_date();
void update_buttons();
void reset_textscreen();

void display_scanner();
void fill_scanner(int16_t start, int16_t num_channels);
// The scroll thumb at window position (78, scursor_y), in the current window
// and colours; nothing while scursor_y is off the track (rows 2 to 23).
void draw_thumb();
void draw_freq_entry();
void draw_comment();
