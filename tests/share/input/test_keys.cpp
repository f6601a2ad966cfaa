// Keyboard handling: the frequency and comment editors, the list keys, the
// save key and negate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "share/app/fatal_steps.h"
#include "share/input/keys.h"
#include "share/input/undo.h"
#include "share/screen/help.h"
#include "share/screen/list_view.h"
#include "share/screen/notes.h"
#include "share/screen/quit_prompt.h"
#include "share/screen/saved_note.h"
#include "share/screen/screen.h"
#include "share/table/scanner_file.h"
#include "share/table/sort.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Key bytes as the keyboard delivers them; extended keys as 0 and a scan code.
using Keys = std::vector<uint8_t>;
const Keys LEFT = {0, 0x4B}, RIGHT = {0, 0x4D}, DEL = {0, 0x53}, UP = {0, 0x48}, DOWN = {0, 0x50},
           PGUP = {0, 0x49}, PGDN = {0, 0x51}, CTRL_PGUP = {0, 0x84}, CTRL_PGDN = {0, 0x76},
           F1 = {0, 0x3B}, F2 = {0, 0x3C}, INS = {0, 0x52};
constexpr uint8_t BS = 8, ENTER = 13, ESC = 27, LF = 10;

Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Keys times(const Keys& k, int n) {
    Keys out;
    for (int i = 0; i < n; ++i) out = out + k;
    return out;
}

// Feeds keys the way the main loop does: the first byte to process_char,
// the second byte of an extended key waiting in the keyboard queue.
int16_t type(const Keys& keys, int16_t loc) {
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint8_t first = keys[i];
        if (first == 0) con::push_key(keys[++i]);
        loc = process_char(first, loc, table.num_channels);
        EXPECT_TRUE(con::console.keys.empty()) << "second byte left unread";
    }
    return loc;
}

std::string pad(std::string s, size_t w) {
    s.resize(w, ' ');
    return s;
}

std::string row_text(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(con::cell(c, row).ch);
    return s;
}

class KeysTest : public ::testing::Test {
  protected:
    static constexpr int N = 20;
    std::vector<channel_struct> recs;
    std::vector<channel_struct*> ptrs;
    std::optional<TempDir> tmp;
    fs::path dir;

    void SetUp() override {
        con::reset();
        con::textmode(con::C4350);
        screen = ScreenState{};
        notes::reset();
        help::state = help::HelpState{};
        undo::reset();
        quit_prompt::reset();
        saved_note::state = saved_note::SavedNoteState{};
        recs.assign(N, channel_struct{});
        for (int i = 0; i < N; ++i) {
            std::snprintf(recs[i].number, sizeof recs[i].number, "%d", i + 1);
            // Descending frequencies, so that the frequency order reverses the file.
            char f[11];
            std::snprintf(f, sizeof f, "%d.5", 500 - i);
            std::snprintf(recs[i].frequency, sizeof recs[i].frequency, "%-10s", f);
            std::snprintf(
                recs[i].comment, sizeof recs[i].comment, "%-47s",
                ("Comment " + std::string(1, static_cast<char>('A' + (i * 7) % N))).c_str());
        }
        ptrs.resize(N);
        table.data = recs.data();
        table.sorted = ptrs.data();
        table.num_channels = N;
        table.changes_made = 0;
        restore_file_order();
        tmp.emplace("tg_keys");
        dir = tmp->path();
        table.filename = (dir / "chan.scn").string();
        fill_scanner(0, N);
    }
    void TearDown() override {
        tmp.reset();
        table.data = nullptr;
        table.sorted = nullptr;
        table.num_channels = 0;
        table.changes_made = 0;
        table.filename.clear();
    }

    // A fresh table and screen for each case of a table-driven test.
    void fresh() {
        TearDown();
        SetUp();
    }

    // Opens a field as a click on it does.
    void open(bool freq, int index, int loc, int column) {
        (freq ? screen.edit_freq : screen.edit_comment) = 1;
        screen.edit_index = static_cast<int16_t>(index);
        screen.cursor_y = static_cast<int16_t>(26 + 2 * (index - loc));
        screen.cursor_x = static_cast<int16_t>(column);
        table.changes_made = 1;
    }

    std::vector<std::string> order() const {
        std::vector<std::string> v;
        for (int i = 0; i < N; ++i) v.push_back(table.sorted[i]->number);
        return v;
    }
};

