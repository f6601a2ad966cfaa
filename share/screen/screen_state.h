// The flags and positions that the drawing and the interaction code share.
// Flags hold 0 or 1.
#pragma once

#include <cstdint>

struct ScreenState {
    int16_t FFT_on = 1;                 // the spectrum is shown; at 0 the bars stay as drawn
    int16_t CD = 1, MIC = 0, LINE = 0;  // the recording source; exactly one is 1
    int16_t mode_change = 0;            // set once the user picks another source; never cleared
    int16_t sort_number = 1, sort_freq = 0, sort_comment = 0;  // the list order; exactly one is 1
    int16_t loc = 0;                                           // list position of the top list row
    int16_t oldstart = 1;                      // list position the rows were last drawn with
    int16_t scursor_y = 0;                     // thumb row in the list window, 2 to 23
    int16_t scroll_cursor_y = 2;               // the thumb's row in mouse units
    int16_t old_mouse_x = 1, old_mouse_y = 1;  // pointer at the previous poll, mouse units
    int16_t button_update_pending = 1;         // redraw the indicators once the pointer moves
    int16_t scroll_update_pending = 1;         // redraw the thumb once the pointer moves
    int16_t edit_freq = 0, edit_comment = 0;   // the field open for editing; at most one is 1
    int16_t edit_index = 0;                    // list position of the record being edited
    int16_t cursor_x = 0, cursor_y = 0;        // screen column and row of the editing cursor
};

extern ScreenState screen;
