/*
 * Checks that display_fft moves 32 spectrum bars from old to new levels by writing just the screen
 * cells that differ. The comparison tests paint the old bars straight into the console's cell
 * array, take a snapshot, patch it with the expected writes and compare the whole array after the
 * call, so a missing, wrong or surplus write fails. The tests share one global console, which is
 * why the fixture resets it around each of them. Levels run from 0 to 30 half cells over 15 window
 * rows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/terminal/console.h"
#include "share/screen/bars.h"

namespace {

constexpr uint8_t FULL = 0xDB, HALF = 0xDC, BLANK = ' ';

// Band colours: 0 and 16 red, then blue to white twice.
constexpr uint8_t COLOUR[32] = {4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// What window row y (1 top .. 15 bottom) of a bar of `level` half cells shows.
uint8_t glyph(int level, int y) {
    // Level 5 gives full = 2: rows 14 and 15 are FULL, row 13 is HALF because the level is odd,
    // and rows 1 to 12 are BLANK.
    const int full = level / 2;
    if (y > 15 - full) return FULL;
    if (y == 15 - full && level % 2) return HALF;
    return BLANK;
}

class SpectrumBars : public testing::Test {
  protected:
    // The loops below also call this by hand, so that each case starts from the bare pattern and
    // not from the bars of the case before.
    void SetUp() override {
        con::reset();
        con::textmode(con::C4350);
        // A pattern no bar write produces, so that any write shows.
        for (int r = 1; r <= 50; ++r)
            for (int c = 1; c <= 80; ++c) con::console.cells[r - 1][c - 1] = {'.', 2, 3};
    }
    void TearDown() override { con::reset(); }

    // Puts bars of the given levels on screen, in a marker colour.
    static void show(const int16_t* levels) {
        // The array counts from zero: window row y is screen row y + 1, index y, and band b is
        // screen column b + 7, index b + 6. Background 5 differs from the 0 the bars are drawn on,
        // so even redrawing an unchanged glyph shows up.
        for (int b = 0; b < 32; ++b)
            for (int y = 1; y <= 15; ++y)
                con::console.cells[y][b + 6] = {glyph(levels[b], y), 9, 5};
    }
    static std::vector<con::Cell> snapshot() {
        const con::Cell* first = &con::console.cells[0][0];
        return {first, first + con::MAX_ROWS * con::COLS};
    }
    // Takes screen coordinates from 1, column first: column 7, row 16 is index 15 * COLS + 6.
    static con::Cell& at(std::vector<con::Cell>& cells, int col, int row) {
        return cells[(row - 1) * con::COLS + (col - 1)];
    }
};

TEST_F(SpectrumBars, GrowAndShrinkInHalfCells) {
    struct Write {
        int row;  // window row
        uint8_t ch;
    };
    struct Case {
        int16_t old_level, new_level;
        std::vector<Write> writes;
    };
    std::vector<Write> fill_up, clear_down;
    for (int y = 15; y >= 1; --y) fill_up.push_back({y, FULL});
    for (int y = 1; y <= 15; ++y) clear_down.push_back({y, BLANK});
    // In 5 -> 2 the old bar has rows 14 and 15 full and row 13 half, the new one just row 15 full,
    // so 13 and 14 go blank and 15 must stay untouched. 7 -> 7 allows no write at all.
    const Case cases[] = {
        {0, 1, {{15, HALF}}},
        {0, 30, fill_up},
        {30, 0, clear_down},
        {3, 6, {{14, FULL}, {13, FULL}}},
        {5, 2, {{13, BLANK}, {14, BLANK}}},
        {4, 1, {{14, BLANK}, {15, HALF}}},
        {1, 0, {{15, BLANK}}},
        {29, 30, {{1, FULL}}},
        {30, 29, {{1, HALF}}},
        {7, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.old_level << " -> " << c.new_level);
        SetUp();
        int16_t old_levels[32], new_levels[32];
        for (int b = 0; b < 32; ++b) {
            old_levels[b] = c.old_level;
            new_levels[b] = c.new_level;
        }
        show(old_levels);
        std::vector<con::Cell> want = snapshot();
        for (int b = 0; b < 32; ++b)
            for (const Write& w : c.writes) at(want, b + 7, w.row + 1) = {w.ch, COLOUR[b], 0};
        display_fft(new_levels, old_levels);
        EXPECT_TRUE(snapshot() == want);
    }
}

TEST_F(SpectrumBars, EveryPairWritesExactlyTheCellsThatDiffer) {
    int16_t old_levels[32], new_levels[32];
    for (int o = 0; o <= 30; ++o) {
        for (int n = 0; n <= 30; ++n) {
            SetUp();
            // Each band its own pair, so that bands cannot disturb each other.
            for (int b = 0; b < 32; ++b) {
                // The modulo keeps levels within 0 to 30, and the unequal strides vary the step
                // from band to band: with o and n both 30, band 1 goes from 0 to 2.
                old_levels[b] = static_cast<int16_t>((o + b) % 31);
                new_levels[b] = static_cast<int16_t>((n + 3 * b) % 31);
            }
            show(old_levels);
            std::vector<con::Cell> want = snapshot();
            for (int b = 0; b < 32; ++b)
                for (int y = 1; y <= 15; ++y)
                    if (glyph(old_levels[b], y) != glyph(new_levels[b], y))
                        at(want, b + 7, y + 1) = {glyph(new_levels[b], y), COLOUR[b], 0};
            display_fft(new_levels, old_levels);
            ASSERT_TRUE(snapshot() == want) << "o " << o << " n " << n;
        }
    }
}

TEST_F(SpectrumBars, LeavesThePanelWindowAndTheLastBandsColour) {
    const int16_t zeros[32] = {};
    int16_t full[32];
    for (auto& l : full) l = 30;
    // Rising from 0 to 30 writes all 15 rows of a bar, so its colour can be checked at both ends,
    // screen rows 16 and 2.
    display_fft(full, zeros);
    EXPECT_EQ(con::console.win_left, 2);
    EXPECT_EQ(con::console.win_top, 2);
    EXPECT_EQ(con::console.win_right, 39);
    EXPECT_EQ(con::console.win_bottom, 16);
    EXPECT_EQ(con::console.fg, 15);
    EXPECT_EQ(con::console.bg, 0);
    // Bands 0 and 16 red, 17 blue, 31 white, in screen columns 7 to 38.
    const struct {
        int band;
        uint8_t colour;
    } bands[] = {{0, 4}, {16, 4}, {17, 1}, {31, 15}};
    for (const auto& b : bands) {
        EXPECT_EQ(con::cell(b.band + 7, 16).fg, b.colour) << b.band;
        EXPECT_EQ(con::cell(b.band + 7, 2).fg, b.colour) << b.band;
    }
    // The columns on either side of the 32 bars must still hold the SetUp pattern.
    EXPECT_EQ(con::cell(6, 16).ch, '.');
    EXPECT_EQ(con::cell(39, 16).ch, '.');
}

}  // namespace
