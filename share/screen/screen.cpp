#include "share/screen/screen.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "base/cp437.h"
#include "platform/terminal/console.h"
#include "share/screen/layout.h"
#include "share/screen/notes.h"
#include "share/table/file_session.h"
#include "share/table/scanner_file.h"

namespace {

// Code page 437 line characters of the frame.
constexpr uint8_t TL = 0xDA, TR = 0xBF, BL = 0xC0, BR = 0xD9;
constexpr uint8_t HL = 0xC4, VL = 0xB3;
constexpr uint8_t JR = 0xC3;  // opens to the right
constexpr uint8_t JL = 0xB4;  // opens to the left
constexpr uint8_t JD = 0xC2;  // opens downwards
constexpr uint8_t JU = 0xC1;  // opens upwards
constexpr uint8_t FULL_BLOCK = 0xDB;

using con::BLACK, con::BLUE, con::LIGHTGRAY, con::YELLOW, con::WHITE;
using con::colours;

// Broken down only when the second changes: every pass reads the clock.
ClockReading local_clock() {
    static std::time_t last = -1;
    static ClockReading r;
    std::time_t now = std::time(nullptr);
    if (now == last) return r;
    last = now;
    std::tm tm{};
    localtime_r(&now, &tm);
    r.hour = tm.tm_hour;
    r.minute = tm.tm_min;
    r.second = tm.tm_sec;
    r.year = tm.tm_year + 1900;
    r.month = tm.tm_mon + 1;
    r.day = tm.tm_mday;
    return r;
}

// Writes at a screen position; the full-screen window must be current.
void put_at(int col, int row, uint8_t ch) {
    con::gotoxy(col, row);
    con::putch(ch);
}

void text_at(int col, int row, const char* text) {
    con::gotoxy(col, row);
    con::cputs(text);
}

void hline(int row, int from, int to) {
    con::gotoxy(from, row);
    for (int c = from; c <= to; ++c) con::putch(HL);
}

void indicator(int16_t flag) {
    con::putch(flag != 0 ? FULL_BLOCK : ' ');
}

}  // namespace

ClockReading (*read_clock)() = local_clock;

void init_text_screen() {
    colours(WHITE, BLACK);
    con::clrscr();
    con::textmode(con::C4350);
}

void create_screen() {
    notes::reset();  // the frame starts with empty panel rows
    con::_setcursortype(con::NOCURSOR);
    colours(LIGHTGRAY, BLUE);
    layout::set_window(layout::FULL_SCREEN);
    con::clrscr();

    // Frame lines, without the axis of the spectrum panel and the line of
    // row 17 over it, which need the panel's black first.
    put_at(1, 1, TL);
    hline(1, 2, 79);
    put_at(40, 1, JD);
    put_at(80, 1, TR);
    for (int r = 2; r <= 49; ++r) {
        bool junction = r == 17 || r == 19 || r == 23 || r == 25;
        put_at(1, r, junction ? JR : VL);
    }
    put_at(1, 50, BL);
    for (int r = 2; r <= 49; ++r) {
        bool junction = r == 7 || r == 11 || r == 15 || r == 19 || r == 23 || r == 25;
        put_at(80, r, junction ? JL : VL);
    }
    for (int r = 2; r <= 18; ++r) {
        uint8_t ch = VL;
        if (r == 7 || r == 11 || r == 15) ch = JR;
        if (r == 17) ch = JL;
        put_at(40, r, ch);
    }
    for (int r : {7, 11, 15}) hline(r, 41, 79);
    hline(19, 2, 79);
    put_at(40, 19, JU);
    hline(23, 2, 79);
    hline(50, 2, 79);
    // Writing the last cell through the text output would scroll the screen.
    con::pokech(80, 50, BR);

    layout::set_window(layout::SPECTRUM_PANEL);
    colours(LIGHTGRAY, BLACK);
    con::clrscr();
    layout::set_window(layout::FULL_SCREEN);
    colours(LIGHTGRAY, BLUE);
    hline(17, 2, 39);

    // Information panel.
    colours(YELLOW, BLUE);
    text_at(42, 3, "Time:");
    colours(YELLOW, BLACK);
    text_at(47, 3, "          ");
    colours(YELLOW, BLUE);
    text_at(59, 3, "Date:");
    colours(YELLOW, BLACK);
    text_at(64, 3, "            ");
    update_time();
    update_date();
    layout::set_window(layout::FULL_SCREEN);
    colours(YELLOW, BLUE);
    text_at(42, 5, "F2:");
    colours(WHITE, BLUE);
    text_at(45, 5, "Save Scanner File      ");
    colours(YELLOW, BLUE);
    text_at(68, 5, "ESC");
    colours(WHITE, BLUE);
    text_at(71, 5, ":Exit");
    colours(YELLOW, BLUE);
    text_at(42, 13, "Sound Analysis / Scanner Management");
    text_at(42, 17, "Scanner Filename: ");
    colours(WHITE, BLACK);
    // Names up to 13 characters fill the 15-cell field; a longer one is
    // written whole, but never over the frame at column 80.
    std::string field = "  " + cp437::from_utf8(table.filename);
    if (field.size() < 15) field.resize(15, ' ');
    if (field.size() > 20) field.resize(20);
    con::gotoxy(60, 17);
    for (char c : field) con::putglyph(static_cast<uint8_t>(c));

    // Button bar.
    colours(YELLOW, BLUE);
    text_at(5, 21, "FFT");
    colours(WHITE, BLUE);
    text_at(10, 21, "Source:");
    colours(YELLOW, BLUE);
    text_at(20, 21, "CD");
    text_at(25, 21, "Microphone");
    text_at(38, 21, "Line In");
    colours(WHITE, BLUE);
    text_at(47, 21, "Sort by:");
    colours(YELLOW, BLUE);
    text_at(58, 21, "Ch.#");
    text_at(65, 21, "Freq");
    text_at(72, 21, "Comment");
    update_buttons();

    // Scale of the spectrum panel.
    draw_scale_labels(false);
    layout::set_window(layout::FULL_SCREEN);
    colours(LIGHTGRAY, BLACK);
    text_at(6, 18, "20Hz");
    text_at(35, 18, "5kHz");

    // The axis.
    colours(LIGHTGRAY, BLUE);
    put_at(5, 1, JD);
    for (int r = 2; r <= 16; ++r) put_at(5, r, VL);
    put_at(5, 17, JU);
    show_also_open();
}

