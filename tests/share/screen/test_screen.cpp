// The screen frame, its widgets and the channel list, read back from the
// console's screen model.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "platform/terminal/console.h"
#include "share/screen/list_view.h"
#include "share/screen/screen.h"
#include "share/table/scanner_file.h"

namespace {

// Hour, minute, second, year, month, day: 9:05:03 on 3/07/1994. Tests assign to it to set the
// time.
ClockReading fixed_clock{9, 5, 3, 1994, 3, 7};
// Takes the clock's place through read_clock, so the time on the screen does not depend on when
// the test runs.
ClockReading read_fixed_clock() {
    return fixed_clock;
}

// Pads with blanks to width but does not shorten; snprintf cuts at cap - 1 bytes and ends the
// field with a zero byte.
void set_text(char* dst, size_t cap, const std::string& text, size_t width) {
    std::string t = text;
    if (t.size() < width) t.resize(width, ' ');
    std::snprintf(dst, cap, "%s", t.c_str());
}

// A table of `n` channels in file order; a few carry flags and comments.
class Fixture {
  public:
    // The global table points into this object's vectors, so a Fixture must outlive the drawing
    // done from it. records_ gets its full size here and does not grow, which keeps the addresses
    // taken below valid.
    explicit Fixture(int n, const char* filename = "test.scn") : records_(static_cast<size_t>(n)) {
        for (int i = 0; i < n; ++i) {
            channel_struct& r = records_[static_cast<size_t>(i)];
            // Numbers start at 1 while records start at 0; the remainder keeps them within four
            // digits.
            std::snprintf(r.number, sizeof r.number, "%d", (i + 1) % 10000);
            char freq[16];
            // Record 2 gets 142.0250 and record 19 gets 159.2375: one MHz and 12.5 kHz more per
            // record.
            std::snprintf(freq, sizeof freq, "%03d.%04d", 140 + i, (i * 125) % 10000);
            set_text(r.frequency, sizeof r.frequency, freq, 10);
            // Lockout falls on records 0, 3, 6 and so on, delay on 1, 5, 9, so record 9 has both
            // and record 2 neither.
            r.lockout = i % 3 == 0;
            r.delay = i % 4 == 1;
            // Records not named below get a comment of blanks. The text for record 2 is written as
            // two literals because the A of Approach would otherwise be read as a further hex
            // digit of \xAE.
            std::string comment;
            if (i == 0) comment = "Marine ch 16";
            if (i == 2)
                comment =
                    "Tower \xAE"
                    "Approach\xAF";
            if (i == 5) comment = "ESC\x1b inside";
            if (i == 11) comment = std::string(47, 'x');
            set_text(r.comment, sizeof r.comment, comment, 47);
        }
        for (auto& r : records_) pointers_.push_back(&r);
        table.data = records_.data();
        table.sorted = pointers_.data();
        table.num_channels = static_cast<int16_t>(n);
        table.changes_made = 0;
        table.filename = filename;
        // State left by an earlier test would show in the drawing, since screen and the console
        // are global.
        screen = ScreenState{};
        read_clock = read_fixed_clock;
        con::reset();
        con::set_hooks(con::Hooks{});
    }
    ~Fixture() {
        // The vectors go away with this object; the table must not keep pointers into them.
        table.data = nullptr;
        table.sorted = nullptr;
        table.num_channels = 0;
    }
    channel_struct& record(int i) { return records_[static_cast<size_t>(i)]; }

