#include "share/input/keys.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/fatal.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keymap.h"
#include "share/input/undo.h"
#include "share/screen/channel_note.h"
#include "share/screen/details.h"
#include "share/screen/help.h"
#include "share/screen/layout.h"
#include "share/screen/level_view.h"
#include "share/screen/list_view.h"
#include "share/screen/notes.h"
#include "share/screen/quit_prompt.h"
#include "share/screen/saved_note.h"
#include "share/screen/screen.h"
#include "share/table/chirp_csv.h"
#include "share/table/scanner_file.h"
#include "share/table/sort.h"

namespace {

constexpr unsigned char KEY_BACKSPACE = 8;
constexpr unsigned char KEY_LF = 10;
constexpr unsigned char KEY_ENTER = 13;
constexpr unsigned char KEY_CTRL_Y = 25, KEY_CTRL_Z = 26;

namespace scan = keymap::scan;
constexpr uint8_t SCAN_F4 = scan::F3 + 1;

constexpr int FREQ_FIRST = 10, FREQ_LEN = 10;
constexpr int COMMENT_FIRST = 31, COMMENT_LEN = 47;

// One text field of fixed length being edited in place: every insertion
// drops the last character, every deletion appends a blank.
struct Field {
    char* text;
    int len;
    int first;  // screen column of index 0

