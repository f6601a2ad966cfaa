// The PC colour text console: a screen model of code page 437 cells with a
// current window, cursor and colours, and the keyboard queue. Everything the
// program draws goes through here; the terminal layer (terminal.h) shows the
// model and feeds the keyboard queue, and tests read the model directly.
#pragma once

#include <cstdint>
#include <deque>

namespace con {

constexpr int COLS = 80;
constexpr int MAX_ROWS = 50;

// Text modes, numbered as the PC's conio library numbers them.
constexpr int C80 = 3;     // 80 x 25 colour
constexpr int C4350 = 64;  // 80 x 50 colour (EGA 43 / VGA 50 lines)

// The 16 colours of the PC's text attribute; backgrounds take only the
// first eight.
constexpr int BLACK = 0, BLUE = 1, GREEN = 2, CYAN = 3, RED = 4, MAGENTA = 5, BROWN = 6,
              LIGHTGRAY = 7;
constexpr int DARKGRAY = 8, LIGHTBLUE = 9, LIGHTGREEN = 10, LIGHTCYAN = 11, LIGHTRED = 12,
              LIGHTMAGENTA = 13, YELLOW = 14, WHITE = 15;

// Cursor shapes.
constexpr int NOCURSOR = 0;
constexpr int NORMALCURSOR = 2;

struct Cell {
    uint8_t ch = ' ';
    uint8_t fg = LIGHTGRAY;  // 0..15
    uint8_t bg = BLACK;      // 0..7
    bool operator==(const Cell&) const = default;
};

struct ConsoleState {
    int mode = C80;
    int rows = 25;  // 25 or 50
    Cell cells[MAX_ROWS][COLS];
    // Current window in screen positions, counted from 1.
    int win_left = 1, win_top = 1, win_right = COLS, win_bottom = 25;
    // Cursor in window positions, counted from 1.
    int cur_x = 1, cur_y = 1;
    uint8_t fg = LIGHTGRAY, bg = BLACK;
    int cursor_shape = NORMALCURSOR;
    uint64_t bells = 0;  // bell characters written so far
    // Rows written since the terminal layer last looked (bit r - 1 for row
    // r), so that it compares only those with what the terminal shows.
    uint64_t written_rows = ~uint64_t{0};
    // The columns written in each such row, first to last (counted from 0),
    // so that the rest of the row is not compared either; a span counts only
    // while its row's bit is set. Most passes touch a few cells of a row.
    struct Span {
        uint8_t first = 0, last = COLS - 1;
    };
    Span written_cols[MAX_ROWS];
    // Marks columns `first` to `last` of `row` (all counted from 0) written.
    void mark_written(int row, int first, int last) {
        const uint64_t bit = uint64_t{1} << row;
        Span& s = written_cols[row];
        if ((written_rows & bit) == 0) {
            written_rows |= bit;
            s.first = static_cast<uint8_t>(first);
            s.last = static_cast<uint8_t>(last);
        } else {
            if (first < s.first) s.first = static_cast<uint8_t>(first);
            if (last > s.last) s.last = static_cast<uint8_t>(last);
        }
    }
    std::deque<uint8_t> keys;
};

// The one console. Tests may reset it with `con::reset()`.
extern ConsoleState console;

// Back to the state of a freshly started program (25 rows, blank screen,
// empty keyboard queue); hooks stay installed.
void reset();

// Cell at screen position (col, row), both counted from 1.
const Cell& cell(int col, int row);

void textmode(int mode);  // selects 25 or 50 rows and clears the screen
void _setcursortype(int shape);
void window(int left, int top, int right, int bottom);
void clrscr();
void gotoxy(int x, int y);
int wherex();
int wherey();
void textcolor(int color);       // 0..15
void textbackground(int color);  // only the low three bits count
// textcolor(fg), then textbackground(bg).
void colours(int fg, int bg);
int cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int cputs(const char* s);
int putch(int c);
// Writes `c` at the cursor as putch does, but always as a character: the
// bytes of bell, backspace, line feed and carriage return show their glyphs
// instead of acting. For text that comes from data (a scanner file, a name).
void putglyph(uint8_t c);
// Puts one character straight into the screen cell at (col, row), keeping
// the cell's colours and not moving the cursor.
void pokech(int col, int row, uint8_t ch);

// Keyboard: PC key bytes, extended keys as 0 and the scan code.
bool kbhit();  // never blocks
int getch();   // the next key byte; waits for one when none is queued (0 if none can come)
void push_key(uint8_t byte);

// The terminal layer hooks in here: `on_mode` runs after every mode change
// (50 rows: the interactive phase begins; 25 rows: it ends), `pump` reads
// waiting input into the queues (when `wait` is true, blocking until a key
// is queued or no key can come any more).
struct Hooks {
    void (*on_mode)(int rows) = nullptr;
    void (*pump)(bool wait) = nullptr;
};
void set_hooks(const Hooks& hooks);

}  // namespace con
