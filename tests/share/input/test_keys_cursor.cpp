// The field editors' checks and cancel: a frequency checked at Enter, a free
// channel's value replaced, ESC cancelling an edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursor_fixture.h"

namespace {

using namespace cursor_test;

// Checks what becomes of a field's text when typing starts, when Enter or ESC ends the edit, and
// when settle_open_field() closes it. A case calls SetUp() again, so edits do not carry over, then
// opens a field and types. Keys change the record directly while the field is open, so Enter only
// has to accept or refuse the text, whereas ESC has to put the old one back. The changed mark
// belongs to this too: opening a field sets it, and cancelling returns it to its earlier value.
TEST_F(CursorTest, AFreeChannelsFrequencyIsReplacedByWhatIsTyped) {
    struct Case {
        const char* name;
        // Column 17 is the first blank behind the seven characters of "000.000", which start at
        // 10. Typing there replaces the value as well, instead of adding to it.
        int column;
        Keys keys;
        const char* field;
    } cases[] = {
        {"typed at the first column", 10, text("146.52"), "146.52"},
        {"typed behind the value", 17, text("146.52"), "146.52"},
        {"a point first", 12, text(".5"), ".5"},
        {"a blank first is inserted", 10, text(" 1"), " 1000.000"},
        {"a move first keeps the value", 10, RIGHT + text("1"), "0100.000"},
        {"invalid text is taken as typed", 10, text("9..9.9abc"), "9..9.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::snprintf(recs[2].frequency, sizeof recs[2].frequency, "%-10s", "000.000");
        open(true, 2, c.column);
        type(c.keys);
        // The first key decides. A digit or a point clears "000.000", but a blank is inserted, so
        // " 1" gives " 1000.000", and Right keeps the value, so the 1 lands behind the first 0.
        // Letters are dropped, which turns "9..9.9abc" into "9..9.9".
        EXPECT_EQ(std::string(recs[2].frequency), pad(c.field, 10));
        // Even "9..9.9" leaves the field open without complaint, since the text is checked at
        // Enter and not while typing.
        EXPECT_EQ(screen.edit_freq, 1);
    }
}

TEST_F(CursorTest, EnterTakesOnlyAFrequency) {
    struct Case {
        const char* before;
        // Whether Enter closes the field. ".5" and "146" pass, while a lone point, a second point
        // or a blank between digits is refused.
        bool taken;
        const char* note;
    } cases[] = {
        {"146.52", true, ""},
        {"000.000", true, ""},
        {"146", true, ""},
        {".5", true, ""},
        {"9..9.9000.", false, "Not a frequency: 9..9.9000."},
        {"146 52", false, "Not a frequency: 146 52"},
        {".", false, "Not a frequency: ."},
        {"1.2.3", false, "Not a frequency: 1.2.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        SetUp();
        std::snprintf(recs[4].frequency, sizeof recs[4].frequency, "%-10s", c.before);
        open(true, 4, 10);
        type({ENTER});
        // A refused text keeps its field open, so it can be corrected on the spot.
        EXPECT_EQ(screen.edit_freq, c.taken ? 0 : 1);
        EXPECT_EQ(note(), c.note);
        EXPECT_EQ(std::string(recs[4].frequency), pad(c.before, 10)) << "stored as it was";
        if (!c.taken) {
            // Mended in the open field, it is taken and the note goes.
            type(DEL + DEL + DEL + DEL + DEL + DEL + DEL + DEL + DEL + DEL + text("1") +
                 Keys{ENTER});
            EXPECT_EQ(screen.edit_freq, 0);
            EXPECT_EQ(note(), "");
            EXPECT_EQ(std::string(recs[4].frequency), pad("1", 10));
        }
    }
}

TEST_F(CursorTest, EscInAnOpenFieldCancelsTheEdit) {
    struct Case {
        const char* name;
        bool freq;
        Keys keys;
        bool saved_before;  // changes_made was 0 when the field was opened
    } cases[] = {
        {"frequency", true, text("123") + DEL, true},
        {"comment", false, text("oops"), true},
        {"comment with a flag toggled before", false, text("x") + LEFT + DEL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (!c.saved_before) {
            // Makes a change before the field is opened, so that ESC has something to preserve
            // beyond the edit it cancels.
            recs[0].lockout = 1;
            undo::flag_toggled(recs.data(), undo::Field::lockout, 0);
        }
        // A copy of the whole record, taken before opening, because typing overwrites the record
        // itself.
        const channel_struct before = recs[3];
        open(c.freq, 3, c.freq ? 12 : 33);
        type(c.keys + Keys{ESC});
        EXPECT_EQ(screen.edit_freq + screen.edit_comment, 0);
        EXPECT_EQ(std::string(recs[3].frequency), before.frequency);
        EXPECT_EQ(std::string(recs[3].comment), before.comment);
        // ESC brings back the mark from before the opening: 0 for a table without changes, but 1
        // where the flag had been toggled. Clearing it in both cases would lose sight of that
        // toggle.
        EXPECT_EQ(table.changes_made, c.saved_before ? 0 : 1);
        EXPECT_FALSE(undo::state.editing);
        // The closed field shows the old text in the list's colours.
        EXPECT_EQ(con::cell(c.freq ? 10 : 31, 32).bg, con::BLACK);
        // Columns 12 and 33 are where typing began, the third character of either field (10 + 2
        // and 31 + 2), hence index 2. A screen not drawn again would still show the typed text
        // there.
        EXPECT_EQ(con::cell(c.freq ? 12 : 33, 32).ch,
                  static_cast<uint8_t>(c.freq ? before.frequency[2] : before.comment[2]));
    }
}

TEST_F(CursorTest, AFieldOpenAtTheEndIsKeptUnlessItIsNoFrequency) {
    Keys cleared;
    for (int i = 0; i < 10; ++i) cleared = cleared + DEL;
    const struct {
        bool freq;
        Keys keys;
        std::string after;
        // The mark expected afterwards. "9..9" is given back and counts as no change, so 0. An
        // ignored "x" leaves the valid 500.5, which is kept as Enter would keep it, and the 1 set
        // by opening stays.
        int changed;
    } cases[] = {
        {true, cleared + text("146.52"), "146.52    ", 1},
        {true, cleared + text("9..9"), "500.5     ", 0},
        {true, text("x"), "500.5     ", 1},  // an opened field marks the table changed
        {false, text("New "), pad("New Comment A", 47), 1},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        open(c.freq, 0, c.freq ? 10 : 31);
        type(c.keys);
        // Closes the field without a key: a comment or a valid frequency is kept, and a text that
        // is no frequency gives way to the old value.
        settle_open_field();
        // The two arrays differ in length, so the choice between them yields a char pointer, and
        // comparing it with a std::string compares the text, padding included.
        EXPECT_EQ(c.freq ? recs[0].frequency : recs[0].comment, c.after);
        EXPECT_EQ(table.changes_made, c.changed) << c.after;
        EXPECT_EQ(screen.edit_freq + screen.edit_comment, 0);
    }
}

}  // namespace