struct EditCase {
    const char* name;
    const char* before;
    int column;
    Keys keys;
    const char* after;
    int end_column;
    bool redrawn;  // the field was drawn again by the last key
};

TEST_F(KeysTest, FrequencyEditor) {
    const EditCase cases[] = {
        {"digit inserted at the first column", "146.5200", 10, {'1'}, "1146.5200", 11, true},
        {"insertion drops the last character", "146.520012", 12, {'9'}, "1496.52001", 13, true},
        {"at the last column a key replaces", "146.5200", 19, {'7'}, "146.5200 7", 19, true},
        {"point and blank inserted", "146", 13, {'.', ' ', '5'}, "146. 5", 16, true},
        {"9 and 3 are digits here", "", 10, {'9', '3'}, "93", 12, true},
        {"delete at the last column", "146.520012", 19, DEL, "146.52001", 19, true},
        {"delete at the first column", "146.5200", 10, DEL, "46.5200", 10, true},
        {"backspace at the first column does nothing", "146.5200", 10, {BS}, "146.5200", 10, false},
        {"backspace deletes left of the cursor", "146.5200", 13, {BS}, "14.5200", 12, true},
        {"left and right stay in the field", "146.5200", 10, LEFT + LEFT + RIGHT, "146.5200", 11,
         true},
        {"right stops at the last column", "146.5200", 18, RIGHT + RIGHT, "146.5200", 19, true},
        {"a letter is ignored", "146.5200", 12, {'a'}, "146.5200", 12, false},
        {"a minus sign is ignored", "146.5200", 12, {'-'}, "146.5200", 12, false},
        {"another extended key only redraws", "146.5200", 12, F1, "146.5200", 12, true},
        {"scroll keys only redraw", "146.5200", 12, DOWN + PGDN, "146.5200", 12, true},
        {"F2 only redraws", "146.5200", 12, F2, "146.5200", 12, true},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        std::snprintf(recs[3].frequency, sizeof recs[3].frequency, "%-10s", c.before);
        open(true, 3, 0, c.column);
        con::pokech(10, 32, '#');
        EXPECT_EQ(type(c.keys, 0), 0);
        EXPECT_EQ(std::string(recs[3].frequency), pad(c.after, 10));
        EXPECT_EQ(screen.cursor_x, c.end_column);
        EXPECT_EQ(screen.edit_freq, 1);
        EXPECT_EQ(screen.oldstart, 0) << "the list was redrawn";
        if (c.redrawn) {
            // Black on light grey, the cursor cell white on black.
            EXPECT_EQ(row_text(32, 10, 19), pad(c.after, 10));
            for (int col = 10; col <= 19; ++col) {
                const con::Cell& cell = con::cell(col, 32);
                bool cur = col == c.end_column;
                EXPECT_EQ(cell.fg, cur ? 15 : 0) << col;
                EXPECT_EQ(cell.bg, cur ? 0 : 7) << col;
            }
        } else {
            EXPECT_EQ(con::cell(10, 32).ch, '#');
        }
        EXPECT_EQ(table.changes_made, 1);
    }
}

