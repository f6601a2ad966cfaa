#include "share/screen/list_view.h"

#include <cstring>

#include "platform/terminal/console.h"
#include "share/screen/layout.h"
#include "share/screen/list_cursor.h"
#include "share/screen/screen_state.h"
#include "share/table/scanner_file.h"

namespace {

constexpr uint8_t UP_ARROW = 0x1E, DOWN_ARROW = 0x1F, TRACK = 0xB1, THUMB = 0xFE;
constexpr uint8_t HL = 0xC4, FULL_BLOCK = 0xDB;
using con::BLACK, con::BLUE, con::CYAN, con::LIGHTGRAY, con::WHITE;
using con::colours;

// Writes `text` (at most `width` characters of it) and blanks up to `width`
// cells, so that a field never spills into its neighbours. Every byte shows
// as its glyph: a control byte in a record must not move the cursor.
void field(const char* text, size_t capacity, int width) {
    size_t n = strnlen(text, capacity);
    if (n > static_cast<size_t>(width)) n = static_cast<size_t>(width);
    for (size_t i = 0; i < n; ++i) con::putglyph(static_cast<uint8_t>(text[i]));
    for (int i = static_cast<int>(n); i < width; ++i) con::putch(' ');
}

// The thumb's position on the track, in percent; single precision, the
// quotient first, as the thumb has always been placed.
int thumb_percent(int16_t start, int16_t num_channels) {
    int span = num_channels - layout::LIST_ROWS;
    if (span <= 0) return 0;
    float quotient = static_cast<float>(start) / static_cast<float>(span);
    float product = quotient * 100.0f;
    int percent = static_cast<int>(product);
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    return percent;
}

int thumb_row(int percent) {
    return 2 + percent * 21 / 100;
}

// The cell the editing cursor covers past a full field (row 0: none), as it
// was before.
struct PastField {
    int column = 0, row = 0;
    con::Cell under;
} past_field;

void draw_cursor_past(int column) {
    if (past_field.row != screen.cursor_y || past_field.column != column) {
        clear_past_field();
        past_field = {column, screen.cursor_y, con::cell(column, screen.cursor_y)};
    }
    colours(WHITE, BLACK);
    con::gotoxy(column, screen.cursor_y);
    con::putch(' ');
}

// The field editors' common drawing: black on light grey with the cursor
// cell in white on black, which may be the cell past the last character.
void draw_edited_field(char* (*field_of)(channel_struct*), int first, int len) {
    if (table.sorted == nullptr || screen.edit_index < 0 || screen.edit_index >= table.num_channels)
        return;
    int c = screen.cursor_x - first;
    if (c < 0 || c > len) return;
    const char* text = field_of(table.sorted[screen.edit_index]);
    layout::set_window(layout::FULL_SCREEN);
    con::gotoxy(first, screen.cursor_y);
    // The background asks for white (15); the console keeps light grey of it.
    colours(BLACK, WHITE);
    for (int i = 0; i < len; ++i) {
        if (i == c) colours(WHITE, BLACK);
        con::putglyph(static_cast<uint8_t>(text[i]));
        if (i == c) colours(BLACK, WHITE);
    }
    if (c == len) {
        draw_cursor_past(first + len);
    } else {
        clear_past_field();
    }
    colours(BLACK, WHITE);
}

}  // namespace

void display_scanner() {
    colours(BLUE, CYAN);
    layout::set_window(layout::LIST_AREA);
    con::gotoxy(78, 3);
    con::putch(UP_ARROW);
    con::gotoxy(78, 26);
    con::putch(DOWN_ARROW);

    colours(CYAN, BLACK);
    for (int y = 4; y <= 25; ++y) {
        con::gotoxy(78, y);
        con::putch(TRACK);
    }

    colours(WHITE, BLUE);
    con::gotoxy(1, 1);
    con::cprintf("%-78s", "Chan.   Frequency  Dly  L/O  Comment:");

    colours(LIGHTGRAY, BLUE);
    con::gotoxy(1, 2);
    for (int i = 0; i < 78; ++i) con::putch(HL);
}

void fill_scanner(int16_t start, int16_t num_channels) {
    layout::set_window(layout::LIST_WINDOW);
    con::textbackground(BLACK);
    if (table.sorted != nullptr) {
        for (int k = 0; k < layout::LIST_ROWS; ++k) {
            int index = start + k;
            if (index < 0 || index >= num_channels || index >= table.num_channels) break;
            const channel_struct* rec = table.sorted[index];
            int loop = layout::RECORD_PITCH * k + 1;
            con::textcolor(WHITE);
            con::gotoxy(1, loop);
            field(rec->number, sizeof rec->number, 5);
            con::gotoxy(9, loop);
            field(rec->frequency, sizeof rec->frequency, 10);
            con::gotoxy(30, loop);
            field(rec->comment, sizeof rec->comment, 47);
            con::textcolor(LIGHTGRAY);
            con::gotoxy(21, loop);
            con::putch(rec->lockout != 0 ? FULL_BLOCK : ' ');
            con::gotoxy(26, loop);
            con::putch(rec->delay != 0 ? FULL_BLOCK : ' ');
        }
    }

    if (screen.oldstart != start) {
        colours(CYAN, BLACK);
        con::gotoxy(78, thumb_row(thumb_percent(screen.oldstart, num_channels)));
        con::putch(TRACK);
    }
    screen.oldstart = start;

    screen.scursor_y = static_cast<int16_t>(thumb_row(thumb_percent(start, num_channels)));
    screen.scroll_cursor_y = layout::list_row_mouse_y(screen.scursor_y);
    colours(LIGHTGRAY, BLACK);
    draw_thumb();

    // The keyboard cursor stays on a row the list shows.
    if (list_cursor::state.shown) {
        list_cursor::keep_in_view(start, num_channels);
        list_cursor::draw(start);
    }

    // A thumb drawn under the resting pointer is drawn again once the
    // pointer has moved away.
    if (screen.old_mouse_x == layout::SCROLL_BAR_MOUSE_X &&
        screen.old_mouse_y == screen.scroll_cursor_y)
        screen.scroll_update_pending = 1;
}

void draw_thumb() {
    // Before the list has placed the thumb there is none to draw: written
    // anyway it would land at the window's corner.
    if (screen.scursor_y < 2 || screen.scursor_y > 23) return;
    con::gotoxy(78, screen.scursor_y);
    con::putch(THUMB);
}

void clear_past_field() {
    if (past_field.row == 0) return;
    const int fg = con::console.fg, bg = con::console.bg;
    layout::set_window(layout::FULL_SCREEN);
    colours(past_field.under.fg, past_field.under.bg);
    con::gotoxy(past_field.column, past_field.row);
    con::putglyph(past_field.under.ch);
    colours(fg, bg);
    past_field.row = 0;
}

void draw_freq_entry() {
    draw_edited_field([](channel_struct* rec) { return rec->frequency; }, 10, 10);
}

void draw_comment() {
    draw_edited_field([](channel_struct* rec) { return rec->comment; }, 31, 47);
}
