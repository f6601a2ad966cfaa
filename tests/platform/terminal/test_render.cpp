// The renderer on its own: the bytes it builds from the cells, what the
// terminal was last sent and the state it was left in; no terminal needed.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "platform/terminal/console.h"
#include "platform/terminal/render.h"
#include "platform/terminal/term_caps.h"

namespace {

struct Change {
    int row, col;  // counted from 0
    uint8_t ch, fg, bg;
};

struct RenderCase {
    const char* name;
    bool utf8;                   // false: a locale of single bytes
    term::OutState state;        // what the terminal was left with
    std::vector<Change> before;  // shown already: in the shadow and the cells
    std::vector<Change> after;   // changed in the cells since
    std::string want;
    term::OutState then;
};

void put(con::ConsoleState& screen, const Change& c) {
    screen.cells[c.row][c.col] = con::Cell{c.ch, c.fg, c.bg};
    screen.mark_written(c.row, c.col, c.col);
}

// xterm-256color: 16 colours set one at a time, relative motions, the
// alternate set by \x1b(0 and \x1b(B.
TEST(Render, BuildsTheFewestBytesFromWhatTheTerminalShows) {
    const std::string yellow = "\x1b[93m", red_bg = "\x1b[41m", acs = "\x1b(0", ascii = "\x1b(B";
    const RenderCase cases[] = {
        {"nothing changed: no bytes",
         true,
         {5, 10, 7, 0},
         {{5, 10, 'A', 7, 0}},
         {},
         "",
         {5, 10, 7, 0}},
        {"the foreground alone",
         true,
         {5, 10, 7, 0},
         {{5, 10, 'A', 7, 0}},
         {{5, 10, 'A', 14, 0}},
         yellow + "A",
         {5, 11, 14, 0}},
        {"the background alone",
         true,
         {5, 10, 14, 0},
         {},
         {{5, 10, 'C', 14, 4}},
         red_bg + "C",
         {5, 11, 14, 4}},
        {"a blank in a new foreground is no change",
         true,
         {5, 10, 7, 0},
         {},
         {{5, 40, ' ', 12, 0}},
         "",
         {5, 10, 7, 0}},
        {"right on the same row: a relative motion",
         true,
         {19, 12, 14, 4},
         {},
         {{19, 29, 'D', 14, 4}},
         "\x1b[17CD",
         {19, 30, 14, 4}},
        {"another row: an absolute move",
         true,
         {19, 12, 14, 4},
         {},
         {{39, 4, 'Z', 14, 4}},
         "\x1b[40;5HZ",
         {39, 5, 14, 4}},
        {"unchanged cells of the same colours rewritten instead of a move",
         true,
         {-1, -1, 14, 4},
         {{19, 30, 'E', 14, 4}, {19, 31, 'F', 14, 4}, {19, 32, 'G', 14, 4}, {19, 33, 'H', 14, 4}},
         {{19, 30, 'X', 14, 4}, {19, 33, 'Y', 14, 4}},
         "\x1b[20;31HXFGY",
         {19, 34, 14, 4}},
        {"a cell of another colour between: a move",
         true,
         {-1, -1, 7, 0},
         {{19, 32, 'g', 7, 0}},
         {{19, 31, 'f', 14, 4}, {19, 33, 'h', 14, 4}},
         "\x1b[20;32H" + yellow + red_bg + "f\x1b[Ch",
         {19, 34, 14, 4}},
        {"the last column leaves the cursor unknown",
         true,
         {0, 79, 7, 0},
         {},
         {{0, 79, '!', 7, 0}},
         "!",
         {0, -1, 7, 0}},
        {"lines from the alternate set in a locale that is not UTF-8",
         false,
         {0, 0, 7, 0},
         {},
         {{0, 0, 0xDA, 7, 0}, {0, 1, 0xC4, 7, 0}, {0, 2, 0xBF, 7, 0}, {0, 3, 'x', 7, 0}},
         acs + "lqk" + ascii + "x",
         {0, 4, 7, 0}},
        {"the alternate set is left before a colour changes",
         false,
         {0, 0, 7, 0},
         {},
         {{0, 0, 0xC4, 7, 0}, {0, 1, 0xC4, 14, 0}},
         acs + "q" + ascii + yellow + acs + "q" + ascii,
         {0, 2, 14, 0}},
        {"no byte above 0x7F outside UTF-8",
         false,
         {0, 0, 7, 0},
         {},
         {{0, 0, 0x82, 7, 0}},
         "e",
         {0, 1, 7, 0}},
        {"the same byte as UTF-8",
         true,
         {0, 0, 7, 0},
         {},
         {{0, 0, 0x82, 7, 0}},
         "\xC3\xA9",
         {0, 1, 7, 0}},
    };
    term::Caps utf8_caps = term::load_caps("xterm-256color");
    term::Caps narrow_caps = utf8_caps;
    narrow_caps.glyphs = cp437::narrow_abilities(narrow_caps.acsc, true);
    auto motions = std::make_unique<term::Motions>();
    term::format_motions(utf8_caps, *motions);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_unique<con::ConsoleState>();
        screen->rows = con::MAX_ROWS;
        for (const Change& b : c.before) put(*screen, b);
        auto shadow = std::make_unique<term::Shadow>();
        for (int r = 0; r < con::MAX_ROWS; ++r)
            for (int col = 0; col < con::COLS; ++col) shadow->cells[r][col] = screen->cells[r][col];
        shadow->valid = true;
        screen->written_rows = 0;
        for (const Change& a : c.after) put(*screen, a);
        term::OutState state = c.state;
        std::string out;
        term::render(*screen, c.utf8 ? utf8_caps : narrow_caps, *motions, *shadow, state, out);
        EXPECT_EQ(out, c.want);
        EXPECT_EQ(state.row, c.then.row);
        EXPECT_EQ(state.col, c.then.col);
        EXPECT_EQ(state.fg, c.then.fg);
        EXPECT_EQ(state.bg, c.then.bg);
        // The shadow holds what the terminal shows now; a blank's foreground
        // is not shown.
        for (const Change& a : c.after) {
            const con::Cell& got = shadow->cells[a.row][a.col];
            EXPECT_EQ(got.ch, a.ch) << a.row << "," << a.col;
            EXPECT_EQ(got.bg, a.bg) << a.row << "," << a.col;
            if (a.ch != ' ') {
                EXPECT_EQ(got.fg, a.fg) << a.row << "," << a.col;
            }
        }
    }
}