TEST_F(KeysTest, CommentEditor) {
    const std::string full = "0123456789012345678901234567890123456789012345Z";
    std::string dropped = full.substr(0, 46);
    dropped.insert(0, 1, '-');
    const EditCase cases[] = {
        {"character inserted", "Repeater", 31, {'X'}, "XRepeater", 32, true},
        {"at the last column a key replaces",
         "Repeater",
         77,
         {'z'},
         "Repeater                                      z",
         77,
         true},
        {"insertion drops the last character", full.c_str(), 31, {'-'}, dropped.c_str(), 32, true},
        {"letters, digits, signs, tab and high bytes are taken",
         "",
         31,
         {'a', '9', '+', '\t', 0xE9},
         "a9+\t\xE9",
         36,
         true},
        {"a line feed is ignored", "Repeater", 33, {LF}, "Repeater", 33, false},
        {"backspace at the first column does nothing", "Repeater", 31, {BS}, "Repeater", 31, false},
        {"backspace deletes left of the cursor", "Repeater", 33, {BS, BS}, "peater", 31, true},
        {"delete at the last column", full.c_str(), 77, DEL,
         "0123456789012345678901234567890123456789012345", 77, true},
        {"delete pulls the rest left", "Repeater", 31, DEL + DEL, "peater", 31, true},
        {"left stops at the first column", "Repeater", 32, LEFT + LEFT, "Repeater", 31, true},
        {"right stops at the last column", "Repeater", 76, RIGHT + RIGHT + RIGHT, "Repeater", 77,
         true},
        {"another extended key only redraws", "Repeater", 40, F1 + UP, "Repeater", 40, true},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        std::snprintf(recs[3].comment, sizeof recs[3].comment, "%-47s", c.before);
        open(false, 3, 0, c.column);
        con::pokech(31, 32, '#');
        EXPECT_EQ(type(c.keys, 0), 0);
        EXPECT_EQ(std::string(recs[3].comment), pad(c.after, 47));
        EXPECT_EQ(screen.cursor_x, c.end_column);
        EXPECT_EQ(screen.edit_comment, 1);
        if (c.redrawn) {
            EXPECT_EQ(row_text(32, 31, 77), pad(c.after, 47));
            EXPECT_EQ(con::cell(c.end_column, 32).bg, 0);
            EXPECT_EQ(con::cell(c.end_column == 31 ? 32 : 31, 32).bg, 7);
        } else {
            EXPECT_EQ(con::cell(31, 32).ch, '#');
        }
    }
}

