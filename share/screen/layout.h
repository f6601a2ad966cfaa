// Where the parts of the screen lie: screen positions (column, row) counted
// from 1 on the 80 x 50 screen, and the same places in the mouse driver's
// units, 8 per cell counted from 0. Drawing and click testing both take
// their places from here.
#pragma once

#include <cstdint>

#include "platform/terminal/console.h"

namespace layout {

// A console window: left, top, right, bottom in screen positions.
struct Rect {
    int left, top, right, bottom;
};

inline void set_window(const Rect& r) {
    con::window(r.left, r.top, r.right, r.bottom);
}

constexpr Rect FULL_SCREEN = {1, 1, 80, 50};

// The spectrum panel (bars and their scale, down to the labels under the
// frame's line), the bars' rows, and the columns the 32 bars take.
constexpr Rect SPECTRUM_PANEL = {2, 2, 39, 18};
constexpr Rect SPECTRUM_WINDOW = {2, 2, 39, 16};
constexpr Rect BARS_WINDOW = {7, 2, 38, 16};

// The time and date, the buttons, and the whole channel list with its
// heading and scroll bar.
constexpr Rect CLOCK_WINDOW = {41, 2, 79, 6};
constexpr Rect BUTTON_WINDOW = {2, 20, 79, 22};
constexpr Rect LIST_AREA = {2, 24, 79, 50};

// The help window over the list, and the information panel's empty rows
// that the notes share.
constexpr Rect HELP_WINDOW = {2, 24, 79, 49};
constexpr Rect NOTES_WINDOW = {41, 8, 79, 10};

// The channel list's record rows and scroll bar. Record k of the view (0 to
// LIST_ROWS - 1) is on window row RECORD_PITCH * k + 1.
constexpr Rect LIST_WINDOW = {2, 26, 79, 49};
constexpr int LIST_ROWS = 12;
constexpr int RECORD_PITCH = 2;
constexpr int SCROLL_BAR_COLUMN = 79;

// Mouse units of a screen column or row.
constexpr int MOUSE_UNITS_PER_CELL = 8;
constexpr int16_t mouse_units(int cell) {
    return static_cast<int16_t>((cell - 1) * MOUSE_UNITS_PER_CELL);
}

constexpr int16_t SCROLL_BAR_MOUSE_X = mouse_units(SCROLL_BAR_COLUMN);
constexpr int16_t LIST_TOP_MOUSE_Y = mouse_units(LIST_WINDOW.top);        // up arrow, first record
constexpr int16_t LIST_BOTTOM_MOUSE_Y = mouse_units(LIST_WINDOW.bottom);  // down arrow
constexpr int16_t RECORD_PITCH_MOUSE = RECORD_PITCH * MOUSE_UNITS_PER_CELL;

// Where the pointer may go: inside the frame.
constexpr Rect POINTER_AREA = {2, 2, 79, 49};

// The mouse row of a row of the list window (the thumb's, for instance).
constexpr int16_t list_row_mouse_y(int window_row) {
    return mouse_units(LIST_WINDOW.top + window_row - 1);
}

}  // namespace layout