// The first frame draws every cell and makes the shadow valid; the next one,
// with nothing written, sends nothing; a row not marked written is not
// compared at all.
TEST(Render, FirstFrameDrawsAllThenOnlyWrittenRowsCount) {
    const term::Caps caps = term::load_caps("xterm-256color");
    auto motions = std::make_unique<term::Motions>();
    term::format_motions(caps, *motions);
    auto screen = std::make_unique<con::ConsoleState>();
    screen->rows = con::MAX_ROWS;
    auto shadow = std::make_unique<term::Shadow>();
    term::OutState state;
    std::string out;
    term::render(*screen, caps, *motions, *shadow, state, out);
    // Row by row: the last column leaves the cursor where terminals differ.
    std::string want;
    for (int r = 0; r < con::MAX_ROWS; ++r) {
        want += "\x1b[" + std::to_string(r + 1) + ";1H";
        if (r == 0) want += caps.attr[7][0];
        want += std::string(con::COLS, ' ');
    }
    EXPECT_EQ(out, want);
    EXPECT_TRUE(shadow->valid);

    screen->written_rows = 0;
    out.clear();
    term::render(*screen, caps, *motions, *shadow, state, out);
    EXPECT_EQ(out, "");

    screen->cells[3][3].ch = 'q';  // changed without marking the row
    term::render(*screen, caps, *motions, *shadow, state, out);
    EXPECT_EQ(out, "");
    screen->written_rows = uint64_t{1} << 3;
    term::render(*screen, caps, *motions, *shadow, state, out);
    EXPECT_EQ(out, "\x1b[4;4Hq");

    // 25 rows shown: drawn, but the rows below stay unknown.
    auto small = std::make_unique<con::ConsoleState>();
    auto fresh = std::make_unique<term::Shadow>();
    term::OutState s2;
    out.clear();
    term::render(*small, caps, *motions, *fresh, s2, out);
    EXPECT_FALSE(fresh->valid);
    EXPECT_FALSE(out.empty());
}

