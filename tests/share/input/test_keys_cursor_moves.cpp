// The keyboard cursor: Tab shows it, keys move it, toggle flags, open
// fields and the details, press the buttons; a click hides it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursor_fixture.h"

namespace {

using namespace cursor_test;

TEST_F(CursorTest, NothingShowsBeforeTab) {
    type(text("fsml ") + Keys{ENTER} + HOME + END);
    EXPECT_FALSE(list_cursor::state.shown);
    EXPECT_EQ(screen.FFT_on, 1);
    EXPECT_EQ(screen.sort_number, 1);
    EXPECT_EQ(screen.CD, 1);
    EXPECT_EQ(screen.loc, 0);
    EXPECT_FALSE(highlighted(26, 10, 10));
}

TEST_F(CursorTest, TabAndShiftTabVisitTheFields) {
    type({TAB});
    ASSERT_TRUE(list_cursor::state.shown);
    EXPECT_TRUE(highlighted(26, 10, 10)) << "first on the top row's frequency";
    struct Step {
        Keys keys;
        int col, width;
    } steps[] = {
        {{TAB}, 22, 1}, {{TAB}, 27, 1},  {{TAB}, 31, 47},
        {{TAB}, 2, 5},  {{TAB}, 10, 10}, {SHIFT_TAB, 2, 5},
    };
    int prev_col = 10, prev_width = 10;
    for (const Step& s : steps) {
        type(s.keys);
        EXPECT_TRUE(shows_cursor(26, s.col, s.width)) << s.col;
        EXPECT_FALSE(shows_cursor(26, prev_col, prev_width)) << "old place erased: " << prev_col;
        prev_col = s.col;
        prev_width = s.width;
    }
}

TEST_F(CursorTest, MovesScrollTheListAtItsEdges) {
    struct Case {
        const char* name;
        Keys keys;
        int index, loc;
    } cases[] = {
        {"down", DOWN + text("+"), 2, 0},
        {"down past the bottom row scrolls", text("+++++++++++++"), 13, 2},
        {"up past the top row scrolls", PGDN + UP, 11, 11},
        {"up at the top stays", UP + text("-"), 0, 0},
        {"page down", PGDN, 12, 12},
        {"page down twice stops at the end", PGDN + text("3") + text("3"), 29, 18},
        {"page up", PGDN + PGDN + PGUP + text("9"), 0, 0},
        {"end", END, 29, 18},
        {"home after end", END + HOME, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        type(Keys{TAB} + c.keys);
        EXPECT_EQ(list_cursor::state.index, c.index);
        EXPECT_EQ(screen.loc, c.loc);
        EXPECT_TRUE(highlighted(26 + 2 * (c.index - c.loc), 10, 10));
        EXPECT_EQ(screen.oldstart, c.loc) << "the list is drawn at the new top";
    }
}

TEST_F(CursorTest, SpaceOrEnterTogglesAFlag) {
    type(Keys{TAB, TAB, ' '} + DOWN + Keys{TAB, ENTER});
    EXPECT_EQ(recs[0].lockout, 1);
    EXPECT_EQ(recs[1].delay, 1);
    EXPECT_EQ(table.changes_made, 1);
    EXPECT_TRUE(flag_marked(28, 27)) << "the cursor drawn again beside the toggled cell";
    type({26});  // Ctrl+Z undoes the last toggle
    EXPECT_EQ(recs[1].delay, 0);
}

// A flag under the cursor looks as it does without it, set or not, so that
// a terminal without colour, which shows the highlight reversed, does not
// show it as its opposite; the cells either side say where the cursor is,
// and moving on leaves the row as it was.
TEST_F(CursorTest, AFlagUnderTheCursorKeepsItsLook) {
    const struct {
        const char* name;
        int16_t lockout, delay;
        Keys keys;
        int col;
    } cases[] = {
        {"lockout clear", 0, 0, {TAB, TAB}, 22},
        {"lockout set", 1, 0, {TAB, TAB}, 22},
        {"delay clear", 0, 0, {TAB, TAB, TAB}, 27},
        {"delay set", 0, 1, {TAB, TAB, TAB}, 27},
        {"both set, from the comment back",
         1,
         1,
         {TAB, TAB, TAB, TAB, SHIFT_TAB[0], SHIFT_TAB[1]},
         27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        create_screen();
        display_scanner();
        recs[0].lockout = c.lockout;
        recs[0].delay = c.delay;
        fill_scanner(0, N);
        const std::vector<con::Cell> before = row_cells(26);
        type(c.keys);
        EXPECT_TRUE(flag_marked(26, c.col));
        EXPECT_TRUE(con::cell(c.col, 26) == before[size_t(c.col - 2)]) << "the flag as it was";
        type(DOWN);
        EXPECT_TRUE(flag_marked(28, c.col)) << "on the next row";
        EXPECT_TRUE(row_cells(26) == before) << "the row as it was once the cursor left";
    }
}

TEST_F(CursorTest, EnterOpensAndClosesFieldsAfterTheirText) {
    type(Keys{TAB} + DOWN + Keys{ENTER});
    ASSERT_EQ(screen.edit_freq, 1);
    EXPECT_EQ(screen.edit_index, 1);
    EXPECT_EQ(screen.cursor_x, 15) << "after 499.5";
    EXPECT_EQ(screen.cursor_y, 28);
    EXPECT_EQ(table.changes_made, 1);
    type(text("5") + Keys{ENTER});
    EXPECT_EQ(screen.edit_freq, 0);
    EXPECT_EQ(std::string(recs[1].frequency), pad("499.55", 10));
    EXPECT_TRUE(highlighted(28, 10, 10)) << "the cursor comes back";
    type(Keys{TAB, TAB, TAB, ENTER});
    ASSERT_EQ(screen.edit_comment, 1);
    EXPECT_EQ(screen.cursor_x, 31 + 9);
    type(Keys{ESC});
    EXPECT_EQ(screen.edit_comment, 0);
    EXPECT_TRUE(highlighted(28, 31, 47));
}

// Space does on every field what Enter does: F1's help says
// "Space,Enter  toggle flag, open field".
TEST_F(CursorTest, SpaceDoesWhatEnterDoes) {
    const struct {
        const char* name;
        Keys to;  // from the top row's frequency
        int freq, comment, cursor_x, lockout;
        bool details;  // the channel's details window opens
    } cases[] = {
        {"frequency", {}, 1, 0, 15, 0, false},
        {"flag", {TAB}, 0, 0, 0, 1, false},
        {"comment", {TAB, TAB, TAB}, 0, 1, 40, 0, false},
        {"channel number", SHIFT_TAB, 0, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        for (const uint8_t key : {ENTER, uint8_t(' ')}) {
            SCOPED_TRACE(std::string(c.name) + (key == ENTER ? ", Enter" : ", Space"));
            TearDown();
            SetUp();
            type(Keys{TAB} + DOWN + c.to + Keys{key});
            EXPECT_EQ(screen.edit_freq, c.freq);
            EXPECT_EQ(screen.edit_comment, c.comment);
            if (c.freq + c.comment != 0) {
                EXPECT_EQ(screen.edit_index, 1);
                EXPECT_EQ(screen.cursor_x, c.cursor_x) << "after the text";
            }
            EXPECT_EQ(recs[1].lockout, c.lockout);
            EXPECT_EQ(std::string(recs[1].comment), pad("Comment B", 47)) << "no blank typed";
            EXPECT_EQ(details::is_open(), c.details);
            if (c.details) {
                EXPECT_EQ(details::channel(), &recs[1]);
            }
        }
    }
}

// A text that fills its field opens with the editing cursor just past it,
// as after any other text: a typed character does not fit in and changes
// nothing, Backspace takes the last character, Left goes onto it. The cell
// past the field is the list's gap again once the cursor has left it.
TEST_F(CursorTest, AFullFieldOpensWithTheCursorAfterItsText) {
    const std::string full_comment(47, 'c');
    const struct {
        const char* name;
        Keys to;
        std::string text;
        int past;  // the column after the field
        Keys typed;
        std::string after;
        int cursor_x;
    } cases[] = {
        {"frequency, a digit", {}, "146.520000", 20, text("5"), "146.520000", 20},
        {"frequency, Backspace", {}, "146.520000", 20, {8}, "146.52000 ", 19},
        {"frequency, Left then a digit", {}, "146.520000", 20, LEFT + text("7"), "146.520007", 19},
        {"frequency, Delete", {}, "146.520000", 20, DEL, "146.520000", 20},
        {"comment, a letter", {TAB, TAB, TAB}, full_comment, 78, text("x"), full_comment, 78},
        {"comment, Backspace",
         {TAB, TAB, TAB},
         full_comment,
         78,
         {8},
         full_comment.substr(0, 46) + " ",
         77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        create_screen();
        display_scanner();
        const bool freq = c.past == 20;
        char* field = freq ? recs[1].frequency : recs[1].comment;
        std::memcpy(field, c.text.data(), c.text.size());
        fill_scanner(0, N);
        const con::Cell gap = con::cell(c.past, 28);
        type(Keys{TAB} + DOWN + c.to + Keys{' '});
        ASSERT_EQ(freq ? screen.edit_freq : screen.edit_comment, 1);
        EXPECT_EQ(screen.cursor_x, c.past) << "after the text";
        EXPECT_EQ(con::cell(c.past, 28).bg, con::BLACK) << "the cursor shows past the field";
        EXPECT_EQ(con::cell(c.past - 1, 28).fg, con::BLACK) << "the last character not under it";
        type(c.typed);
        EXPECT_EQ(std::string(field, c.text.size()), c.after);
        EXPECT_EQ(screen.cursor_x, c.cursor_x);
        if (c.cursor_x != c.past) {
            EXPECT_TRUE(con::cell(c.past, 28) == gap) << "the gap again";
        }
        type({ENTER});
        EXPECT_EQ(screen.edit_freq + screen.edit_comment, 0);
        EXPECT_TRUE(con::cell(c.past, 28) == gap) << "the gap after the field closed";
    }
}

TEST_F(CursorTest, EnterOnTheChannelNumberOpensItsDetailsAndChangesNothing) {
    type(Keys{TAB} + DOWN + Keys{SHIFT_TAB[0], SHIFT_TAB[1], ENTER});
    EXPECT_EQ(screen.edit_freq + screen.edit_comment, 0);
    EXPECT_EQ(table.changes_made, 0);
    ASSERT_TRUE(details::is_open());
    EXPECT_EQ(details::channel(), table.sorted[1]) << "the cursor's channel";
    EXPECT_TRUE(take_details_key(27));  // ESC leaves it
    EXPECT_FALSE(details::is_open());
    EXPECT_EQ(table.changes_made, 0);
    EXPECT_TRUE(highlighted(28, 2, 5));
    // F4 opens the cursor's channel too.
    type(DOWN + Keys{0, 0x3E});
    EXPECT_EQ(details::channel(), table.sorted[2]);
    EXPECT_TRUE(take_details_key(27));
}

TEST_F(CursorTest, LettersPressTheButtons) {
    type(Keys{TAB} + text("f"));
    EXPECT_EQ(screen.FFT_on, 0);
    type(text("m"));
    EXPECT_EQ(screen.MIC, 1);
    type(text("l"));
    EXPECT_EQ(screen.LINE, 1);
    type(text("c"));
    EXPECT_EQ(screen.CD, 1);
    EXPECT_EQ(screen.mode_change, 1);
    type(text("s"));
    EXPECT_EQ(screen.sort_freq, 1);
    EXPECT_EQ(table.sorted[0], &recs[N - 1]) << "lowest frequency first";
    type(text("s"));
    EXPECT_EQ(screen.sort_comment, 1);
    type(text("s"));
    EXPECT_EQ(screen.sort_number, 1);
    EXPECT_EQ(table.sorted[0], recs.data());
    EXPECT_TRUE(highlighted(26, 10, 10));
}

TEST_F(CursorTest, AClickHidesTheCursor) {
    type(Keys{TAB} + DOWN);
    hide_list_cursor();
    EXPECT_FALSE(list_cursor::state.shown);
    EXPECT_FALSE(highlighted(28, 10, 10));
    EXPECT_EQ(con::cell(10, 28).fg, con::WHITE);
    type(DOWN);
    EXPECT_EQ(screen.loc, 1) << "Down scrolls the list again";
}

// A signal ends the program with a field open: a frequency or a comment
// is kept as Enter keeps it, a text that is no frequency is given back.
}  // namespace