  private:
    std::vector<channel_struct> records_;
    std::vector<channel_struct*> pointers_;
};

// Needs a live Fixture, since the list is drawn from table. The text screen is set up first, then
// the frame, then the rows inside it.
void draw_start_up_screen() {
    init_text_screen();
    create_screen();
    display_scanner();
    fill_scanner(screen.loc, table.num_channels);
}

std::string glyph_rows() {
    std::string out;
    for (int r = 1; r <= 50; ++r) {
        for (int c = 1; c <= 80; ++c) {
            // Four bytes hold the longest UTF-8 sequence; utf8_encode returns how many it wrote,
            // so no closing zero byte is needed.
            char buf[4];
            out.append(buf, cp437::utf8_encode(cp437::to_unicode(con::cell(c, r).ch), buf));
        }
        out += '\n';
    }
    return out;
}

std::string colour_rows() {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int r = 1; r <= 50; ++r) {
        for (int c = 1; c <= 80; ++c) {
            // Two digits a cell, foreground then background, so white on blue is F1 and a row has
            // 160 digits.
            out += hex[con::cell(c, r).fg & 15];
            out += hex[con::cell(c, r).bg & 15];
        }
        out += '\n';
    }
    return out;
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// Compares with a checked-in picture; TG_UPDATE_GOLDEN=1 writes it anew.
void expect_golden(const std::string& got, const char* name) {
    std::string path = std::string(TEST_DATA_DIR) + "/" + name;
    if (std::getenv("TG_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << got;
        std::printf("wrote %s\n", path.c_str());
        // Writing counts as a pass: nothing is compared in this mode.
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << path << " (TG_UPDATE_GOLDEN=1 writes it)";
    std::stringstream want;
    want << in.rdbuf();
    auto g = lines(got), w = lines(want.str());
    // Must stop here on a difference, as the loop uses g's size to index w.
    ASSERT_EQ(g.size(), w.size()) << name;
    for (size_t i = 0; i < g.size(); ++i) EXPECT_EQ(g[i], w[i]) << name << ", screen row " << i + 1;
}

// Returns the console's own bytes, not UTF-8, so expected text uses PC codes such as \x82.
std::string text_at(int col, int row, int len) {
    std::string s;
    for (int c = col; c < col + len; ++c) s += static_cast<char>(con::cell(c, row).ch);
    return s;
}

TEST(Screen, StartUpPictureMatchesTheGolden) {
    Fixture f(20);
    draw_start_up_screen();
    expect_golden(glyph_rows(), "screen_start.txt");
    expect_golden(colour_rows(), "screen_start_colours.txt");
}

TEST(Screen, StartUpLeavesTheFrameUnscrolledAndTheCursorHidden) {
    Fixture f(20, "default.scn");
    draw_start_up_screen();
    EXPECT_EQ(con::console.rows, 50);
    EXPECT_EQ(con::console.cursor_shape, con::NOCURSOR);
    // The corners are still in place. Had writing the last cell, column 80 of row 50, scrolled the
    // screen, the top row would be gone.
    EXPECT_EQ(con::cell(1, 1).ch, 0xDA);
    EXPECT_EQ(con::cell(5, 1).ch, 0xC2);
    EXPECT_EQ(con::cell(80, 1).ch, 0xBF);
    EXPECT_EQ(con::cell(1, 50).ch, 0xC0);
    EXPECT_EQ(con::cell(80, 50).ch, 0xD9);
    EXPECT_EQ(con::cell(80, 50).fg, 7);
    EXPECT_EQ(con::cell(80, 50).bg, 1);
    EXPECT_EQ(text_at(42, 17, 18), "Scanner Filename: ");
    // Eleven characters with two blanks on each side fill columns 60 to 74; column 75 is back to
    // the frame's blue.
    EXPECT_EQ(text_at(60, 17, 15), "  default.scn  ");
    for (int c = 60; c <= 74; ++c) {
        EXPECT_EQ(con::cell(c, 17).fg, 15) << c;
        EXPECT_EQ(con::cell(c, 17).bg, 0) << c;
    }
    EXPECT_EQ(con::cell(75, 17).bg, 1);
}

TEST(Screen, LongFileNameStopsBeforeTheFrame) {
    Fixture f(20, "a-rather-long-scanner-name.scn");
    draw_start_up_screen();
    // Two blanks and the first 18 characters reach column 79, the last before the border.
    EXPECT_EQ(text_at(60, 17, 20), "  a-rather-long-scan");
    EXPECT_EQ(con::cell(80, 17).ch, 0xB3);
    EXPECT_EQ(con::cell(41, 18).ch, ' ');
}

TEST(Screen, TimeAndDateFormats) {
    const struct {
        ClockReading clock;
        const char* time;  // columns 47 to 56
        const char* date;  // columns 64 to 75
    } cases[] = {
        {{9, 5, 3, 1994, 3, 7}, "  9:05:03 ", "  3/07/1994 "},
        {{23, 59, 59, 1994, 12, 25}, " 23:59:59 ", " 12/25/1994 "},
        {{0, 0, 0, 2031, 1, 1}, "  0:00:00 ", "  1/01/2031 "},
    };
    Fixture f(20);
    draw_start_up_screen();
    for (const auto& c : cases) {
        fixed_clock = c.clock;
        update_time();
        update_date();
        EXPECT_EQ(text_at(47, 3, 10), c.time);
        EXPECT_EQ(text_at(64, 3, 12), c.date);
        for (int col = 48; col <= 55; ++col) {
            EXPECT_EQ(con::cell(col, 3).fg, 15);
            EXPECT_EQ(con::cell(col, 3).bg, 0);
        }
        // The line feed that ends each format changes no cell.
        EXPECT_EQ(text_at(48, 4, 8), "        ");
        EXPECT_EQ(con::cell(48, 4).bg, 1);
    }
    // Within the same second a wiped field (as the leaving pointer wipes
    // it) is written again.
    con::pokech(49, 3, 'x');
    // Columns 49 and 66 hold the last digits of the hour and the month, so the marks must give way
    // to digits, not blanks.
    con::pokech(66, 3, 'x');
    update_time();
    update_date();
    EXPECT_EQ(text_at(47, 3, 10), cases[2].time);
    EXPECT_EQ(text_at(64, 3, 12), cases[2].date);
    // A Fixture does not reset the clock, so it is put back for later tests.
    fixed_clock = {9, 5, 3, 1994, 3, 7};
}

TEST(Screen, ButtonIndicatorsFollowTheFlags) {
    Fixture f(20);
    draw_start_up_screen();
    // Two flags are set here, and two of the seven cells below must be lit.
    screen.FFT_on = 0;
    screen.CD = 0;
    screen.LINE = 1;
    screen.sort_number = 0;
    screen.sort_comment = 1;
    update_buttons();
    const struct {
        int col;
        uint8_t ch;
    } cells[] = {{3, ' '}, {18, ' '}, {23, ' '}, {36, 0xDB}, {56, ' '}, {63, ' '}, {70, 0xDB}};
    for (const auto& c : cells) {
        EXPECT_EQ(con::cell(c.col, 21).ch, c.ch) << c.col;
        EXPECT_EQ(con::cell(c.col, 21).fg, 7);
        EXPECT_EQ(con::cell(c.col, 21).bg, 0);
    }
}

TEST(Screen, ListFlagCellsShowTheRecordsAtLoc) {
    Fixture f(20);
    draw_start_up_screen();
    // Twelve records show at a time, so the view runs from record 5 to record 16.
    screen.loc = 5;
    for (int i = 0; i < 20; ++i) f.record(i).lockout = f.record(i).delay = 0;
    f.record(5).lockout = 1;  // top row
    f.record(16).delay = 1;   // bottom row
    f.record(4).lockout = 1;  // above the view
    f.record(17).delay = 1;   // below it
    update_buttons();
    for (int k = 0; k < 12; ++k) {
        // Records take every second row: record 5 is k 0 on row 26, record 16 is k 11 on row 48.
        int row = 26 + 2 * k;
        EXPECT_EQ(con::cell(22, row).ch, k == 0 ? 0xDB : ' ') << row;
        EXPECT_EQ(con::cell(27, row).ch, k == 11 ? 0xDB : ' ') << row;
    }
}

// The thumb runs from row 27 at position 0 to row 48 at the last position, which is the channel
// count less the twelve rows shown: 3 for 15 channels, 8 for 20, 100 for 112.
TEST(ListView, ThumbRows) {
    const struct {
        int channels;
        int start;
        int row;
    } cases[] = {
        {15, 0, 27}, {15, 1, 33}, {15, 2, 40},   {15, 3, 48},  {20, 0, 27},    {20, 1, 29},
        {20, 7, 45}, {20, 8, 48}, {112, 53, 37}, {112, 0, 27}, {112, 100, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, position " + std::to_string(c.start));
        Fixture f(c.channels);
        draw_start_up_screen();
        // Start-up drew the thumb at position 0, so a later position has to move it and restore
        // the track behind it.
        fill_scanner(static_cast<int16_t>(c.start), table.num_channels);
        EXPECT_EQ(screen.scursor_y, c.row - 25);
        // Pixels, at 8 to a text row: row 27 is 208. scursor_y instead counts text rows, with row
        // 26 as 1.
        EXPECT_EQ(screen.scroll_cursor_y, 8 * (c.row - 1));
        EXPECT_EQ(screen.oldstart, c.start);
        for (int r = 27; r <= 48; ++r) {
            const con::Cell& cell = con::cell(79, r);
            if (r == c.row) {
                EXPECT_EQ(cell.ch, 0xFE);
                EXPECT_EQ(cell.fg, 7);
            } else {
                EXPECT_EQ(cell.ch, 0xB1) << "row " << r;  // the old thumb is track again
                EXPECT_EQ(cell.fg, 3);
            }
            EXPECT_EQ(cell.bg, 0);
        }
    }
}

TEST(ListView, RecordRowFieldsAndFlagCells) {
    Fixture f(20);
    draw_start_up_screen();
    channel_struct& r = f.record(6);  // number 7
    set_text(r.frequency, sizeof r.frequency, "146.5200", 10);
    r.lockout = 1;
    r.delay = 0;
    set_text(r.comment, sizeof r.comment, "Repeater", 47);
    fill_scanner(6, 20);
    EXPECT_EQ(text_at(2, 26, 5), "7    ");
    EXPECT_EQ(text_at(10, 26, 10), "146.5200  ");
    EXPECT_EQ(text_at(31, 26, 47), "Repeater" + std::string(39, ' '));
    // First and last columns of the fields: number 2 to 6, frequency 10 to 19, comment 31 to 77.
    for (int c : {2, 6, 10, 19, 31, 77}) {
        EXPECT_EQ(con::cell(c, 26).fg, 15) << c;
        EXPECT_EQ(con::cell(c, 26).bg, 0) << c;
    }
    EXPECT_EQ(con::cell(22, 26).ch, 0xDB);  // under "Dly"
    EXPECT_EQ(con::cell(27, 26).ch, ' ');   // under "L/O"
    for (int c : {22, 27}) {
        EXPECT_EQ(con::cell(c, 26).fg, 7);
        EXPECT_EQ(con::cell(c, 26).bg, 0);
    }
    // The cells between the fields and the odd rows are never written.
    for (int c : {7, 8, 9, 20, 21, 23, 26, 28, 30, 78}) EXPECT_EQ(con::cell(c, 26).bg, 1) << c;
    for (int c = 2; c <= 78; ++c) EXPECT_EQ(con::cell(c, 27).bg, 1) << c;
}

TEST(ListView, ControlBytesInARecordShowAsGlyphsInTheirOwnCells) {
    Fixture f(20);
    draw_start_up_screen();
    channel_struct& r = f.record(0);
    // Bell, backspace, line feed and carriage return from a file must not
    // move the cursor, ring, or spill over the row's other fields.
    set_text(r.comment, sizeof r.comment, "A\aB\bC\rD\nE", 47);
    set_text(r.frequency, sizeof r.frequency, "1\r2\b3", 10);
    uint64_t bells = con::console.bells;
    fill_scanner(0, 20);
    EXPECT_EQ(text_at(31, 26, 9), "A\aB\bC\rD\nE");
    EXPECT_EQ(text_at(10, 26, 5), "1\r2\b3");
    EXPECT_EQ(text_at(2, 26, 5), "1    ");
    EXPECT_EQ(con::console.bells, bells);
    EXPECT_EQ(con::cell(1, 26).ch, 0xB3);  // the frame is untouched
    EXPECT_EQ(text_at(2, 28, 5), "2    ");
    // The same in the editor's colours.
    screen.edit_comment = 1;
    screen.edit_index = 0;
    screen.cursor_y = 26;
    // Column 33 is the comment's third character, B, as the field starts at 31.
    screen.cursor_x = 33;
    draw_comment();
    EXPECT_EQ(text_at(31, 26, 9), "A\aB\bC\rD\nE");
    EXPECT_EQ(con::cell(33, 26).bg, 0);  // the cursor cell
    EXPECT_EQ(con::cell(34, 26).bg, 7);
    EXPECT_EQ(con::console.bells, bells);
}

TEST(Screen, FileNameShowsInThePcCharacterSet) {
    Fixture f(20, "caf\xC3\xA9\x1b.scn");
    draw_start_up_screen();
    // The name comes in as UTF-8: the two bytes of é become 0x82, and the escape byte, a control
    // code, becomes a question mark. Comments in the list keep such bytes as glyphs.
    EXPECT_EQ(text_at(60, 17, 15), "  caf\x82?.scn    ");
}

TEST(ListView, ThumbUnderTheRestingPointerIsMarkedForRepair) {
    Fixture f(20);
    draw_start_up_screen();
    screen.scroll_update_pending = 0;
    // Pixel 624 is 8 * (79 - 1), the thumb's column.
    screen.old_mouse_x = 624;
    screen.old_mouse_y = 8 * (29 - 1);  // the thumb's cell for position 1
    // At position 0 the thumb is on row 27, away from the pointer on row 29.
    fill_scanner(0, 20);
    EXPECT_EQ(screen.scroll_update_pending, 0);
    fill_scanner(1, 20);
    EXPECT_EQ(screen.scroll_update_pending, 1);
    screen.scroll_update_pending = 0;
    screen.old_mouse_x = 616;  // one column to the left
    fill_scanner(1, 20);
    EXPECT_EQ(screen.scroll_update_pending, 0);
}

TEST(ListView, EditingColours) {
    const struct {
        bool comment;
        int cursor_x;
    } cases[] = {{false, 13}, {false, 10}, {false, 19}, {true, 40}, {true, 77}};
    // The cursors cover the inside and both ends of the frequency field, and the inside and last
    // column of the comment.
    for (const auto& c : cases) {
        SCOPED_TRACE((c.comment ? "comment, cursor " : "frequency, cursor ") +
                     std::to_string(c.cursor_x));
        Fixture f(20);
        draw_start_up_screen();
        set_text(f.record(2).frequency, sizeof f.record(2).frequency, "146.5200", 10);
        set_text(f.record(2).comment, sizeof f.record(2).comment, "Tower", 47);
        fill_scanner(0, 20);
        // A cell past the field, to see that nothing is written after it.
        con::window(1, 1, 80, 50);
        con::textcolor(12);
        con::textbackground(5);
        // gotoxy is relative to the window, hence the full-screen window above. The mark goes in
        // the column just after the field, 20 or 78.
        con::gotoxy(c.comment ? 78 : 20, 30);
        con::putch('#');

        screen.edit_index = 2;
        // Record 2 is the third one shown, so its row is 26 + 2 * 2 = 30.
        screen.cursor_y = 30;
        screen.cursor_x = static_cast<int16_t>(c.cursor_x);
        int first = c.comment ? 31 : 10, len = c.comment ? 47 : 10;
        if (c.comment) {
            screen.edit_comment = 1;
            draw_comment();
        } else {
            screen.edit_freq = 1;
            draw_freq_entry();
        }
        const char* text = c.comment ? f.record(2).comment : f.record(2).frequency;
        for (int i = 0; i < len; ++i) {
            const con::Cell& cell = con::cell(first + i, 30);
            EXPECT_EQ(cell.ch, static_cast<uint8_t>(text[i]));
            // The cursor cell is white on black, the rest of the field black on light grey.
            bool at_cursor = first + i == c.cursor_x;
            EXPECT_EQ(cell.fg, at_cursor ? 15 : 0) << "column " << first + i;
            EXPECT_EQ(cell.bg, at_cursor ? 0 : 7) << "column " << first + i;
        }
        const con::Cell& after = con::cell(first + len, 30);
        EXPECT_EQ(after.ch, '#');
        EXPECT_EQ(after.fg, 12);
        EXPECT_EQ(after.bg, 5);
    }
}

TEST(ListView, EditingTheFrequencyOfTheExample) {
    Fixture f(20);
    draw_start_up_screen();
    set_text(f.record(0).frequency, sizeof f.record(0).frequency, "146.5200", 10);
    screen.edit_index = 0;
    screen.cursor_y = 26;
    screen.cursor_x = 13;
    screen.edit_freq = 1;
    draw_freq_entry();
    EXPECT_EQ(text_at(10, 26, 10), "146.5200  ");
    // Column 13 is the fourth of the field, which starts at 10, and so holds the point of
    // 146.5200.
    EXPECT_EQ(con::cell(13, 26).ch, '.');
    EXPECT_EQ(con::cell(13, 26).fg, 15);
    EXPECT_EQ(con::cell(12, 26).bg, 7);
    EXPECT_EQ(con::cell(14, 26).bg, 7);
}

TEST(Screen, ResetTextscreen) {
    Fixture f(20);
    draw_start_up_screen();
    reset_textscreen();
    EXPECT_EQ(con::console.rows, 25);
    EXPECT_EQ(con::console.cursor_shape, con::NORMALCURSOR);
    EXPECT_EQ(con::console.fg, 15);
    EXPECT_EQ(con::console.bg, 0);
    EXPECT_EQ(con::cell(1, 1).ch, ' ');
}

}  // namespace
