// The field editors' checks and cancel, and the keyboard cursor on the list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "share/input/cursor_keys.h"
#include "share/input/keys.h"
#include "share/input/undo.h"
#include "share/screen/list_cursor.h"
#include "share/screen/notes.h"
#include "share/screen/quit_prompt.h"
#include "share/screen/screen.h"
#include "share/screen/windows/details.h"
#include "share/screen/windows/help.h"
#include "share/table/scanner_file.h"
#include "share/table/sort.h"

namespace {

using Keys = std::vector<uint8_t>;
const Keys LEFT = {0, 0x4B}, RIGHT = {0, 0x4D}, DEL = {0, 0x53}, UP = {0, 0x48}, DOWN = {0, 0x50},
           PGUP = {0, 0x49}, PGDN = {0, 0x51}, HOME = {0, 0x47}, END = {0, 0x4F},
           SHIFT_TAB = {0, 0x0F};
constexpr uint8_t TAB = 9, ENTER = 13, ESC = 27;

Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Keys text(const std::string& s) {
    return Keys(s.begin(), s.end());
}

std::string pad(std::string s, size_t w) {
    s.resize(w, ' ');
    return s;
}

class CursorTest : public ::testing::Test {
  protected:
    static constexpr int N = 30;
    std::vector<channel_struct> recs;
    std::vector<channel_struct*> ptrs;

    void SetUp() override {
        con::reset();
        con::textmode(con::C4350);
        screen = ScreenState{};
        notes::reset();
        help::state = help::HelpState{};
        undo::reset();
        quit_prompt::reset();
        list_cursor::state = list_cursor::ListCursorState{};
        details::state = details::DetailsState{};
        keys_state = KeysState{};
        recs.assign(N, channel_struct{});
        for (int i = 0; i < N; ++i) {
            std::snprintf(recs[i].number, sizeof recs[i].number, "%d", i + 1);
            char f[11];
            std::snprintf(f, sizeof f, "%d.5", 500 - i);
            std::snprintf(recs[i].frequency, sizeof recs[i].frequency, "%-10s", f);
            std::snprintf(recs[i].comment, sizeof recs[i].comment, "%-47s",
                          ("Comment " + std::string(1, static_cast<char>('A' + i % 26))).c_str());
        }
        ptrs.resize(N);
        table.data = recs.data();
        table.sorted = ptrs.data();
        table.num_channels = N;
        table.changes_made = 0;
        table.filename = "/nonexistent/chan.scn";
        restore_file_order();
        fill_scanner(0, N);
    }
    void TearDown() override {
        table.data = nullptr;
        table.sorted = nullptr;
        table.num_channels = 0;
        table.changes_made = 0;
        list_cursor::state = list_cursor::ListCursorState{};
    }

    // Feeds keys as the main loop does, the top row's list position kept.
    void type(const Keys& keys) {
        for (size_t i = 0; i < keys.size(); ++i) {
            const uint8_t first = keys[i];
            if (first == 0) con::push_key(keys[++i]);
            screen.loc = process_char(first, screen.loc, table.num_channels);
            EXPECT_TRUE(con::console.keys.empty()) << "second byte left unread";
        }
    }

    // Opens a field as a click does.
    void open(bool freq, int index, int column) {
        (freq ? screen.edit_freq : screen.edit_comment) = 1;
        screen.edit_index = static_cast<int16_t>(index);
        screen.cursor_y = static_cast<int16_t>(26 + 2 * (index - screen.loc));
        screen.cursor_x = static_cast<int16_t>(column);
        table.changes_made = 1;
        undo::edit_opened(freq);
        field_opened();
    }

    std::string note() const {
        auto w = notes::winner();
        return w ? (*notes::state.notes[size_t(*w)])[1] : "";
    }

    // Whether the cells from `col` on, `width` of them, on `row` show the
    // cursor's highlight (black on cyan).
    static bool highlighted(int row, int col, int width) {
        for (int c = col; c < col + width; ++c)
            if (con::cell(c, row).bg != con::CYAN || con::cell(c, row).fg != con::BLACK)
                return false;
        return true;
    }

    // Whether the cursor stands on the flag at `col` of `row`: the flag in
    // the list's own colours, the cells either side pointing at it.
    static bool flag_marked(int row, int col) {
        const con::Cell& flag = con::cell(col, row);
        return highlighted(row, col - 1, 1) && highlighted(row, col + 1, 1) &&
               con::cell(col - 1, row).ch == 0x10 && con::cell(col + 1, row).ch == 0x11 &&
               flag.fg == con::LIGHTGRAY && flag.bg == con::BLACK;
    }
    static bool shows_cursor(int row, int col, int width) {
        return width == 1 ? flag_marked(row, col) : highlighted(row, col, width);
    }

    // The cells of a list row, to compare before and after.
    static std::vector<con::Cell> row_cells(int row) {
        std::vector<con::Cell> cells;
        for (int c = 2; c <= 78; ++c) cells.push_back(con::cell(c, row));
        return cells;
    }
};

TEST_F(CursorTest, AFreeChannelsFrequencyIsReplacedByWhatIsTyped) {
    struct Case {
        const char* name;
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
        EXPECT_EQ(std::string(recs[2].frequency), pad(c.field, 10));
        EXPECT_EQ(screen.edit_freq, 1);
    }
}

TEST_F(CursorTest, EnterTakesOnlyAFrequency) {
    struct Case {
        const char* before;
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
            recs[0].lockout = 1;
            undo::flag_toggled(recs.data(), undo::Field::lockout, 0);
        }
        const channel_struct before = recs[3];
        open(c.freq, 3, c.freq ? 12 : 33);
        type(c.keys + Keys{ESC});
        EXPECT_EQ(screen.edit_freq + screen.edit_comment, 0);
        EXPECT_EQ(std::string(recs[3].frequency), before.frequency);
        EXPECT_EQ(std::string(recs[3].comment), before.comment);
        EXPECT_EQ(table.changes_made, c.saved_before ? 0 : 1);
        EXPECT_FALSE(undo::state.editing);
        // The closed field shows the old text in the list's colours.
        EXPECT_EQ(con::cell(c.freq ? 10 : 31, 32).bg, con::BLACK);
        EXPECT_EQ(con::cell(c.freq ? 12 : 33, 32).ch,
                  static_cast<uint8_t>(c.freq ? before.frequency[2] : before.comment[2]));
    }
}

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
TEST_F(CursorTest, AFieldOpenAtTheEndIsKeptUnlessItIsNoFrequency) {
    Keys cleared;
    for (int i = 0; i < 10; ++i) cleared = cleared + DEL;
    const struct {
        bool freq;
        Keys keys;
        std::string after;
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
        settle_open_field();
        EXPECT_EQ(c.freq ? recs[0].frequency : recs[0].comment, c.after);
        EXPECT_EQ(table.changes_made, c.changed) << c.after;
        EXPECT_EQ(screen.edit_freq + screen.edit_comment, 0);
    }
}

}  // namespace
