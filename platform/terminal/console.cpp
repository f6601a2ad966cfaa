/*
 * Keeps a text screen in memory and turns character output into cell changes on it. Text from
 * cputs, putch and cprintf passes through write_byte, which acts on control bytes and sends the
 * rest to write_cell; that stores a cell, then advances, wraps or scrolls within the current
 * window. All of it shares the global console state, and code that changes cells also marks the
 * rows and columns it touched, so that the display side can find them. Input runs the other way:
 * kbhit and getch call the pump hook when the key queue is empty, and bytes arrive through
 * push_key.
 */
#include "platform/terminal/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace con {

ConsoleState console;

namespace {

Hooks hooks;

// Cursor and window edge both count from 1, hence the -1: with win_left 11 and cur_x 3 the screen
// column is 13.
int cur_screen_col() {
    return console.win_left + console.cur_x - 1;
}
int cur_screen_row() {
    return console.win_top + console.cur_y - 1;
}

// Screen positions counted from 1.
void mark_written(int row, int first_col, int last_col) {
    console.mark_written(row - 1, first_col - 1, last_col - 1);
}

// Bounds are inclusive and not clipped here, so callers must pass a rectangle that lies within the
// cell array.
void fill(int left, int top, int right, int bottom, Cell blank) {
    for (int r = top; r <= bottom; ++r) {
        mark_written(r, left, right);
        for (int c = left; c <= right; ++c) console.cells[r - 1][c - 1] = blank;
    }
}

// Goes from the top down so that each row is read before it is overwritten. Index r, counted from
// 0, is the row below screen row r. Columns outside the window stay put.
void scroll_window_up() {
    for (int r = console.win_top; r < console.win_bottom; ++r) {
        mark_written(r, console.win_left, console.win_right);
        for (int c = console.win_left; c <= console.win_right; ++c)
            console.cells[r - 1][c - 1] = console.cells[r][c - 1];
    }
    fill(console.win_left, console.win_bottom, console.win_right, console.win_bottom,
         Cell{' ', console.fg, console.bg});
}

// Keeps cur_x, so '\n' alone does not return to the first column; text needs '\r' as well.
void line_feed() {
    if (console.win_top + console.cur_y - 1 < console.win_bottom) {
        ++console.cur_y;
    } else {
        scroll_window_up();
    }
}

void write_cell(uint8_t b) {
    // Must come before the cursor moves, since the position is worked out from it.
    mark_written(cur_screen_row(), cur_screen_col(), cur_screen_col());
    console.cells[cur_screen_row() - 1][cur_screen_col() - 1] = Cell{b, console.fg, console.bg};
    // The cursor wraps as soon as the last column is written, so writing the
    // last cell of the window scrolls it at once.
    if (cur_screen_col() < console.win_right) {
        ++console.cur_x;
    } else {
        console.cur_x = 1;
        line_feed();
    }
}

void write_byte(uint8_t b) {
    switch (b) {
        case '\a':
            ++console.bells;
            return;
        case '\b':
            if (console.cur_x > 1) --console.cur_x;
            return;
        case '\n':
            line_feed();
            return;
        case '\r':
            console.cur_x = 1;
            return;
        default:
            write_cell(b);
            return;
    }
}

}  // namespace

void reset() {
    Hooks keep = hooks;
    // The fresh state has every row and column marked as written, so the whole screen counts as
    // changed.
    console = ConsoleState{};
    hooks = keep;
}

const Cell& cell(int col, int row) {
    return console.cells[row - 1][col - 1];
}

void textmode(int mode) {
    console.mode = mode;
    console.rows = (mode == C4350) ? 50 : 25;
    console.win_left = 1;
    console.win_top = 1;
    console.win_right = COLS;
    console.win_bottom = console.rows;
    console.cur_x = console.cur_y = 1;
    // Clears all 50 rows even in 25-row mode, so no old text remains below, and uses fixed colours
    // rather than the current ones, which stay as they were.
    fill(1, 1, COLS, MAX_ROWS, Cell{' ', LIGHTGRAY, BLACK});
    // Runs last, so the hook sees the new size and the cleared screen.
    if (hooks.on_mode) hooks.on_mode(console.rows);
}

void _setcursortype(int shape) {
    console.cursor_shape = shape;
}

void window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > COLS || bottom > console.rows || left > right ||
        top > bottom)
        return;  // an impossible window is ignored, as the PC console does
    console.win_left = left;
    console.win_top = top;
    console.win_right = right;
    console.win_bottom = bottom;
    console.cur_x = console.cur_y = 1;
}

void clrscr() {
    fill(console.win_left, console.win_top, console.win_right, console.win_bottom,
         Cell{' ', console.fg, console.bg});
    console.cur_x = console.cur_y = 1;
}

void gotoxy(int x, int y) {
    // Limits are relative to the window: one spanning columns 11 to 20 accepts x from 1 to 10.
    // Anything outside leaves the cursor where it was.
    if (x < 1 || y < 1 || x > console.win_right - console.win_left + 1 ||
        y > console.win_bottom - console.win_top + 1)
        return;
    console.cur_x = x;
    console.cur_y = y;
}

int wherex() {
    return console.cur_x;
}
int wherey() {
    return console.cur_y;
}

void textcolor(int color) {
    console.fg = static_cast<uint8_t>(color & 15);
}
void textbackground(int color) {
    // A bright colour falls back to its dark partner: 9 & 7 is 1, so LIGHTBLUE gives BLUE.
    console.bg = static_cast<uint8_t>(color & 7);
}
void colours(int fg, int bg) {
    textcolor(fg);
    textbackground(bg);
}

int cputs(const char* s) {
    int n = 0;
    for (; s[n] != '\0'; ++n) write_byte(static_cast<uint8_t>(s[n]));
    return n;
}

int putch(int c) {
    write_byte(static_cast<uint8_t>(c));
    return c & 0xFF;
}

int cprintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The first vsnprintf uses up ap, so a second pass needs its own copy.
    va_copy(ap2, ap);
    // Formatted once on the stack; only a longer text is formatted again.
    char small[128];
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return n;
    }
    const char* text = small;
    std::string large;
    // n leaves out the terminating zero: 127 characters still fit in the buffer, 128 do not.
    if (static_cast<size_t>(n) >= sizeof small) {
        large.assign(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(large.data(), large.size(), fmt, ap2);
        text = large.data();
    }
    va_end(ap2);
    for (int i = 0; i < n; ++i) write_byte(static_cast<uint8_t>(text[i]));
    return n;
}

void putglyph(uint8_t c) {
    write_cell(c);
}

void pokech(int col, int row, uint8_t ch) {
    // Checked against the screen, not the window, so it can write outside the current window.
    if (col < 1 || col > COLS || row < 1 || row > console.rows) return;
    mark_written(row, col, col);
    console.cells[row - 1][col - 1].ch = ch;
}

bool kbhit() {
    if (console.keys.empty() && hooks.pump) hooks.pump(false);
    return !console.keys.empty();
}

int getch() {
    // The pump waits until a key arrives; it returns without one only when
    // no key can come any more (no input device, input ended, quit request).
    if (console.keys.empty() && hooks.pump) hooks.pump(true);
    // Zero is also the first byte of an extended key, whose scan code takes a second call.
    if (console.keys.empty()) return 0;
    uint8_t b = console.keys.front();
    console.keys.pop_front();
    return b;
}

void push_key(uint8_t byte) {
    console.keys.push_back(byte);
}

void set_hooks(const Hooks& h) {
    hooks = h;
}

}  // namespace con
