#include "share/input/keys.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/fatal.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keymap.h"
#include "share/input/cursor_keys.h"
#include "share/input/undo.h"
#include "share/screen/channel_note.h"
#include "share/screen/layout.h"
#include "share/screen/level_view.h"
#include "share/screen/list_cursor.h"
#include "share/screen/list_view.h"
#include "share/screen/notes.h"
#include "share/screen/quit_prompt.h"
#include "share/screen/saved_note.h"
#include "share/screen/screen.h"
#include "share/screen/windows/details.h"
#include "share/screen/windows/help.h"
#include "share/table/chirp_csv.h"
#include "share/table/file_session.h"
#include "share/table/scanner_file.h"
#include "share/table/sort.h"

KeysState keys_state;

namespace {

constexpr unsigned char KEY_BACKSPACE = 8;
constexpr unsigned char KEY_LF = 10;
constexpr unsigned char KEY_ENTER = 13;
constexpr unsigned char KEY_ESC = 27;
constexpr unsigned char KEY_CTRL_Y = 25, KEY_CTRL_Z = 26;

namespace scan = keymap::scan;
constexpr uint8_t SCAN_F4 = scan::F3 + 1;

constexpr int FREQ_FIRST = 10, FREQ_LEN = 10;
constexpr int COMMENT_FIRST = 31, COMMENT_LEN = 47;

// One text field of fixed length being edited in place: every insertion
// drops the last character, every deletion appends a blank. The cursor may
// stand just past the last character (a full field opened from the
// keyboard, after its text): nothing fits in there, and Backspace takes the
// last character.
struct Field {
    char* text;
    int len;
    int first;  // screen column of index 0

