// Keyboard handling: the frequency and comment editors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys_fixture.h"

namespace {

using namespace keys_test;

// Types keys into an open frequency or comment field and compares the record, the cursor column
// and the screen cells with a table of cases. A pass calls fresh() for a new table and screen,
// overwrites one record, opens its field with open() and hands the keys to type(), which passes
// them to process_char. The first two tests leave the field open and look at the edit itself. The
// last two finish with Enter and look at the stored text, the sort order and the list drawn
// afterwards.
struct EditCase {
    const char* name;
    const char* before;
    // A screen column, not an offset in the text. The frequency field covers columns 10 to 19 and
    // the comment field 31 to 77, so column 13 of "146.5200" is the point, and Backspace there
    // removes the 6 and leaves the cursor on 12.
    int column;
    Keys keys;
    // Written without trailing blanks; the checks pad it to the field's width, because the record
    // holds the blanks too.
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
        // Written after fresh() has drawn the list, so the screen still shows the fixture's
        // frequency for this channel. The new text can reach the screen only if a key draws the
        // field.
        std::snprintf(recs[3].frequency, sizeof recs[3].frequency, "%-10s", c.before);
        open(true, 3, 0, c.column);
        // Marks the field's first cell, on row 26 + 2 * 3 = 32. No expected text starts with '#',
        // so the mark is gone after a redraw and still there if the key was ignored.
        con::pokech(10, 32, '#');
        // The top position stays 0 even for Down and PgDn, which scroll nothing while a field is
        // open.
        EXPECT_EQ(type(c.keys, 0), 0);
        EXPECT_EQ(std::string(recs[3].frequency), pad(c.after, 10));
        EXPECT_EQ(screen.cursor_x, c.end_column);
        EXPECT_EQ(screen.edit_freq, 1);
        EXPECT_EQ(screen.oldstart, 0) << "the list was redrawn";
        if (c.redrawn) {
            // Black on light grey, the cursor cell white on black.
            EXPECT_EQ(row_text(32, 10, 19), pad(c.after, 10));
            for (int col = 10; col <= 19; ++col) {
                // Exactly one cell may have the cursor's colours. With end_column 13, cell 13 is
                // 15 on 0 and the other nine are 0 on 7, so a cursor left behind at an old column
                // fails here.
                const con::Cell& cell = con::cell(col, 32);
                bool cur = col == c.end_column;
                EXPECT_EQ(cell.fg, cur ? 15 : 0) << col;
                EXPECT_EQ(cell.bg, cur ? 0 : 7) << col;
            }
        } else {
            EXPECT_EQ(con::cell(10, 32).ch, '#');
        }
        // open() had set this to 1 already, so the check shows that editing keys neither clear it
        // nor count it up.
        EXPECT_EQ(table.changes_made, 1);
    }
}

TEST_F(KeysTest, CommentEditor) {
    // Fills the field exactly: 46 digits and a Z make 47 characters. The Z in the last column
    // shows whether the end was lost or kept.
    const std::string full = "0123456789012345678901234567890123456789012345Z";
    // The first 46 characters with '-' put in front are 47 again, so the Z is the one that drops
    // off. Both strings must outlive the cases and stay unmodified, since the cases hold their
    // c_str() pointers.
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
            // Compares a cell the cursor is not on: column 31, or 32 when the cursor itself stands
            // on 31.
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
        // Typed from the first column, before the Enter that is added below. Ten Deletes there
        // empty the whole field, since each pulls the rest one place left.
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
        // Record and screen are checked separately: normalising only the record would leave the
        // old text, such as "  146.52", on the list.
        EXPECT_EQ(row_text(32, 10, 19), pad(c.stored, 10));
        EXPECT_EQ(con::cell(10, 32).fg, 15);
        EXPECT_EQ(con::cell(10, 32).bg, 0);
        // The fixture's frequencies fall from 500.5 to 481.5, so a sort by frequency would turn
        // the list round. Finding 1 to 20 in file order shows that Enter sorted nothing here.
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
        // True only if the edited field has a part in the active order. A frequency edit counts in
        // comment order too, where it decides between equal comments, but a comment edit does not
        // count in frequency order.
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
        // One of the three flags is set, and Enter has to pick its sort from them. Number order
        // needs no sort call below, because fresh() has already restored the file order.
        screen.sort_number = c.sort == 0;
        screen.sort_freq = c.sort == 1;
        screen.sort_comment = c.sort == 2;
        // Equal comments, so that the comment order falls back on the frequency.
        for (auto& r : recs) std::snprintf(r.comment, sizeof r.comment, "%-47s", "Same");
        if (c.sort == 1) sort_by_freq();
        if (c.sort == 2) sort_by_comment();
        // A top position other than 0 shows whether the view is kept. Index 6 is then the second
        // row, at 26 + 2 * (6 - 5) = 28.
        const int16_t loc = 5;
        fill_scanner(loc, N);
        // Held as a pointer to the record, because its place in table.sorted is what the edit
        // should change. In frequency order it is the channel with 487.5.
        channel_struct* edited = table.sorted[6];
        // Sorted first in both orders once the edit lands: the lowest
        // frequency, and a comment before every other.
        open(c.freq_field, 6, loc, c.freq_field ? 10 : 31);
        // The frequency becomes "1" after ten Deletes have emptied the field. The comment becomes
        // "!Same", and '!' sorts before 'S'.
        Keys keys = c.freq_field ? times(DEL, 10) + Keys{'1'} : Keys{'!'};
        // Copied after the first sort and before typing, so a difference from ptrs can come only
        // from Enter. table.sorted points into ptrs, so a sort shows there directly.
        std::vector<channel_struct*> before(ptrs);
        // The view stays at 5 although a resorted channel moves to index 0, out of sight above it.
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
        // Twelve rows are visible, at 26 to 48 in steps of two, showing indexes 5 to 16. Reading
        // the numbers through table.sorted ties the screen to the order after Enter.
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(row_text(26 + 2 * k, 2, 6), pad(table.sorted[loc + k]->number, 5)) << k;
    }
}

}  // namespace