// Enter closes the frequency editor: the text is normalised, written back in
// the list colours, and the active order applied again with the view kept.
TEST_F(KeysTest, EnterClosesTheFrequencyEditor) {
    struct Case {
        const char* name;
        const char* before;
        Keys keys;
        const char* stored;
    } cases[] = {
        {"unchanged", "146.52", {}, "146.52"},
        {"every character deleted", "146.5200", times(DEL, 10), "000.000"},
        {"ten blanks", "", {}, "000.000"},
        {"leading blanks move to the end", "  146.52", {}, "146.52"},
        {"a blank typed at the front", "146.52", {' '}, "146.52"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        std::snprintf(recs[3].frequency, sizeof recs[3].frequency, "%-10s", c.before);
        open(true, 3, 0, 10);
        EXPECT_EQ(type(c.keys + Keys{ENTER}, 0), 0);
        EXPECT_EQ(screen.edit_freq, 0);
        EXPECT_EQ(std::string(recs[3].frequency), pad(c.stored, 10));
        EXPECT_EQ(row_text(32, 10, 19), pad(c.stored, 10));
        EXPECT_EQ(con::cell(10, 32).fg, 15);
        EXPECT_EQ(con::cell(10, 32).bg, 0);
        EXPECT_EQ(order(), [] {
            std::vector<std::string> v;
            for (int i = 1; i <= N; ++i) v.push_back(std::to_string(i));
            return v;
        }()) << "channel-number order is never sorted";
    }
}

TEST_F(KeysTest, EnterResortsInTheActiveOrderAndKeepsTheView) {
    struct Case {
        const char* name;
        bool freq_field;
        int sort;  // 0 number, 1 frequency, 2 comment
        bool resorted;
    } cases[] = {
        {"frequency edit in frequency order", true, 1, true},
        {"frequency edit in comment order", true, 2, true},
        {"frequency edit in number order", true, 0, false},
        {"comment edit in comment order", false, 2, true},
        {"comment edit in frequency order", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        screen.sort_number = c.sort == 0;
        screen.sort_freq = c.sort == 1;
        screen.sort_comment = c.sort == 2;
        // Equal comments, so that the comment order falls back on the frequency.
        for (auto& r : recs) std::snprintf(r.comment, sizeof r.comment, "%-47s", "Same");
        if (c.sort == 1) sort_by_freq();
        if (c.sort == 2) sort_by_comment();
        const int16_t loc = 5;
        fill_scanner(loc, N);
        channel_struct* edited = table.sorted[6];
        // Sorted first in both orders once the edit lands: the lowest
        // frequency, and a comment before every other.
        open(c.freq_field, 6, loc, c.freq_field ? 10 : 31);
        Keys keys = c.freq_field ? times(DEL, 10) + Keys{'1'} : Keys{'!'};
        std::vector<channel_struct*> before(ptrs);
        EXPECT_EQ(type(keys + Keys{ENTER}, loc), loc);
        EXPECT_EQ(screen.edit_freq + screen.edit_comment, 0);
        if (c.resorted) {
            EXPECT_EQ(table.sorted[0], edited);
            EXPECT_NE(ptrs, before);
        } else {
            EXPECT_EQ(ptrs, before);
        }
        // The list is drawn again from the same top position.
        EXPECT_EQ(screen.oldstart, loc);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(row_text(26 + 2 * k, 2, 6), pad(table.sorted[loc + k]->number, 5)) << k;
    }
}

struct ScrollCase {
    const char* name;
    int n;
    int loc;
    Keys keys;
    int new_loc;
    bool redrawn;
};

TEST_F(KeysTest, ListKeysScroll) {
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
        for (int i = N; i < c.n; ++i) std::snprintf(recs[i].number, 5, "%d", (i + 1) % 10000);
        for (int i = 0; i < c.n; ++i) {
            if (i >= N) {
                std::snprintf(recs[i].frequency, 15, "%-10s", "000.000");
                std::snprintf(recs[i].comment, 51, "%-47s", "");
            }
        }
        table.data = recs.data();
        table.sorted = ptrs.data();
        table.num_channels = static_cast<int16_t>(c.n);
        restore_file_order();
        fill_scanner(static_cast<int16_t>(c.loc), table.num_channels);
        con::pokech(2, 26, '#');
        const int thumb_before = screen.scursor_y;
        EXPECT_EQ(type(c.keys, static_cast<int16_t>(c.loc)), c.new_loc);
        if (c.redrawn) {
            EXPECT_EQ(row_text(26, 2, 6), pad(std::to_string(c.new_loc + 1), 5));
            EXPECT_EQ(row_text(48, 2, 6), pad(std::to_string(c.new_loc + 12), 5));
            EXPECT_EQ(screen.oldstart, c.new_loc);
            EXPECT_EQ(con::cell(79, 25 + screen.scursor_y).ch, 0xFE);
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
    std::memcpy(recs[2].comment, "Edited", 6);
    EXPECT_EQ(type(F2, 4), 4);
    EXPECT_EQ(table.changes_made, 0);
    const std::string written = slurp(table.filename);
    EXPECT_EQ(written, format_scanner());
    EXPECT_EQ(written.substr(0, 4 + 70),
              "20\r\n1     500.5      N N Comment A" + std::string(38, ' ') + "\r\n");
    EXPECT_EQ(con::console.bells, 0u);
}

TEST_F(KeysTest, F2WithAFieldOpenDoesNothing) {
    for (bool freq : {true, false}) {
        fresh();
        open(freq, 2, 0, freq ? 12 : 33);
        std::vector<channel_struct> before(recs);
        EXPECT_EQ(type(F2, 0), 0);
        EXPECT_FALSE(fs::exists(table.filename));
        EXPECT_EQ(table.changes_made, 1);
        EXPECT_EQ(0, std::memcmp(recs.data(), before.data(), recs.size() * sizeof recs[0]));
    }
}

std::string panel_rows() {
    std::string s;
    for (int row = 8; row <= 10; ++row) s += row_text(row, 41, 79) + "|";
    return s;
}

TEST_F(KeysTest, FailedF2KeepsTheFlagAndSaysSoUntilASaveWorks) {
    auto clock_before = read_clock;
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
    EXPECT_EQ(row_text(8, 42, 56), "Could not save:");
    EXPECT_EQ(row_text(9, 42, 66), "No such file or directory");
    EXPECT_EQ(con::cell(42, 9).bg, 1);

    // A short reason fits on one row; a failing write is reported the same way.
    auto saved_ops = save_ops;
    save_ops.write = [](int, const void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    table.filename = good;
    spit(good, "old contents");
    EXPECT_EQ(type(F2, 0), 0);
    save_ops = saved_ops;
    EXPECT_EQ(row_text(9, 42, 79), pad("Could not save: Input/output error", 38));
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
                if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(99);
                negate(bad);
            };
            EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                        changes ? "Unsaved changes were kept in" : "");
            EXPECT_EQ(slurp(out), "Negate:Boolean was neither true nor false");
        }
        // The scanner file itself is never written by the fatal exit.
        EXPECT_FALSE(fs::exists(table.filename));
    }
}

}  // namespace