// Frames drawn through the console, as the program draws: comparing only the
// written columns of the written rows gives the very bytes that comparing
// whole rows gives, frame after frame, and the shadow then shows the cells.
TEST(Render, WrittenColumnsGiveTheBytesOfWholeRows) {
    const term::Caps caps = term::load_caps("xterm-256color");
    auto motions = std::make_unique<term::Motions>();
    term::format_motions(caps, *motions);
    struct Drawn {
        std::unique_ptr<term::Shadow> shadow = std::make_unique<term::Shadow>();
        term::OutState state;
        std::string out;
    } by_cols, by_rows;
    con::reset();
    con::textmode(con::C4350);
    uint32_t seed = 17;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
    };
    for (int frame = 0; frame < 300; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // A few writes of the kinds the program makes: bars, a clock, a list
        // that scrolls, cleared windows, single cells.
        for (int k = next(6); k > 0; --k) {
            con::colours(next(16), next(8));
            switch (next(6)) {
                case 0: {
                    con::window(2, 2, 39, 16);
                    con::gotoxy(1 + next(38), 1 + next(15));
                    con::putch(next(2) ? 0xDB : ' ');
                    break;
                }
                case 1: {
                    char text[16];
                    std::snprintf(text, sizeof text, "%2d:%02d:%02d\n", next(24), next(60),
                                  next(60));
                    con::window(41, 2, 79, 6);
                    con::gotoxy(8, 2);
                    con::cputs(text);
                    break;
                }
                case 2:
                    con::window(2, 26, 79, 49);
                    con::gotoxy(1 + next(78), 24);
                    con::cputs(next(2) ? "a line that scrolls\n" : "\r\n");
                    break;
                case 3: {
                    const int left = 1 + next(70), top = 1 + next(45);
                    con::window(left, top, left + next(10), top + next(4));
                    con::clrscr();
                    break;
                }
                case 4:
                    con::pokech(1 + next(80), 1 + next(50), static_cast<uint8_t>('A' + next(26)));
                    break;
                default:
                    con::window(1, 1, 80, 50);
                    con::gotoxy(1 + next(80), 1 + next(50));
                    con::cputs(next(2) ? "x" : "  ");
                    break;
            }
        }
        auto rows = std::make_unique<con::ConsoleState>(con::console);
        for (auto& span : rows->written_cols) span = {0, con::COLS - 1};
        by_cols.out.clear();
        by_rows.out.clear();
        term::render(con::console, caps, *motions, *by_cols.shadow, by_cols.state, by_cols.out);
        term::render(*rows, caps, *motions, *by_rows.shadow, by_rows.state, by_rows.out);
        con::console.written_rows = 0;
        ASSERT_EQ(by_cols.out, by_rows.out);
        for (int r = 0; r < con::MAX_ROWS; ++r)
            for (int c = 0; c < con::COLS; ++c) {
                const con::Cell &want = con::console.cells[r][c],
                                &got = by_cols.shadow->cells[r][c];
                ASSERT_TRUE(got.ch == want.ch && got.bg == want.bg &&
                            (got.fg == want.fg || want.ch == ' '))
                    << r << "," << c;
            }
    }
    con::reset();
}

}  // namespace
