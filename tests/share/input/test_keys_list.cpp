// Keyboard handling: the list keys, the save key and negate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys_fixture.h"

namespace {

using namespace keys_test;

// One key sequence on a list of n channels. Positions count from 0 and name the channel in the top
// row; redrawn tells whether the list must be drawn again, which can happen without the position
// changing.
struct ScrollCase {
    const char* name;
    int n;
    int loc;
    Keys keys;
    int new_loc;
    bool redrawn;
};

TEST_F(KeysTest, ListKeysScroll) {
    // The list shows 12 channels, so the last top position is n - 12: 8 for 20 channels, 28 for 40
    // and 3 for 15. A page is 12 as well: from 20 a page up gives 8, while a page down would give
    // 32 and stops at 28. At either end the line keys draw nothing, but the page keys draw again.
    const ScrollCase cases[] = {
        {"+ one line down", 20, 0, {'+'}, 1, true},
        {"+ at the bottom does nothing", 20, 8, {'+'}, 8, false},
        {"- one line up", 20, 5, {'-'}, 4, true},
        {"- at the top does nothing", 20, 0, {'-'}, 0, false},
        {"Down as +", 20, 7, DOWN, 8, true},
        {"Down at the bottom", 20, 8, DOWN, 8, false},
        {"Up as -", 20, 1, UP, 0, true},
        {"Up at the top", 20, 0, UP, 0, false},
        {"9 a page up", 40, 20, {'9'}, 8, true},
        {"9 stops at the top", 20, 5, {'9'}, 0, true},
        {"9 at the top still redraws", 20, 0, {'9'}, 0, true},
        {"PgUp as 9", 40, 12, PGUP, 0, true},
        {"PgUp at the top", 20, 0, PGUP, 0, true},
        {"3 a page down", 40, 0, {'3'}, 12, true},
        {"3 stops at the bottom", 20, 0, {'3'}, 8, true},
        {"3 at the bottom still redraws", 20, 8, {'3'}, 8, true},
        {"PgDn as 3", 40, 20, PGDN, 28, true},
        {"PgDn at the bottom", 40, 28, PGDN, 28, true},
        {"Ctrl+PgUp to the top", 40, 17, CTRL_PGUP, 0, true},
        {"Ctrl+PgUp at the top", 40, 0, CTRL_PGUP, 0, true},
        {"Ctrl+PgDn to the bottom", 40, 3, CTRL_PGDN, 28, true},
        {"Ctrl+PgDn at the bottom", 15, 3, CTRL_PGDN, 3, true},
        {"other keys do nothing", 20, 4, Keys{'x', ESC, ENTER, BS} + INS + LEFT + DEL, 4, false},
        {"a second byte of 27 is just a key", 20, 4, {0, 27}, 4, false},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        recs.resize(c.n);
        ptrs.resize(c.n);
        // Only channels beyond the fixture's own N need filling. The remainder keeps the number to
        // four digits, which with the terminator fill the five bytes.
        for (int i = N; i < c.n; ++i) std::snprintf(recs[i].number, 5, "%d", (i + 1) % 10000);
        for (int i = 0; i < c.n; ++i) {
            if (i >= N) {
                std::snprintf(recs[i].frequency, 15, "%-10s", "000.000");
                std::snprintf(recs[i].comment, 51, "%-47s", "");
            }
        }
        // Resizing may have moved both vectors, so the table must be pointed at them again before
        // the order is restored and the list drawn.
        table.data = recs.data();
        table.sorted = ptrs.data();
        table.num_channels = static_cast<int16_t>(c.n);
        restore_file_order();
        fill_scanner(static_cast<int16_t>(c.loc), table.num_channels);
        // A marker in the top row's first cell: drawing the list overwrites it, so it survives
        // only if nothing was drawn.
        con::pokech(2, 26, '#');
        const int thumb_before = screen.scursor_y;
        EXPECT_EQ(type(c.keys, static_cast<int16_t>(c.loc)), c.new_loc);
        if (c.redrawn) {
            EXPECT_EQ(row_text(26, 2, 6), pad(std::to_string(c.new_loc + 1), 5));
            // Channels stand on every second row, so row 48 is the twelfth, 26 + 2 * 11. At top
            // position 28 the two rows show 29 and 40.
            EXPECT_EQ(row_text(48, 2, 6), pad(std::to_string(c.new_loc + 12), 5));
            EXPECT_EQ(screen.oldstart, c.new_loc);
            EXPECT_EQ(con::cell(79, 25 + screen.scursor_y).ch, 0xFE);
            // If the thumb stayed where it was, its old cell rightly still holds it and not the
            // track.
            if (screen.scursor_y != thumb_before) {
                EXPECT_EQ(con::cell(79, 25 + thumb_before).ch, 0xB1) << "old thumb erased";
            }
        } else {
            EXPECT_EQ(con::cell(2, 26).ch, '#');
        }
        EXPECT_EQ(table.changes_made, 0);
    }
}

TEST_F(KeysTest, F2SavesTheFileAndClearsTheChangeFlag) {
    table.changes_made = 1;
    // Replaces six bytes without a terminator, so the rest of the padded comment stays as it was.
    std::memcpy(recs[2].comment, "Edited", 6);
    EXPECT_EQ(type(F2, 4), 4);
    EXPECT_EQ(table.changes_made, 0);
    const std::string written = slurp(table.filename);
    EXPECT_EQ(written, format_scanner());
    // The count line takes 4 bytes and a record 70: number 6, frequency 11, flags with their
    // blanks 4, comment 47 and the line end 2.
    EXPECT_EQ(written.substr(0, 4 + 70),
              "20\r\n1     500.5      N N Comment A" + std::string(38, ' ') + "\r\n");
    EXPECT_EQ(con::console.bells, 0u);
}

TEST_F(KeysTest, F2WithAFieldOpenDoesNothing) {
    for (bool freq : {true, false}) {
        fresh();
        // Column 12 lies inside the frequency field and 33 inside the comment.
        open(freq, 2, 0, freq ? 12 : 33);
        std::vector<channel_struct> before(recs);
        EXPECT_EQ(type(F2, 0), 0);
        EXPECT_FALSE(fs::exists(table.filename));
        EXPECT_EQ(table.changes_made, 1);
        // Compares whole records byte by byte, so a key that slipped into the open field would be
        // noticed.
        EXPECT_EQ(0, std::memcmp(recs.data(), before.data(), recs.size() * sizeof recs[0]));
    }
}

// The bar closes each row, so text that moved to another row cannot compare equal.
std::string panel_rows() {
    std::string s;
    for (int row = 8; row <= 10; ++row) s += row_text(row, 41, 79) + "|";
    return s;
}

TEST_F(KeysTest, FailedF2KeepsTheFlagAndSaysSoUntilASaveWorks) {
    auto clock_before = read_clock;
    // A fixed time makes the text of the saved note predictable: 7, 8, 9 is shown as 07:08:09.
    read_clock = [] { return ClockReading{7, 8, 9, 2026, 12, 22}; };
    // The panel's empty rows, as the screen frame leaves them.
    con::window(41, 8, 79, 10);
    con::textbackground(1);
    con::clrscr();
    const std::string empty = panel_rows();

    // A directory that does not exist fails for every user, root too.
    const std::string good = table.filename;
    table.filename = (dir / "missing" / "chan.scn").string();
    table.changes_made = 1;
    EXPECT_EQ(type(F2, 0), 0);
    EXPECT_EQ(table.changes_made, 1);
    EXPECT_EQ(con::console.bells, 1u);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // Heading and reason together need 41 characters and the row has 38, from column 42 to 79, so
    // they are split over two rows. The next reason makes 34 and fits on one.
    EXPECT_EQ(row_text(8, 42, 56), "Could not save:");
    EXPECT_EQ(row_text(9, 42, 66), "No such file or directory");
    EXPECT_EQ(con::cell(42, 9).bg, 1);

    // A short reason fits on one row; a failing write is reported the same way.
    auto saved_ops = save_ops;
    // Makes the write itself fail, at a later point than the missing directory did. The file that
    // was there must come through whole.
    save_ops.write = [](int, const void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    table.filename = good;
    spit(good, "old contents");
    EXPECT_EQ(type(F2, 0), 0);
    save_ops = saved_ops;
    EXPECT_EQ(row_text(9, 42, 79), pad("Could not save: Input/output error", 38));
    // The heading of the earlier two-row message must be gone, or it would stand above the new
    // one.
    EXPECT_EQ(row_text(8, 41, 79), std::string(39, ' '));
    EXPECT_EQ(slurp(good), "old contents");
    EXPECT_EQ(table.changes_made, 1);
    EXPECT_EQ(con::console.bells, 2u);

    // The next save that works takes the message away; the word that it
    // saved stands there until it goes too.
    EXPECT_EQ(type(F2, 0), 0);
    EXPECT_EQ(table.changes_made, 0);
    EXPECT_EQ(slurp(good), format_scanner());
    EXPECT_EQ(row_text(9, 42, 56), "Saved 07:08:09 ");
    EXPECT_EQ(row_text(8, 41, 79), std::string(39, ' '));
    saved_note::clear();
    EXPECT_EQ(panel_rows(), empty);
    EXPECT_EQ(con::console.bells, 2u);
    // Put back by hand because it is a global. The checks above are EXPECTs, which do not leave
    // the test early, so this line is reached.
    read_clock = clock_before;
}

TEST(Negate, FlipsZeroAndOne) {
    EXPECT_EQ(negate(0), 1);
    EXPECT_EQ(negate(1), 0);
}

TEST_F(KeysTest, NegateOfAnythingElseEndsTheProgram) {
    install_fatal_steps();
    const fs::path out = dir / "stdout";
    for (int16_t bad : {2, -1}) {
        SCOPED_TRACE(bad);
        for (int changes : {0, 1}) {
            table.changes_made = static_cast<int16_t>(changes);
            auto run = [&] {
                // Runs in the child process of the exit test, so the test's own stdout is not
                // redirected. Code 99 tells a failed reopening from the expected exit with 0.
                if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(99);
                negate(bad);
            };
            EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                        changes ? "Unsaved changes were kept in" : "");
            // The child has ended by now, and its normal exit flushed stdout into the file.
            EXPECT_EQ(slurp(out), "Negate:Boolean was neither true nor false");
        }
        // The scanner file itself is never written by the fatal exit.
        EXPECT_FALSE(fs::exists(table.filename));
    }
}

}  // namespace
