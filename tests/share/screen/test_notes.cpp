/*
 * Checks the notes panel by reading the console's cells back: the helpers turn the panel's three
 * rows into one string and build the string the same rows should give. The fixture paints the
 * panel's area in other colours before each of its tests, so a redraw can be told from cells left
 * alone. Notes set with show stay set until cleared, and the panel shows the most urgent one, so
 * the order of calls within a test matters. The last test works without the painted panel and
 * checks how a reason is split over the rows and cut at the edge.
 */
#include "share/screen/notes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/console.h"

namespace {

std::string row_text(int row) {
    std::string s;
    for (int c = notes::LEFT; c <= notes::RIGHT; ++c) s += char(con::cell(c, row).ch);
    return s;
}

std::string panel() {
    return row_text(8) + "|" + row_text(9) + "|" + row_text(10);
}

// The panel as the rows would look with `rows` drawn at column 42.
std::string expected(const notes::Rows& rows) {
    std::string out;
    for (int r = 0; r < notes::ROWS; ++r) {
        // The leading blank is the cell at LEFT; resize then pads a short row or cuts a long one
        // to the panel's width.
        std::string line = " " + rows[size_t(r)];
        line.resize(size_t(notes::RIGHT - notes::LEFT + 1), ' ');
        out += (r ? "|" : "") + line;
    }
    return out;
}

class NotesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        con::reset();
        con::textmode(con::C4350);
        notes::reset();
        // Something that is not the panel's blank, so every redraw shows.
        con::window(notes::LEFT, notes::TOP, notes::RIGHT, notes::BOTTOM);
        con::colours(con::YELLOW, con::BLACK);
        con::clrscr();
    }
};

TEST_F(NotesTest, TheMostUrgentSetNoteIsShown) {
    const notes::Rows tones{"", "DTMF 123", ""}, saved{"", "Saved 12:00:00", ""},
        failure{"Could not save:", "disk full", ""}, question{"", "Quit? (y/n)", ""};
    // Each step builds on the notes left set by the steps before: clearing the question uncovers
    // the failure, which was set while hidden.
    struct Step {
        bool set;
        notes::Kind kind;
        const notes::Rows* rows;
        const notes::Rows* shown;  // nullptr: empty rows
    } steps[] = {
        {true, notes::TONES, &tones, &tones},
        {true, notes::SAVED, &saved, &saved},
        {true, notes::TONES, &tones, &saved},  // a less urgent note waits
        {true, notes::QUESTION, &question, &question},
        {true, notes::SAVE_FAILURE, &failure, &question},
        {false, notes::QUESTION, nullptr, &failure},
        {false, notes::SAVED, nullptr, &failure},  // not shown: nothing changes
        {false, notes::SAVE_FAILURE, nullptr, &tones},
        {false, notes::TONES, nullptr, nullptr},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        if (s.set)
            notes::show(s.kind, *s.rows);
        else
            notes::clear(s.kind);
        EXPECT_EQ(panel(), expected(s.shown ? *s.shown : notes::Rows{}));
        EXPECT_EQ(con::cell(notes::TEXT_LEFT, 9).fg, con::WHITE);
        EXPECT_EQ(con::cell(notes::TEXT_LEFT, 9).bg, con::BLUE);
    }
}

TEST_F(NotesTest, NothingIsDrawnUntilANoteChangesWhatShows) {
    notes::clear(notes::SAVED);  // nothing set, nothing shown: the rows stay
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 9).bg, con::BLACK);
    notes::show(notes::SAVED, {"", "Saved", ""});
    con::pokech(notes::TEXT_LEFT, 10, 'x');  // a mark the next draw would wipe
    notes::show(notes::SAVED, {"", "Saved", ""});
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 10).ch, 'x');
    notes::show(notes::TONES, {"", "DTMF 1", ""});  // hidden behind the saved note
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 10).ch, 'x');
    notes::show(notes::SAVED, {"", "Saved again", ""});
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 10).ch, ' ');
    // substr skips the blank cell at LEFT.
    EXPECT_EQ(row_text(9).substr(1, 11), "Saved again");
}

TEST(NotesLayout, HeadingAndReason) {
    struct {
        std::string reason;
        notes::Rows rows;
    } cases[] = {
        {"Input/output error", {"", "Could not save: Input/output error", ""}},
        {"the file has been made read-only while it was open here",
         {"Could not save:", "the file has been made read-only while", "it was open here"}},
        {std::string(90, 'x'), {"Could not save:", std::string(38, 'x'), std::string(38, 'x')}},
    };
    // Rows hold 38 characters. The first heading and reason come to 34 and share the middle row;
    // the second reason breaks at a space after exactly 38; the unbroken 90 are split at 38, and
    // the last 14 are dropped.
    for (auto& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(notes::heading_and_reason("Could not save:", c.reason), c.rows);
    }
    // Longer text than the rows hold is cut when drawn, never spilled.
    con::reset();
    con::textmode(con::C4350);
    notes::reset();
    notes::show(notes::TONES, {"", std::string(60, 'y'), ""});
    EXPECT_EQ(con::cell(notes::RIGHT, 9).ch, 'y');
    EXPECT_EQ(con::cell(notes::RIGHT + 1, 9).ch, ' ');
    EXPECT_EQ(con::cell(notes::TEXT_LEFT, 10).ch, ' ');
}

}  // namespace