    int cursor() const {
        int c = screen.cursor_x - first;
        return c < 0 ? 0 : (c > len ? len : c);
    }
    void left() {
        if (screen.cursor_x > first) --screen.cursor_x;
    }
    void right() {
        if (screen.cursor_x < first + len - 1) ++screen.cursor_x;
    }
    void remove() {
        int c = cursor();
        if (c == len) return;
        for (int i = c; i < len - 1; ++i) text[i] = text[i + 1];
        text[len - 1] = ' ';
    }
    void insert(char ch) {
        int c = cursor();
        if (c == len) return;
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

// The free value of a frequency field: the text of a channel with none.
constexpr char FREE_FREQUENCY[] = "000.000   ";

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
    clear_past_field();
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

// What a scanner file holds as a frequency: digits with at most one point,
// blanks only after them (the free value is such a text too).
bool is_frequency(const char* text) {
    int digits = 0, points = 0, i = 0;
    for (; i < FREQ_LEN && text[i] != ' '; ++i) {
        if (text[i] == '.')
            ++points;
        else if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else
            return false;
    }
    for (; i < FREQ_LEN; ++i)
        if (text[i] != ' ') return false;
    return digits > 0 && points <= 1;
}

// The field's text as the notes rows show it: without its trailing blanks.
std::string shown_text(const char* text, int len) {
    std::string s(text, size_t(len));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Enter's form of a frequency: ten blanks are the free value, and leading
// blanks go to the end (the reader skips blanks before the frequency, so
// they would shift the rest of its file line).
void normalise_frequency(char* text) {
    text[FREQ_LEN] = '\0';
    if (std::strcmp(text, "          ") == 0) std::memcpy(text, FREE_FREQUENCY, FREQ_LEN);
    int lead = 0;
    while (lead < FREQ_LEN && text[lead] == ' ') ++lead;
    if (lead > 0 && lead < FREQ_LEN) {
        std::memmove(text, text + lead, size_t(FREQ_LEN - lead));
        std::memset(text + FREQ_LEN - lead, ' ', size_t(lead));
    }
}

// The list after a field has closed: the active order applied again as
// Enter does, and the rows drawn.
void close_field(bool frequency, int16_t loc, int16_t num_channels) {
    if (frequency) {
        screen.edit_freq = 0;
        if (screen.sort_freq == 1)
            sort_by_freq();
        else if (screen.sort_comment == 1)
            sort_by_comment();
    } else {
        screen.edit_comment = 0;
        if (screen.sort_comment == 1) sort_by_comment();
    }
    fill_scanner(loc, num_channels);
}

// ESC in an open field: every text the edit changed gets back what it held
// when the field was opened, and the field closes.
void cancel_field(bool frequency, int16_t loc, int16_t num_channels) {
    undo::edit_cancelled();
    notes::clear(notes::FIELD_REFUSED);
    channel_struct* rec = edited_record();
    if (frequency)
        write_closed_field(FREQ_FIRST, "%-10s", rec->frequency);
    else
        write_closed_field(COMMENT_FIRST, "%-47s", rec->comment);
    close_field(frequency, loc, num_channels);
}

// Enter in the frequency field: a text that is no frequency keeps the field
// open, and the notes rows say so.
void enter_frequency(channel_struct* rec, int16_t loc, int16_t num_channels) {
    normalise_frequency(rec->frequency);
    if (!is_frequency(rec->frequency)) {
        notes::show(
            notes::FIELD_REFUSED,
            notes::heading_and_reason("Not a frequency:", shown_text(rec->frequency, FREQ_LEN)));
        draw_freq_entry();
        return;
    }
    notes::clear(notes::FIELD_REFUSED);
    write_closed_field(FREQ_FIRST, "%-10s", rec->frequency);
    undo::edit_closed();
    close_field(true, loc, num_channels);
}

void edit_frequency_key(unsigned char ch, int16_t loc, int16_t num_channels) {
    channel_struct* rec = edited_record();
    Field f{rec->frequency, FREQ_LEN, FREQ_FIRST};
    const bool first_key = !keys_state.typed;
    keys_state.typed = true;
    if (ch == 0) {
        extended_field_key(f, draw_freq_entry);
        return;
    }
    if ((ch >= '0' && ch <= '9') || ch == '.' || ch == ' ') {
        // A free channel's value is replaced by what is typed, not pushed on.
        if (first_key && ch != ' ' && std::memcmp(rec->frequency, FREE_FREQUENCY, FREQ_LEN) == 0) {
            std::memset(rec->frequency, ' ', FREQ_LEN);
            screen.cursor_x = FREQ_FIRST;
        }
        f.insert(static_cast<char>(ch));
        draw_freq_entry();
    } else if (ch == KEY_BACKSPACE) {
        if (f.backspace()) draw_freq_entry();
    } else if (ch == KEY_ENTER) {
        enter_frequency(rec, loc, num_channels);
    } else if (ch == KEY_ESC) {
        cancel_field(true, loc, num_channels);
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
        undo::edit_closed();
        close_field(false, loc, num_channels);
    } else if (ch == KEY_ESC) {
        cancel_field(false, loc, num_channels);
    } else if (ch != KEY_LF && ch != KEY_CTRL_Y && ch != KEY_CTRL_Z) {
        // A line feed would split the comment's file line; Ctrl+Y and Ctrl+Z
        // are the redo and undo keys, which wait for the field to close.
        f.insert(static_cast<char>(ch));
        draw_comment();
    }
}

void save_table(IfChanged if_changed);

void overwrite_changed_file() {
    save_table(IfChanged::overwrite);
}

void save_table(IfChanged if_changed) {
    std::string error;
    if (save_scanner_file(table.filename, &error, if_changed)) {
        table.changes_made = 0;
        undo::saved();
        notes::clear(notes::SAVE_FAILURE);
        saved_note::show();
        if (!chirp_csv::csv.active) channel_note::saved_as_scanner_file();
    } else if (error == kChangedOnDisk) {
        saved_note::clear();
        quit_prompt::ask(quit_prompt::OVERWRITE_TEXT, overwrite_changed_file);
    } else {
        saved_note::clear();
        show_save_failure(error.empty() ? "unknown error" : error);
    }
}

// F4: the details of the channel under the keyboard cursor, or of the one on
// the list's top row when no cursor shows.
void details_key(int16_t loc) {
    open_channel_details(list_cursor::state.shown ? list_cursor::state.index : loc);
}

// The window's Enter: its details into the record, as one undo step. A
// delay time set there sets the table's delay flag to match (Y for any but
// 0 s), the flag being what a scanner file and a scanner write go by.
void keep_details() {
    channel_struct* rec = table.data + details::state.record;
    const ChannelDetails before = rec->details;
    const int16_t delay_before = rec->delay;
    rec->details = details::state.edit;
    if (rec->details == before) return;
    const ChannelDetails& d = rec->details;
    if (d.delay_known && (!before.delay_known || d.delay_seconds != before.delay_seconds))
        rec->delay = int16_t(d.delay_seconds != 0);
    undo::details_changed(rec, before, delay_before);
    table.changes_made = 1;
    if (rec->delay != delay_before) fill_scanner(screen.loc, table.num_channels);
    channel_note::refresh(rec);
}

void save_key() {
    save_table(IfChanged::refuse);
}

int16_t list_key(unsigned char ch, uint8_t ext, int16_t loc, int16_t n) {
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
        switch (ext) {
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
                details_key(loc);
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

// With no field open the keyboard cursor, once shown, has the first say.
int16_t no_field_key(unsigned char ch, int16_t loc, int16_t num_channels) {
    const auto ext = static_cast<uint8_t>(ch == 0 ? con::getch() : 0);
    if (cursor_key(ch, ext, loc, num_channels)) return loc;
    return list_key(ch, ext, loc, num_channels);
}

}  // namespace

void settle_open_field() {
    if (screen.edit_freq) {
        channel_struct* rec = edited_record();
        normalise_frequency(rec->frequency);
        if (is_frequency(rec->frequency))
            undo::edit_closed();
        else
            undo::edit_cancelled();
        screen.edit_freq = 0;
    } else if (screen.edit_comment) {
        edited_record()->comment[COMMENT_LEN] = '\0';
        undo::edit_closed();
        screen.edit_comment = 0;
    }
}

int16_t process_char(unsigned char ch, int16_t loc, int16_t num_channels) {
    if (screen.edit_freq)
        edit_frequency_key(ch, loc, num_channels);
    else if (screen.edit_comment)
        edit_comment_key(ch, loc, num_channels);
    else
        loc = no_field_key(ch, loc, num_channels);
    return loc;
}

bool take_details_key(unsigned char ch) {
    const details::Outcome outcome = details::take_key(ch);
    if (outcome == details::Outcome::kept) keep_details();
    return outcome != details::Outcome::not_open;
}

void field_opened() {
    keys_state.typed = false;
}

int16_t negate(int16_t boolean) {
    if (boolean == 1) return 0;
    if (boolean == 0) return 1;
    fatal_exit("Negate:Boolean was neither true nor false", 0, false);
}
