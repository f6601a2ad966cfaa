#include "share/screen/list_cursor.h"

#include <cstring>

#include "platform/terminal/console.h"
#include "share/screen/channel_note.h"
#include "share/screen/layout.h"
#include "share/screen/screen_state.h"
#include "share/table/scanner_file.h"

namespace list_cursor {

ListCursorState state;

namespace {

constexpr uint8_t FULL_BLOCK = 0xDB;
constexpr uint8_t POINTS_RIGHT = 0x10, POINTS_LEFT = 0x11;

struct Place {
    int first, width;
};

constexpr Place PLACES[COLUMN_COUNT] = {{2, 5}, {10, 10}, {22, 1}, {27, 1}, {31, 47}};

// The list window's row of the cursor's record with the list shown from
// `start`; 0 when it is not on the list.
int window_row(int16_t start) {
    const int k = state.index - start;
    if (k < 0 || k >= layout::LIST_ROWS) return 0;
    return layout::RECORD_PITCH * k + 1;
}

void write_text(const char* text, size_t capacity, int cells) {
    size_t n = strnlen(text, capacity);
    if (n > static_cast<size_t>(cells)) n = static_cast<size_t>(cells);
    for (size_t i = 0; i < n; ++i) con::putglyph(static_cast<uint8_t>(text[i]));
    for (int i = static_cast<int>(n); i < cells; ++i) con::putch(' ');
}

bool on_flag() {
    return state.column == LOCKOUT || state.column == DELAY;
}

// The field's cells as fill_scanner writes them, in the colours given; the
// list window and the thumb's colours stay set as fill_scanner leaves them.
void draw_field(int16_t start, int fg, int bg) {
    const int row = window_row(start);
    if (row == 0 || table.sorted == nullptr || state.index >= table.num_channels) return;
    const channel_struct* rec = table.sorted[state.index];
    const Place p = PLACES[state.column];
    layout::set_window(layout::LIST_WINDOW);
    con::colours(fg, bg);
    con::gotoxy(p.first - layout::LIST_WINDOW.left + 1, row);
    if (on_flag()) {
        const int16_t flag = state.column == LOCKOUT ? rec->lockout : rec->delay;
        con::putch(flag != 0 ? FULL_BLOCK : ' ');
    } else if (state.column == NUMBER) {
        write_text(rec->number, sizeof rec->number, p.width);
    } else if (state.column == FREQUENCY) {
        write_text(rec->frequency, sizeof rec->frequency, p.width);
    } else {
        write_text(rec->comment, sizeof rec->comment, p.width);
    }
    con::colours(con::LIGHTGRAY, con::BLACK);
}

bool field_open() {
    return screen.edit_freq != 0 || screen.edit_comment != 0;
}

// One cell of the list window at (x, row), counted from 1.
void put_cell(int x, int row, const con::Cell& c) {
    con::colours(c.fg, c.bg);
    con::gotoxy(x, row);
    con::putglyph(c.ch);
}

// Marks the cells either side of the flag at screen column `column` on list
// window row `row`, pointing at it, and keeps what they held. Reversed, as a
// terminal without colour shows the highlight, the flag itself would read as
// its opposite.
void draw_marks(int row, int column) {
    layout::set_window(layout::LIST_WINDOW);
    const int x = column - layout::LIST_WINDOW.left + 1;
    const int screen_row = layout::LIST_WINDOW.top + row - 1;
    state.marked_row = row;
    state.marked_column = column;
    state.under[0] = con::cell(column - 1, screen_row);
    state.under[1] = con::cell(column + 1, screen_row);
    put_cell(x - 1, row, {POINTS_RIGHT, con::BLACK, con::CYAN});
    put_cell(x + 1, row, {POINTS_LEFT, con::BLACK, con::CYAN});
    con::colours(con::LIGHTGRAY, con::BLACK);
}

// Gives the marked cells back what they held, wherever the marks were
// drawn, even on a row the record has since left.
void clear_marks() {
    if (state.marked_row == 0) return;
    layout::set_window(layout::LIST_WINDOW);
    const int x = state.marked_column - layout::LIST_WINDOW.left + 1;
    put_cell(x - 1, state.marked_row, state.under[0]);
    put_cell(x + 1, state.marked_row, state.under[1]);
    con::colours(con::LIGHTGRAY, con::BLACK);
    state.marked_row = 0;
}

}  // namespace

int first_column(Column c) {
    return PLACES[c].first;
}

int width(Column c) {
    return PLACES[c].width;
}

void keep_in_view(int16_t start, int16_t num_channels) {
    const int last_shown = start + layout::LIST_ROWS - 1;
    const int last = num_channels - 1 < last_shown ? num_channels - 1 : last_shown;
    if (state.index > last) state.index = static_cast<int16_t>(last);
    if (state.index < start) state.index = start;
    if (state.index < 0) state.index = 0;
}

void draw(int16_t start) {
    clear_marks();
    if (!state.shown || field_open()) return;
    // What the channel's details say, in the notes rows.
    if (table.sorted != nullptr && state.index < table.num_channels)
        channel_note::show_channel(table.sorted[state.index]);
    if (!on_flag()) {
        draw_field(start, con::BLACK, con::CYAN);
        return;
    }
    const int row = window_row(start);
    if (row == 0 || table.sorted == nullptr || state.index >= table.num_channels) return;
    draw_field(start, con::LIGHTGRAY, con::BLACK);
    draw_marks(row, PLACES[state.column].first);
}

void erase(int16_t start) {
    draw_field(start, on_flag() ? con::LIGHTGRAY : con::WHITE, con::BLACK);
    clear_marks();
}

}  // namespace list_cursor
