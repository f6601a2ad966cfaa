// The console model's writing rules, as the drawing code relies on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/terminal/console.h"

namespace {

// Runs short drawing sequences against the in-memory console and compares the cells, colours and
// cursor they leave. A table of rules feeds two parameterized tests: one checks the listed
// results, the other that each changed cell was marked as written. The remaining tests cover
// bells, raw glyphs, text modes, hooks and the key queue. They all work on one global console, so
// each starts with a reset, and those that install hooks remove them again. Cells are addressed by
// screen position, the cursor by its place in the window, both counted from 1.
struct CellCheck {
    int col, row;
    char ch;
    int fg = -1, bg = -1;  // -1: not checked
};

// Each act runs twice, once for each parameterized test, on a freshly reset screen, so it must not
// depend on an earlier run. The name also becomes the test's name, with every character that is no
// letter or digit turned into an underscore; two names must still differ after that.
struct WriteRule {
    const char* name;
    std::function<void()> act;
    std::vector<CellCheck> cells;
    int cur_x, cur_y;  // window position afterwards
};

// Each case starts on a 50-row screen, light grey on black, with a small
// window at columns 10-14, rows 5-7 that holds "ABCDE" / "FGHIJ" / "KLMNO".
void small_window() {
    con::textcolor(7);
    con::textbackground(0);
    con::window(10, 5, 14, 7);
    // Fourteen letters fill two rows of five and four cells of the third, which leaves the cursor
    // on the window's last cell.
    con::cputs("ABCDEFGHIJKLMN");
    // The fifteenth letter scrolls the window: row 5 now holds FGHIJ, row 6 KLMNO, row 7 is blank,
    // and the cursor is at 1,3.
    con::putch('O');  // the last cell: the window scrolls at once
}

const std::vector<WriteRule>& rules() {
    // Built on the first call and kept for the whole run, so test registration can ask for its
    // size and the tests can hold references into it.
    static const std::vector<WriteRule> table = {
        {"wrap past the last column",
         [] {
             con::window(10, 5, 14, 7);
             // Window column 4 is screen column 13: a and b take 13 and 14, c wraps to column 10
             // of row 6, and column 15 outside the window stays blank.
             con::gotoxy(4, 1);
             con::cputs("abc");
         },
         {{13, 5, 'a'}, {14, 5, 'b'}, {10, 6, 'c'}, {15, 5, ' '}},
         2,
         2},
        {"writing the last cell scrolls the window up",
         [] { small_window(); },
         {{10, 5, 'F'}, {14, 6, 'O'}, {10, 7, ' '}, {10, 4, ' '}, {10, 8, ' '}},
         1,
         3},
        {"scroll fills the new row in the current colours",
         [] {
             con::window(10, 5, 14, 7);
             // From the bottom row the line feed has nowhere to go, so the window scrolls. The new
             // row takes background 4, while column 15, just outside, keeps 0.
             con::gotoxy(1, 3);
             con::textbackground(4);
             con::cputs("\n");
         },
         {{10, 7, ' ', 7, 4}, {15, 7, ' ', 7, 0}},
         1,
         3},
        {"line feed goes down in the same column",
         [] {
             con::window(10, 5, 14, 7);
             con::gotoxy(3, 1);
             // After x the cursor is in window column 4. The line feed keeps that column, so y
             // lands at screen column 13, not below x and not at the left edge.
             con::cputs("x\ny");
         },
         {{12, 5, 'x'}, {13, 6, 'y'}, {12, 6, ' '}, {10, 6, ' '}},
         5,
         2},
        {"carriage return goes to the first window column",
         [] {
             con::window(10, 5, 14, 7);
             // The return goes back to column 1 of the window, screen column 10, not to column 1
             // of the screen.
             con::gotoxy(3, 2);
             con::cputs("x\rz");
         },
         {{12, 6, 'x'}, {10, 6, 'z'}},
         2,
         2},
        {"backspace moves left and writes nothing",
         [] {
             con::window(10, 5, 14, 7);
             // The backspace steps from column 3 to 2 and leaves b standing; it is c that
             // overwrites it.
             con::cputs("ab\bc");
         },
         {{10, 5, 'a'}, {11, 5, 'c'}},
         3,
         1},
        {"backspace stops at the first column",
         [] {
             con::window(10, 5, 14, 7);
             con::gotoxy(1, 2);
             // At column 1 the backspaces have no effect. They do not climb to the end of the row
             // above, which is why 14,5 must stay blank.
             con::cputs("\b\b\bq");
         },
         {{10, 6, 'q'}, {14, 5, ' '}},
         2,
         2},
        {"bell writes nothing",
         [] {
             con::window(10, 5, 14, 7);
             con::cputs("a\ab");
         },
         {{10, 5, 'a'}, {11, 5, 'b'}, {12, 5, ' '}},
         3,
         1},
        {"gotoxy outside the window leaves the cursor",
         [] {
             con::window(10, 5, 14, 7);
             // The one valid move of the four. The next three miss a window of 5 by 3: column 6,
             // row 4 and column 0. So k lands at 2,3, screen cell 11,7.
             con::gotoxy(2, 3);
             con::gotoxy(6, 1);
             con::gotoxy(1, 4);
             con::gotoxy(0, 1);
             con::cputs("k");
         },
         {{11, 7, 'k'}},
         3,
         3},
        {"background keeps only the low three bits",
         [] {
             con::textcolor(0);
             // 15 keeps its low three bits and becomes 7; 9 below becomes 1. The foreground is not
             // cut that way: 14 stays 14.
             con::textbackground(15);
             con::gotoxy(1, 1);
             con::cputs("e");
             con::textcolor(14);
             con::textbackground(9);
             con::cputs("f");
         },
         {{1, 1, 'e', 0, 7}, {2, 1, 'f', 14, 1}},
         3,
         1},
        {"pokech keeps colours and cursor",
         [] {
             con::textcolor(7);
             con::textbackground(1);
             con::clrscr();
             con::gotoxy(5, 5);
             con::textcolor(14);
             con::textbackground(4);
             // Screen coordinates, and the last cell: unlike cputs, pokech does not scroll here.
             // The cell keeps the 7 on 1 that clrscr gave it, not the current 14 on 4.
             con::pokech(80, 50, 0xD9);
             con::pokech(81, 50, 'x');  // off screen: ignored
         },
         {{80, 50, '\xD9', 7, 1}, {1, 1, ' ', 7, 1}},
         5,
         5},
        {"the last cell of the full screen scrolls the whole screen",
         [] {
             con::gotoxy(1, 1);
             con::cputs("top");
             // Writing the last cell moves the screen up by one row: the mark ends in row 49, and
             // "top", which stood in row 1, is gone.
             con::gotoxy(80, 50);
             con::cputs("!");
         },
         {{1, 1, ' '}, {80, 49, '!'}, {80, 50, ' '}},
         1,
         50},
        {"clrscr clears only the window, in the current colours",
         [] {
             con::gotoxy(1, 1);
             con::cputs("aaaaaaaaaaaa");
             // Columns 3 to 5 of rows 1 and 2. The letters at columns 2 and 6 are the neighbours
             // that must survive with their old background.
             con::window(3, 1, 5, 2);
             con::textbackground(2);
             con::clrscr();
         },
         {{2, 1, 'a', 7, 0}, {3, 1, ' ', 7, 2}, {5, 2, ' ', 7, 2}, {6, 1, 'a', 7, 0}},
         1,
         1},
        {"an impossible window is ignored",
         [] {
             con::window(10, 5, 14, 7);
             con::gotoxy(2, 2);
             // Right edge left of the left edge, then 81 columns, then 51 rows. Each call must
             // leave both the window and the cursor at 2,2 alone, so w lands at 11,6.
             con::window(5, 5, 4, 6);
             con::window(1, 1, 81, 50);
             con::window(1, 1, 80, 51);
             con::cputs("w");
         },
         {{11, 6, 'w'}},
         3,
         2},
        {"formatted output writes at the cursor",
         [] {
             con::window(41, 2, 79, 6);
             con::gotoxy(8, 2);
             // Prints " 9:05:03", eight characters from screen column 48 to 55. The line feed then
             // goes down and keeps window column 16.
             con::cprintf("%2d:%02d:%02d\n", 9, 5, 3);
         },
         {{48, 3, ' '}, {49, 3, '9'}, {50, 3, ':'}, {55, 3, '3'}, {56, 3, ' '}},
         16,
         3},
        {"formatted output longer than two lines",
         [] {
             con::window(1, 10, 80, 20);
             // 150 + 49 + 3 = 202 characters, which is 80, 80 and 42 on three rows. The a's end at
             // column 70 of row 11, the last 39 b's open row 12, and the bar stands at column 40.
             con::cprintf("%s%s|%d", std::string(150, 'a').c_str(), std::string(49, 'b').c_str(),
                          42);
         },
         {{1, 10, 'a'}, {70, 11, 'a'}, {71, 11, 'b'}, {39, 12, 'b'}, {40, 12, '|'}, {42, 12, '2'}},
         43,
         3},
    };
    return table;
}

class ConsoleRules : public ::testing::TestWithParam<size_t> {
  protected:
    void SetUp() override {
        con::reset();
        // The rules count on 50 rows, so the mode is set explicitly after the reset.
        con::textmode(con::C4350);
    }
};

TEST_P(ConsoleRules, Writing) {
    const WriteRule& rule = rules()[GetParam()];
    SCOPED_TRACE(rule.name);
    rule.act();
    for (const auto& c : rule.cells) {
        const con::Cell& got = con::cell(c.col, c.row);
        // ch is a plain char, which may be signed: without the cast 0xD9 would compare as a
        // negative number.
        EXPECT_EQ(got.ch, static_cast<uint8_t>(c.ch)) << "cell " << c.col << "," << c.row;
        if (c.fg >= 0) {
            EXPECT_EQ(got.fg, c.fg) << "fg of " << c.col << "," << c.row;
        }
        if (c.bg >= 0) {
            EXPECT_EQ(got.bg, c.bg) << "bg of " << c.col << "," << c.row;
        }
    }
    EXPECT_EQ(con::wherex(), rule.cur_x);
    EXPECT_EQ(con::wherey(), rule.cur_y);
}

// The terminal layer compares only the rows marked as written, and of those
// only the columns marked: every cell a rule changes must be marked.
TEST_P(ConsoleRules, MarksEveryCellItChanges) {
    const WriteRule& rule = rules()[GetParam()];
    SCOPED_TRACE(rule.name);
    // A copy of the whole cell array, including rows beyond the current mode, to compare with
    // after the rule has run.
    con::Cell before[con::MAX_ROWS][con::COLS];
    std::copy(&con::console.cells[0][0],
              &con::console.cells[0][0] + sizeof before / sizeof(con::Cell), &before[0][0]);
    // Setting up the screen may have marked rows already; cleared here, a set bit can come only
    // from the rule itself.
    con::console.written_rows = 0;
    rule.act();
    for (int r = 0; r < con::MAX_ROWS; ++r) {
        // Columns counted from 0, with both ends included.
        const con::ConsoleState::Span span = con::console.written_cols[r];
        for (int c = 0; c < con::COLS; ++c) {
            // Compares whole cells, so a change of colour alone counts. Cells that did not change
            // are skipped: marking too much is allowed, marking too little is not.
            if (before[r][c] == con::console.cells[r][c]) continue;
            EXPECT_TRUE(con::console.written_rows >> r & 1) << "row " << r + 1;
            EXPECT_TRUE(c >= span.first && c <= span.last)
                << "column " << c + 1 << " of row " << r + 1 << " outside " << span.first + 1
                << ".." << span.last + 1;
        }
    }
}

// The upper end of Range is exclusive, so the indices run over exactly the rows of the table.
INSTANTIATE_TEST_SUITE_P(All, ConsoleRules, ::testing::Range<size_t>(0, rules().size()),
                         [](const auto& param_info) {
                             std::string n = rules()[param_info.param].name;
                             // Test names may hold only letters, digits and underscores: "bell
                             // writes nothing" becomes bell_writes_nothing.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(Console, BellIsCountedNotWritten) {
    con::reset();
    con::textmode(con::C4350);
    con::cputs("\a\a");
    EXPECT_EQ(con::console.bells, 2u);
    EXPECT_EQ(con::cell(1, 1).ch, ' ');
    EXPECT_EQ(con::wherex(), 1);
}

TEST(Console, PutglyphWritesControlBytesAsCharacters) {
    con::reset();
    con::textmode(con::C4350);
    con::window(10, 5, 20, 6);
    con::textcolor(14);
    con::textbackground(1);
    // The same four bytes that cputs acts on. Here each takes a cell, from screen column 10 to 13,
    // and moves the cursor on to window column 5.
    for (uint8_t b : {uint8_t{'\a'}, uint8_t{'\b'}, uint8_t{'\n'}, uint8_t{'\r'}}) con::putglyph(b);
    EXPECT_EQ(con::cell(10, 5).ch, '\a');
    EXPECT_EQ(con::cell(11, 5).ch, '\b');
    EXPECT_EQ(con::cell(12, 5).ch, '\n');
    EXPECT_EQ(con::cell(13, 5).ch, '\r');
    EXPECT_EQ(con::cell(13, 5).fg, 14);
    EXPECT_EQ(con::cell(13, 5).bg, 1);
    EXPECT_EQ(con::wherex(), 5);
    EXPECT_EQ(con::wherey(), 1);
    EXPECT_EQ(con::console.bells, 0u);
}

TEST(Console, TextModeSelectsRowsClearsAndResetsWindow) {
    con::reset();
    con::textmode(con::C4350);
    EXPECT_EQ(con::console.rows, 50);
    // Leaves a colour, a small window and text behind, one character of it in row 50, so that the
    // change of mode has something to undo.
    con::textbackground(1);
    con::window(10, 10, 20, 20);
    con::cputs("xyz");
    con::pokech(80, 50, 'q');
    con::textmode(con::C80);
    EXPECT_EQ(con::console.rows, 25);
    EXPECT_EQ(con::cell(10, 10).ch, ' ');
    // Row 50 lies outside the new 25 rows but is cleared as well.
    EXPECT_EQ(con::cell(80, 50).ch, ' ');
    EXPECT_EQ(con::cell(10, 10).bg, 0);
    // The whole screen is the window again.
    con::gotoxy(80, 25);
    // Had the window of columns 10 to 20 survived, this gotoxy would have been out of range and
    // ignored.
    EXPECT_EQ(con::wherex(), 80);
    EXPECT_EQ(con::wherey(), 25);
    // 25 rows: a window reaching row 26 is impossible.
    con::window(1, 20, 80, 26);
    EXPECT_EQ(con::wherey(), 25);
}

TEST(Console, ModeHookSeesEveryModeChange) {
    // The hook is a lambda without captures, so what it records has to be static; it is cleared
    // first in case the test is repeated in one process.
    static std::vector<int> seen;
    seen.clear();
    con::set_hooks(con::Hooks{[](int rows) { seen.push_back(rows); }, nullptr});
    con::reset();
    con::textmode(con::C4350);
    con::textmode(con::C80);
    con::set_hooks(con::Hooks{});
    // Exactly two entries, one for each textmode call: the reset made with the hook in place adds
    // none.
    EXPECT_EQ(seen, (std::vector<int>{50, 25}));
}

TEST(Console, KeyboardQueue) {
    con::reset();
    con::set_hooks(con::Hooks{});
    EXPECT_FALSE(con::kbhit());
    EXPECT_EQ(con::getch(), 0);  // no input device: nothing will come, never hangs
    // An extended key is two bytes, 0 and then its code, read by two getch calls. The queued 0
    // equals what getch returns when nothing comes; kbhit tells the two apart.
    con::push_key(0);
    con::push_key(0x48);
    EXPECT_TRUE(con::kbhit());
    EXPECT_EQ(con::getch(), 0);
    EXPECT_EQ(con::getch(), 0x48);
    EXPECT_FALSE(con::kbhit());
}

TEST(Console, GetchWaitsThroughThePump) {
    static int pumps;
    pumps = 0;
    con::reset();
    con::set_hooks(con::Hooks{nullptr, [](bool wait) {
                                  ++pumps;
                                  if (wait) con::push_key('k');
                              }});
    EXPECT_FALSE(con::kbhit());  // asks without waiting
    EXPECT_EQ(con::getch(), 'k');
    // One call from kbhit, which must not wait and so adds no key, and one from getch, which waits
    // and gets k.
    EXPECT_EQ(pumps, 2);
    // A pump that returns without a key (the input ended) ends the wait.
    con::set_hooks(con::Hooks{nullptr, [](bool) {}});
    EXPECT_EQ(con::getch(), 0);
    con::set_hooks(con::Hooks{});
}

}  // namespace
