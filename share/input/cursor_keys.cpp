#include "share/input/cursor_keys.h"

#include <cstring>

#include "platform/terminal/keymap.h"
#include "share/input/mouse_ui.h"
#include "share/screen/channel_note.h"
#include "share/screen/layout.h"
#include "share/screen/list_cursor.h"
#include "share/screen/list_view.h"
#include "share/screen/screen.h"
#include "share/screen/windows/details.h"
#include "share/table/scanner_file.h"

namespace {

namespace scan = keymap::scan;
using layout::mouse_units;
using list_cursor::Column;

constexpr unsigned char KEY_TAB = 9, KEY_ENTER = 13;

list_cursor::ListCursorState& cursor() {
    return list_cursor::state;
}

int16_t last_top(int16_t n) {
    return static_cast<int16_t>(n > layout::LIST_ROWS ? n - layout::LIST_ROWS : 0);
}

int16_t clamp(int v, int lo, int hi) {
    return static_cast<int16_t>(v < lo ? lo : (v > hi ? hi : v));
}

// The screen row of the cursor's record (it always shows).
int cursor_row(int16_t loc) {
    return layout::LIST_WINDOW.top + layout::RECORD_PITCH * (cursor().index - loc);
}

void show(int16_t loc, int16_t n) {
    cursor().shown = true;
    cursor().index = loc;
    cursor().column = list_cursor::FREQUENCY;
    list_cursor::keep_in_view(loc, n);
    list_cursor::draw(loc);
}

void next_column(int16_t loc, int step) {
    list_cursor::erase(loc);
    const int count = list_cursor::COLUMN_COUNT;
    cursor().column = static_cast<Column>((cursor().column + step + count) % count);
    list_cursor::draw(loc);
}

// The cursor to list position `to`; the list scrolls as little as shows it.
void move_to(int to, int16_t& loc, int16_t n) {
    list_cursor::erase(loc);
    cursor().index = clamp(to, 0, n - 1);
    const int16_t before = loc;
    if (cursor().index < loc) loc = cursor().index;
    if (cursor().index > loc + layout::LIST_ROWS - 1)
        loc = static_cast<int16_t>(cursor().index - (layout::LIST_ROWS - 1));
    if (loc != before)
        fill_scanner(loc, n);
    else
        list_cursor::draw(loc);
}

// A page up or down: the list moves as its page keys move it, the cursor
// as far.
void page(int step, int16_t& loc, int16_t n) {
    list_cursor::erase(loc);
    loc = clamp(loc + step, 0, last_top(n));
    cursor().index = clamp(cursor().index + step, 0, n - 1);
    fill_scanner(loc, n);
}

// What a click at screen cell (col, row) does, with the cursor drawn again
// over what the click redrew.
void click_cell(int col, int row, int16_t loc) {
    process_click(mouse_units(col), mouse_units(row));
    list_cursor::draw(loc);
}

// The field index just after a text's last character that is not blank:
// the field's length when the text fills it.
int end_of_text(const char* text, int len) {
    int end = len;
    while (end > 0 && text[end - 1] == ' ') --end;
    return end;
}

// Opens the frequency or comment with the editing cursor after its text: a
// click on the cell after the text, or, when the text fills the field, on
// its last cell with the cursor then put past it.
void open_after_text(const char* text, Column c, int row, int16_t loc, void (*redraw)()) {
    const int first = list_cursor::first_column(c), len = list_cursor::width(c);
    const int end = end_of_text(text, len);
    click_cell(first + (end < len ? end : len - 1), row, loc);
    if (end < len || (screen.edit_freq == 0 && screen.edit_comment == 0)) return;
    screen.cursor_x = static_cast<int16_t>(first + len);
    redraw();
}

void enter_on_field(int16_t loc) {
    const channel_struct* rec = table.sorted[cursor().index];
    const Column c = cursor().column;
    const int row = cursor_row(loc);
    if (c == list_cursor::NUMBER) {
        open_channel_details(cursor().index);
    } else if (c == list_cursor::FREQUENCY) {
        open_after_text(rec->frequency, c, row, loc, draw_freq_entry);
    } else if (c == list_cursor::COMMENT) {
        open_after_text(rec->comment, c, row, loc, draw_comment);
    } else {
        click_cell(list_cursor::first_column(c), row, loc);
    }
}

// The button bar's columns the letter keys click.
int button_column(unsigned char ch) {
    switch (ch) {
        case 'f':
            return 3;
        case 'c':
            return 18;
        case 'm':
            return 23;
        case 'l':
            return 36;
        case 's':  // the next order: channel number, frequency, comment
            return screen.sort_number ? 63 : (screen.sort_freq ? 70 : 56);
        default:
            return 0;
    }
}

bool extended_key(uint8_t ext, int16_t& loc, int16_t n) {
    switch (ext) {
        case scan::SHIFT_TAB:
            next_column(loc, -1);
            return true;
        case scan::UP:
            move_to(cursor().index - 1, loc, n);
            return true;
        case scan::DOWN:
            move_to(cursor().index + 1, loc, n);
            return true;
        case scan::PGUP:
            page(-layout::LIST_ROWS, loc, n);
            return true;
        case scan::PGDN:
            page(layout::LIST_ROWS, loc, n);
            return true;
        case scan::HOME:
            move_to(0, loc, n);
            return true;
        case scan::END:
            move_to(n - 1, loc, n);
            return true;
        default:
            return false;
    }
}

// Space acts as Enter everywhere on the list: on a flag it toggles it, on
// the frequency or comment it opens the field.
bool plain_key(unsigned char ch, int16_t& loc, int16_t n) {
    if (ch == KEY_TAB) {
        next_column(loc, 1);
    } else if (ch == '-' || ch == '+') {
        move_to(cursor().index + (ch == '+' ? 1 : -1), loc, n);
    } else if (ch == '9' || ch == '3') {
        page(ch == '3' ? layout::LIST_ROWS : -layout::LIST_ROWS, loc, n);
    } else if (ch == KEY_ENTER || ch == ' ') {
        enter_on_field(loc);
    } else if (const int col = button_column(ch); col != 0) {
        click_cell(col, layout::BUTTON_WINDOW.top + 1, loc);
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool cursor_key(unsigned char ch, uint8_t ext, int16_t& loc, int16_t num_channels) {
    if (table.sorted == nullptr || num_channels <= 0) return false;
    if (!cursor().shown) {
        if (ch != KEY_TAB) return false;
        show(loc, num_channels);
        return true;
    }
    return ch == 0 ? extended_key(ext, loc, num_channels) : plain_key(ch, loc, num_channels);
}

void hide_list_cursor() {
    if (!cursor().shown) return;
    list_cursor::erase(screen.loc);
    cursor().shown = false;
    channel_note::clear_channel();
}

void open_channel_details(int16_t list_position) {
    if (table.sorted != nullptr && list_position >= 0 && list_position < table.num_channels)
        details::open(table.sorted[list_position]);
}