void show_also_open() {
    if (!file_session.shared) return;
    notes::Rows rows;
    rows[1] = file_session.other > 0 ? "Also open in tonegrid " + std::to_string(file_session.other)
                                     : std::string("Also open in another tonegrid");
    notes::show(notes::ALSO_OPEN, rows);
    layout::set_window(layout::FULL_SCREEN);
    colours(LIGHTGRAY, BLUE);
}

void draw_scale_labels(bool dbfs) {
    struct Label {
        int row;
        const char *classic, *dbfs;
    };
    static constexpr Label labels[] = {
        {2, "100", "  0"},  {5, " 75", "-15"},  {9, " 50", "-30"},
        {13, " 25", "-45"}, {16, "  0", "-60"},
    };
    layout::set_window(layout::FULL_SCREEN);
    colours(LIGHTGRAY, BLACK);
    for (const Label& l : labels) text_at(2, l.row, dbfs ? l.dbfs : l.classic);
}

// The fields are written in every pass (a cell the pointer wiped is
// mended at once) but formatted only when the reading changes.
namespace {

// The clock's time or date: formatted again only when the clock moves on.
struct ClockField {
    ClockReading shown{-1};
    char text[32] = {};
};

void draw_clock_field(ClockField& field, int x, bool date) {
    const ClockReading now = read_clock();
    if (!(now == field.shown)) {
        if (date)
            std::snprintf(field.text, sizeof field.text, "%2d/%02d/%02d\n", now.month, now.day,
                          now.year);
        else
            std::snprintf(field.text, sizeof field.text, "%2d:%02d:%02d\n", now.hour, now.minute,
                          now.second);
        field.shown = now;
    }
    layout::set_window(layout::CLOCK_WINDOW);
    colours(WHITE, BLACK);
    con::gotoxy(x, 2);
    con::cputs(field.text);
}

}  // namespace

void update_time() {
    static ClockField time;
    draw_clock_field(time, 8, false);
}

void update_date() {
    static ClockField date;
    draw_clock_field(date, 25, true);
}

void update_buttons() {
    colours(LIGHTGRAY, BLACK);
    layout::set_window(layout::BUTTON_WINDOW);
    const struct {
        int16_t flag;
        int col;
    } buttons[] = {{screen.FFT_on, 3},       {screen.CD, 18},          {screen.MIC, 23},
                   {screen.LINE, 36},        {screen.sort_number, 56}, {screen.sort_freq, 63},
                   {screen.sort_comment, 70}};
    for (const auto& b : buttons) {
        con::gotoxy(b.col - 1, 2);
        indicator(b.flag);
    }

    layout::set_window(layout::LIST_WINDOW);
    if (table.sorted == nullptr) return;
    for (int k = 0; k < layout::LIST_ROWS; ++k) {
        int index = screen.loc + k;
        if (index < 0 || index >= table.num_channels) break;
        const channel_struct* rec = table.sorted[index];
        con::gotoxy(21, layout::RECORD_PITCH * k + 1);
        indicator(rec->lockout);
        con::gotoxy(26, layout::RECORD_PITCH * k + 1);
        indicator(rec->delay);
    }
}

void show_save_failure(const std::string& reason) {
    notes::show(notes::SAVE_FAILURE, notes::heading_and_reason("Could not save:", reason));
    con::putch('\a');
}

void reset_textscreen() {
    colours(WHITE, BLACK);
    con::_setcursortype(con::NORMALCURSOR);
    con::textmode(con::C80);
}
