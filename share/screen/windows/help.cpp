#include "share/screen/windows/help.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "base/cp437.h"
#include "platform/terminal/console.h"
#include "share/screen/list_view.h"
#include "share/screen/screen.h"
#include "share/table/scanner_file.h"

namespace help {

HelpState state;

namespace {

constexpr int WIDTH = RIGHT - LEFT + 1;  // 78
constexpr int KEY_WIDTH = 12;
constexpr int SECOND_COLUMN = 40;  // window column of the mouse column
constexpr int BODY_TOP = TOP + 2;  // screen row of the body's first row, below the heading
constexpr int TITLE_ROW = 2;       // row of the column titles in the body, BODY_TOP being 1

struct Entry {
    const char* what;  // the key or the place clicked; nullptr for a title
    const char* does;
};

const Entry KEYS[] = {
    {nullptr, "Keys"},
    {"+ or Down", "one line down"},
    {"- or Up", "one line up"},
    {"3 or PgDn", "one page down"},
    {"9 or PgUp", "one page up"},
    {"Ctrl+PgUp", "to the first channel"},
    {"Ctrl+PgDn", "to the last channels"},
    {"F1", "this help"},
    {"F2", "save the scanner file"},
    {"F3", "switch the spectrum view"},
    {"F4", "details of cursor/top row"},
    {"Ctrl+Z/Y", "undo, redo the last change"},
    {"F10", "quit without saving"},
    {"ESC, Ctrl+C", "quit, saving any changes"},
    {"", ""},  // the scanner's keys when a scanner was given
    {nullptr, "In an open field"},
    {"Left, Right", "move the cursor"},
    {"Del", "delete at the cursor"},
    {"Backspace", "delete left of the cursor"},
    {"Enter, ESC", "close, or cancel the edit"},
    {"0-9 . blank", "typed into a frequency"},
    {"other keys", "typed into a comment"},
};

const Entry MOUSE[] = {
    {nullptr, "Mouse (left button)"},
    {"FFT", "spectrum on or off"},
    {"CD", "record from CD"},
    {"Microphone", "from the microphone"},
    {"Line In", "from line input"},
    {"Ch.#", "list in channel order"},
    {"Freq", "list by frequency"},
    {"Comment", "list by comment"},
    {"Dly, L/O", "toggle the channel's flag"},
    {"frequency", "edit it; Enter closes"},
    {"comment", "edit it; Enter closes"},
    {"scroll bar", "arrows: one line"},
    {"", "track: one page"},
    {"wheel", "one line up or down"},
    {nullptr, "While a field is open, the F keys,"},
    {nullptr, "Ctrl+Z and Ctrl+Y do nothing:"},
    {nullptr, "Enter closes the field first."},
    {nullptr, "Cursor keys, from Tab on:"},
    {"Tab, S+Tab", "next or previous field"},
    {"Space,Enter", "toggle flag, open field"},
    {"", "on Ch.#: its details (F4)"},
    {"Home, End", "first or last channel"},
    {"f c m l s", "FFT, CD, Mic, Line, order"},
};

constexpr size_t SCANNER_ROW = 14;  // the gap below the quitting keys
const Entry SCANNER = {"F5, F6", "read, write the scanner"};

// The keys column as shown: the scanner's keys fill the gap when a scanner
// was given, so both columns keep their rows.
std::vector<Entry> keys_column() {
    std::vector<Entry> keys(std::begin(KEYS), std::end(KEYS));
    if (state.scanner_keys) keys[SCANNER_ROW] = SCANNER;
    return keys;
}

constexpr const char* CLOSING = "Any key or click closes this help.";

std::string entry_text(const Entry& e) {
    if (e.what == nullptr) return e.does;
    std::string s = e.what;
    s.resize(KEY_WIDTH, ' ');
    return s + e.does;
}

// Writes text at a window position without reaching the window's last cell,
// so nothing scrolls.
void text_at(int x, int y, const std::string& text) {
    con::gotoxy(x, y);
    for (char c : text) con::putglyph(static_cast<uint8_t>(c));
}

void draw_column(const Entry* entries, size_t count, int x) {
    for (size_t i = 0; i < count; ++i) {
        const Entry& e = entries[i];
        const int y = TITLE_ROW + static_cast<int>(i);
        if (e.what == nullptr) {
            con::colours(con::WHITE, con::BLACK);
            text_at(x, y, e.does);
            continue;
        }
        con::colours(con::WHITE, con::BLACK);
        text_at(x, y, e.what);
        con::colours(con::LIGHTGRAY, con::BLACK);
        text_at(x + KEY_WIDTH, y, e.does);
    }
}

}  // namespace

std::string heading() {
    char count[32];
    std::snprintf(count, sizeof count, "   Channels: %d", table.num_channels);
    std::string name = cp437::from_utf8(table.filename);
    std::string text = " tonegrid help   File: ";
    const size_t room = WIDTH - text.size() - std::string(count).size();
    if (name.size() > room) name = name.substr(0, room - 3) + "...";
    text += name + count;
    text.resize(WIDTH, ' ');
    return text;
}

std::vector<std::string> body() {
    std::vector<std::string> rows(BOTTOM - BODY_TOP + 1, std::string(WIDTH, ' '));
    auto put = [&](int screen_row, int window_x, const std::string& s) {
        rows[size_t(screen_row - BODY_TOP)].replace(size_t(window_x - 1), s.size(), s);
    };
    const int first = BODY_TOP + TITLE_ROW - 1;  // screen row of the titles
    const std::vector<Entry> keys = keys_column();
    for (size_t i = 0; i < keys.size(); ++i)
        put(first + static_cast<int>(i), 2, entry_text(keys[i]));
    for (size_t i = 0; i < std::size(MOUSE); ++i)
        put(first + static_cast<int>(i), SECOND_COLUMN + 1, entry_text(MOUSE[i]));
    put(BOTTOM, 2, CLOSING);
    return rows;
}

void open() {
    state.open = true;
    con::window(LEFT, TOP, RIGHT, BOTTOM);
    con::colours(con::WHITE, con::BLUE);
    text_at(1, 1, heading());
    con::colours(con::LIGHTGRAY, con::BLUE);
    con::gotoxy(1, 2);
    for (int i = 0; i < WIDTH; ++i) con::putch(0xC4);
    // The body: a black panel like the record rows.
    con::window(LEFT, BODY_TOP, RIGHT, BOTTOM);
    con::colours(con::WHITE, con::BLACK);
    con::clrscr();
    const std::vector<Entry> keys = keys_column();
    draw_column(keys.data(), keys.size(), 2);
    draw_column(MOUSE, std::size(MOUSE), SECOND_COLUMN + 1);
    con::colours(con::LIGHTGRAY, con::BLACK);
    text_at(2, BOTTOM - BODY_TOP + 1, CLOSING);
}

void close() {
    if (!state.open) return;
    state.open = false;
    // The list area as the frame left it, then its fixed parts and rows.
    con::window(LEFT, TOP, RIGHT, BOTTOM);
    con::colours(con::LIGHTGRAY, con::BLUE);
    con::clrscr();
    display_scanner();
    fill_scanner(screen.loc, table.num_channels);
}

bool is_open() {
    return state.open;
}

bool take_key(unsigned char ch) {
    if (!state.open) return false;
    if (ch == 0) con::getch();  // the extended key's second byte
    close();
    return true;
}

bool take_click() {
    if (!state.open) return false;
    close();
    return true;
}

}  // namespace help