    int cursor() const {
        int c = screen.cursor_x - first;
        return c < 0 ? 0 : (c > len - 1 ? len - 1 : c);
    }
    void left() {
        if (screen.cursor_x > first) --screen.cursor_x;
    }
    void right() {
        if (screen.cursor_x < first + len - 1) ++screen.cursor_x;
    }
    void remove() {
        int c = cursor();
        for (int i = c; i < len - 1; ++i) text[i] = text[i + 1];
        text[len - 1] = ' ';
    }
    void insert(char ch) {
        int c = cursor();
        for (int i = len - 1; i > c; --i) text[i] = text[i - 1];
        text[c] = ch;
        right();
    }
    // Backspace: false at the first column, where nothing happens.
    bool backspace() {
        if (screen.cursor_x <= first) return false;
        --screen.cursor_x;
        remove();
        return true;
    }
};

channel_struct* edited_record() {
    return table.sorted[screen.edit_index];
}

// Closing rewrites the field in the list's normal colours, each byte as its
// glyph (a control byte typed into a comment must not move the cursor).
void write_closed_field(int column, const char* fmt, const char* text) {
    layout::set_window(layout::FULL_SCREEN);
    con::colours(con::WHITE, con::BLACK);
    con::gotoxy(column, screen.cursor_y);
    char line[64];
    int n = std::snprintf(line, sizeof line, fmt, text);
    for (int i = 0; i < n && i < static_cast<int>(sizeof line) - 1; ++i)
        con::putglyph(static_cast<uint8_t>(line[i]));
}

// The second byte of an extended key in an open field: Left, Right and Delete
// act; every extended key redraws the field.
void extended_field_key(Field& f, void (*redraw)()) {
    switch (con::getch()) {
        case scan::LEFT:
            f.left();
            break;
        case scan::RIGHT:
            f.right();
            break;
        case scan::DEL:
            f.remove();
            break;
        default:
            break;
    }
    redraw();
}

void edit_frequency_key(unsigned char ch, int16_t loc, int16_t num_channels) {
    channel_struct* rec = edited_record();
    Field f{rec->frequency, FREQ_LEN, FREQ_FIRST};
    if (ch == 0) {
        extended_field_key(f, draw_freq_entry);
        return;
    }
    if ((ch >= '0' && ch <= '9') || ch == '.' || ch == ' ') {
        f.insert(static_cast<char>(ch));
        draw_freq_entry();
    } else if (ch == KEY_BACKSPACE) {
        if (f.backspace()) draw_freq_entry();
    } else if (ch == KEY_ENTER) {
        rec->frequency[FREQ_LEN] = '\0';
        if (std::strcmp(rec->frequency, "          ") == 0)
            std::memcpy(rec->frequency, "000.000   ", FREQ_LEN);
        // The reader skips blanks before the frequency, so a frequency stored
        // with leading blanks would shift the rest of its file line: the
        // blanks go to the end instead.
        int lead = 0;
        while (lead < FREQ_LEN && rec->frequency[lead] == ' ') ++lead;
        if (lead > 0 && lead < FREQ_LEN) {
            std::memmove(rec->frequency, rec->frequency + lead, size_t(FREQ_LEN - lead));
            std::memset(rec->frequency + FREQ_LEN - lead, ' ', size_t(lead));
        }
        write_closed_field(FREQ_FIRST, "%-10s", rec->frequency);
        screen.edit_freq = 0;
        undo::edit_closed();
        if (screen.sort_freq == 1)
            sort_by_freq();
        else if (screen.sort_comment == 1)
            sort_by_comment();
        fill_scanner(loc, num_channels);
    }
}

void edit_comment_key(unsigned char ch, int16_t loc, int16_t num_channels) {
    channel_struct* rec = edited_record();
    Field f{rec->comment, COMMENT_LEN, COMMENT_FIRST};
    if (ch == 0) {
        extended_field_key(f, draw_comment);
        return;
    }
    if (ch == KEY_BACKSPACE) {
        if (f.backspace()) draw_comment();
    } else if (ch == KEY_ENTER) {
        rec->comment[COMMENT_LEN] = '\0';
        write_closed_field(COMMENT_FIRST, "%-47s", rec->comment);
        screen.edit_comment = 0;
        undo::edit_closed();
        if (screen.sort_comment == 1) sort_by_comment();
        fill_scanner(loc, num_channels);
    } else if (ch != KEY_LF && ch != KEY_CTRL_Y && ch != KEY_CTRL_Z) {
        // A line feed would split the comment's file line; Ctrl+Y and Ctrl+Z
        // are the redo and undo keys, which wait for the field to close.
        f.insert(static_cast<char>(ch));
        draw_comment();
    }
}

void save_key() {
    std::string error;
    if (save_scanner_file(table.filename, &error)) {
        table.changes_made = 0;
        undo::saved();
        notes::clear(notes::SAVE_FAILURE);
        saved_note::show();
        if (!chirp_csv::csv.active) channel_note::saved_as_scanner_file();
    } else {
        saved_note::clear();
        show_save_failure(error.empty() ? "unknown error" : error);
    }
}

// F4: the details of the channel on the list's top row.
void details_key(int16_t loc, int16_t n) {
    if (table.sorted != nullptr && loc >= 0 && loc < n) details::open(table.sorted[loc]);
}

// The window's Enter: its details into the record, as one undo step.
void keep_details() {
    channel_struct* rec = table.data + details::state.record;
    const ChannelDetails before = rec->details;
    rec->details = details::state.edit;
    if (rec->details == before) return;
    undo::details_changed(rec, before);
    table.changes_made = 1;
    channel_note::refresh(rec);
}

int16_t list_key(unsigned char ch, int16_t loc, int16_t n) {
    // A CHIRP list may hold fewer rows than the list shows: its top stays at 0.
    const int16_t last = static_cast<int16_t>(n > layout::LIST_ROWS ? n - layout::LIST_ROWS : 0);
    auto line_down = [&] {
        if (loc < last) fill_scanner(++loc, n);
    };
    auto line_up = [&] {
        if (loc > 0) fill_scanner(--loc, n);
    };
    auto page_up = [&] {
        loc = static_cast<int16_t>(loc - layout::LIST_ROWS < 0 ? 0 : loc - layout::LIST_ROWS);
        fill_scanner(loc, n);
    };
    auto page_down = [&] {
        loc = static_cast<int16_t>(loc + layout::LIST_ROWS > last ? last : loc + layout::LIST_ROWS);
        fill_scanner(loc, n);
    };
    if (ch == 0) {
        switch (con::getch()) {
            case scan::DOWN:
                line_down();
                break;
            case scan::UP:
                line_up();
                break;
            case scan::PGDN:
                page_down();
                break;
            case scan::PGUP:
                page_up();
                break;
            case scan::CTRL_PGUP:
                loc = 0;
                fill_scanner(0, n);
                break;
            case scan::CTRL_PGDN:
                loc = last;
                fill_scanner(loc, n);
                break;
            case scan::F2:
                save_key();
                break;
            case scan::F1:
                help::open();
                break;
            case scan::F10:
                quit_prompt::request();
                break;
            case scan::F3:
                switch_view();
                break;
            case SCAN_F4:
                details_key(loc, n);
                break;
            default:
                break;
        }
        return loc;
    }
    switch (ch) {
        case '+':
            line_down();
            break;
        case '-':
            line_up();
            break;
        case '9':
            page_up();
            break;
        case '3':
            page_down();
            break;
        case KEY_CTRL_Z:
            loc = undo::undo_step(loc, n);
            channel_note::refresh(channel_note::state.shown);
            break;
        case KEY_CTRL_Y:
            loc = undo::redo_step(loc, n);
            channel_note::refresh(channel_note::state.shown);
            break;
        default:
            break;
    }
    return loc;
}

}  // namespace

int16_t process_char(unsigned char ch, int16_t loc, int16_t num_channels) {
    if (screen.edit_freq)
        edit_frequency_key(ch, loc, num_channels);
    else if (screen.edit_comment)
        edit_comment_key(ch, loc, num_channels);
    else
        loc = list_key(ch, loc, num_channels);
    return loc;
}

bool take_details_key(unsigned char ch) {
    const details::Outcome outcome = details::take_key(ch);
    if (outcome == details::Outcome::kept) keep_details();
    return outcome != details::Outcome::not_open;
}

int16_t negate(int16_t boolean) {
    if (boolean == 1) return 0;
    if (boolean == 0) return 1;
    fatal_exit("Negate:Boolean was neither true nor false", 0, false);
}
