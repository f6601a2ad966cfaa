// The details window through the keys: F4 opens it for the list's top row,
// Up/Down choose, Left/Right and typing change, Enter keeps as one undo
// step, ESC leaves nothing changed; and the notes about details.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "share/input/cursor_keys.h"
#include "share/input/keys.h"
#include "share/input/mouse_ui.h"
#include "share/input/undo.h"
#include "share/screen/channel_note.h"
#include "share/screen/list_cursor.h"
#include "share/screen/list_view.h"
#include "share/screen/notes.h"
#include "share/screen/saved_note.h"
#include "share/screen/screen.h"
#include "share/screen/windows/details.h"
#include "share/screen/windows/help.h"
#include "share/table/chirp_csv.h"
#include "share/table/scanner_file.h"
#include "share/table/sort.h"
#include "test_files.h"

namespace {

using Keys = std::vector<uint8_t>;
// Extended keys come as two bytes, a zero and then a scan code, so one arrow is two elements of a
// sequence and the pair must stay together.
const Keys UP = {0, 0x48}, DOWN = {0, 0x50}, LEFT = {0, 0x4B}, RIGHT = {0, 0x4D}, F2 = {0, 0x3C},
           F4 = {0, 0x3E}, PGDN = {0, 0x51};
constexpr uint8_t BS = 8, ENTER = 13, ESC = 27, CTRL_Z = 26, CTRL_Y = 25;

// Takes its left side by value, so chaining constants such as F4 + DOWN leaves them unchanged.
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Keys text(const std::string& s) {
    return Keys(s.begin(), s.end());
}

// Both columns are included: 2 to 40 gives 39 characters.
std::string row_text(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(con::cell(c, row).ch);
    return s;
}

class DetailsKeys : public ::testing::Test {
  protected:
    static constexpr int N = 20;
    std::vector<channel_struct> recs;
    std::vector<channel_struct*> ptrs;
    TempDir tmp{"tg_details_keys"};
    // Holds the clock function from before the test, so TearDown can put it back; SetUp replaces
    // it for the whole process.
    saved_note::Clock::time_point (*kept_now)() = saved_note::now;
    // Static because the lambda put into saved_note::now captures nothing and so can reach only
    // static data. SetUp does not rewind it: tests move it forward and reason in elapsed time.
    static inline saved_note::Clock::time_point clock{};

    void SetUp() override {
        con::reset();
        con::textmode(con::C4350);
        // These states are globals that outlive a test, so each is set back before the table is
        // filled and the list drawn.
        screen = ScreenState{};
        notes::reset();
        help::state = help::HelpState{};
        details::state = details::DetailsState{};
        list_cursor::state = list_cursor::ListCursorState{};
        channel_note::reset();
        undo::reset();
        saved_note::state = saved_note::SavedNoteState{};
        saved_note::now = [] { return clock; };
        recs.assign(N, channel_struct{});
        for (int i = 0; i < N; ++i) {
            // Record i is channel 51 + i, so the numbers run from 51 to 70 and differ from the
            // positions. All of them fall in bank 2.
            std::snprintf(recs[i].number, sizeof recs[i].number, "%d", 51 + i);
            std::snprintf(recs[i].frequency, sizeof recs[i].frequency, "%-10s", "146.5200");
            std::snprintf(recs[i].comment, sizeof recs[i].comment, "%-47s", "Calling");
        }
        // The pointers are null after the resize. They get their records through
        // restore_file_order, which therefore has to come before fill_scanner draws the list.
        ptrs.resize(N);
        table.data = recs.data();
        table.sorted = ptrs.data();
        table.num_channels = N;
        table.changes_made = 0;
        table.filename = (tmp.path() / "chan.scn").string();
        restore_file_order();
        fill_scanner(0, N);
    }
    void TearDown() override {
        saved_note::now = kept_now;
        // The table points into vectors that die with the fixture, so it must let go of them here.
        table.data = nullptr;
        table.sorted = nullptr;
        table.num_channels = 0;
        table.changes_made = 0;
        table.filename.clear();
    }

    // Keys as the main loop hands them on: to the window while it is open,
    // else to process_char.
    void press(const Keys& keys) {
        // For a zero byte the following scan code is queued on the console and skipped by the
        // loop, because the handler reads it from there itself. A zero must therefore never end a
        // sequence.
        for (size_t i = 0; i < keys.size(); ++i) {
            const uint8_t first = keys[i];
            if (first == 0) con::push_key(keys[++i]);
            if (!take_details_key(first))
                screen.loc = loc = process_char(first, loc, table.num_channels);
            // Whichever handler took the zero must also have read the scan code. A byte left
            // behind would be read as part of a later key.
            EXPECT_TRUE(con::console.keys.empty()) << "second byte left unread";
        }
    }
    std::string shown(int field) { return details::body()[size_t(7 + field)].substr(16, 20); }
    int16_t loc = 0;
};

TEST_F(DetailsKeys, F4OpensTheTopRowsChannelDrawnOverTheList) {
    press(PGDN);
    // The list shows 12 channels, so with 20 of them the last top position is 20 - 12 = 8. The
    // page down stops there, on channel 51 + 8 = 59.
    ASSERT_EQ(loc, 8);
    press(F4);
    ASSERT_TRUE(details::is_open());
    EXPECT_EQ(details::channel(), &recs[8]);
    EXPECT_EQ(row_text(24, 2, 40), " Channel details   Ch 59   Bank 2   Fil");
    EXPECT_EQ(details::body()[2].substr(0, 40), " Bank           2  (channels 51-100)    ");
    // A scanner file keeps none of them, and the window says so.
    EXPECT_NE(details::body()[7].find("(not kept)"), std::string::npos);
    press({ESC});
    EXPECT_FALSE(details::is_open());
    EXPECT_EQ(row_text(26, 2, 20), "59      146.5200   ") << "the list drawn again";
}

TEST_F(DetailsKeys, LeftRightAndTypingChangeTheChosenDetail) {
    press(F4);
    // The steps build on each other in one open window. Mode goes from unset to FM, then over NFM
    // to AM, then back to NFM. For the tone, two Lefts from TSQL 67.0 pass the unset value and
    // wrap to the last code, DTCS 754. Typed text shows a trailing underscore until Up or Down
    // leaves the field, and only then becomes a value: 114.8_ turns into TSQL 114.8.
    struct Step {
        Keys keys;
        int field;
        std::string value;
    } steps[] = {
        {RIGHT, details::MODE, "FM"},
        {RIGHT + RIGHT, details::MODE, "AM"},
        {LEFT, details::MODE, "NFM"},
        {DOWN + RIGHT, details::TONE, "TSQL 67.0"},
        {LEFT + LEFT, details::TONE, "DTCS 754"},
        {text("114.8"), details::TONE, "114.8_"},
        {DOWN + UP, details::TONE, "TSQL 114.8"},
        {text("d155"), details::TONE, "d155_"},
        {{BS}, details::TONE, "d15_"},
        {text("5") + UP + DOWN, details::TONE, "DTCS 155"},
        {UP + UP, details::TSTEP, "-"},  // Up from the first wraps to the last
        {RIGHT + RIGHT, details::TSTEP, "6.25 kHz"},
        {UP + text("0.6") + DOWN + UP, details::OFFSET, "0.600000 MHz"},
        {UP + text("+") + DOWN + UP, details::DUPLEX, "+ (shift up)"},
        {text("-") + DOWN + UP, details::DUPLEX, "- (shift down)"},  // not the "-" of none given
        {UP + RIGHT, details::PRIORITY, "on"},
        {UP + text("-5") + DOWN + UP, details::DELAY, "-5 s"},
    };
    for (const Step& s : steps) {
        press(s.keys);
        EXPECT_EQ(details::state.field, s.field) << s.value;
        // Compares only the beginning, since the shown text is padded to 20 characters.
        EXPECT_EQ(shown(s.field).substr(0, s.value.size()), s.value);
    }
    // The choices live in the window's own state until Enter, so the record still equals a fresh
    // one after all the steps.
    EXPECT_EQ(recs[0].details, ChannelDetails{}) << "nothing kept before Enter";
}

TEST_F(DetailsKeys, WhatIsNoValueIsSaidAndKeepsTheWindowOpen) {
    press(F4 + DOWN + text("114.7") + Keys{ENTER});
    EXPECT_TRUE(details::is_open());
    EXPECT_EQ(details::body()[size_t(15)].substr(1, 17), "Not a Tone: 114.7");
    // Backspace takes off the 7 and the message with it. The 8 typed next completes the remaining
    // "114." to 114.8, which Enter accepts.
    press({BS});
    EXPECT_EQ(details::body()[size_t(15)].find_first_not_of(' '), std::string::npos);
    press(text("8") + Keys{ENTER});
    EXPECT_FALSE(details::is_open());
    EXPECT_EQ(channel_details::tone_text(recs[0].details), "TSQL 114.8");
}

TEST_F(DetailsKeys, EnterIsOneUndoStepAndEscChangesNothing) {
    // Two details change before a single Enter, and the code is typed with a capital D, which
    // counts the same as the small one.
    press(F4 + RIGHT + RIGHT + DOWN + text("D155") + Keys{ENTER});
    ASSERT_FALSE(details::is_open());
    EXPECT_EQ(recs[0].details.mode, channel_details::Mode::nfm);
    EXPECT_EQ(channel_details::tone_text(recs[0].details), "DTCS 155");
    EXPECT_EQ(table.changes_made, 1);
    EXPECT_EQ(undo::state.steps.size(), 1u);

    press({CTRL_Z});
    EXPECT_EQ(recs[0].details, ChannelDetails{});
    // Undo brings back the change flag along with the record, so the table counts as unchanged
    // again.
    EXPECT_EQ(table.changes_made, 0);
    press({CTRL_Y});
    EXPECT_EQ(channel_details::tone_text(recs[0].details), "DTCS 155");

    // ESC: nothing changed, no step, and the program goes on.
    const ChannelDetails before = recs[0].details;
    // Both mode and tone are moved away from the kept values first, so an ESC that wrote either
    // one would show up in the comparison.
    press(F4 + RIGHT + DOWN + RIGHT + Keys{ESC});
    EXPECT_FALSE(details::is_open());
    EXPECT_EQ(recs[0].details, before);
    EXPECT_EQ(undo::state.steps.size(), 1u);
    // Enter with nothing changed is no step either.
    press(F4 + Keys{ENTER});
    EXPECT_EQ(undo::state.steps.size(), 1u);
}

TEST_F(DetailsKeys, ScannerFileSaveSaysOnceThatDetailsAreNotKept) {
    press(F4 + RIGHT + Keys{ENTER} + F2);
    ASSERT_EQ(table.changes_made, 0) << "saved";
    // Both notes are set after the save, and the saved note outranks the other on the panel.
    EXPECT_EQ(notes::winner(), notes::SAVED);
    ASSERT_TRUE(notes::is_set(notes::NOT_KEPT));
    // The sentence is broken over two rows of the note, so they are joined with a space to be
    // compared.
    EXPECT_EQ(
        (*notes::state.notes[notes::NOT_KEPT])[1] + " " + (*notes::state.notes[notes::NOT_KEPT])[2],
        "Mode and tone are not kept in a scanner file");
    clock += std::chrono::seconds(6);
    // The saved note has to go first: channel_note::tick starts the ten seconds only once its own
    // note is the winner. In the other order the count would start at a later tick and the check
    // at ten seconds would fail.
    saved_note::tick();
    channel_note::tick();
    EXPECT_EQ(notes::winner(), notes::NOT_KEPT) << "after the saved note";
    // Its ten seconds run from when the panel shows it.
    clock += std::chrono::seconds(9);
    channel_note::tick();
    EXPECT_EQ(notes::winner(), notes::NOT_KEPT);
    // 9 + 1 = 10 seconds since the panel first showed the note; it goes at exactly ten, not after.
    clock += std::chrono::seconds(1);
    channel_note::tick();
    EXPECT_FALSE(notes::is_set(notes::NOT_KEPT));
    // Once a run.
    press(F4 + RIGHT + Keys{ENTER} + F2);
    // Right moved the mode on from FM to NFM, so this save again had details to leave out and
    // still says nothing.
    EXPECT_FALSE(notes::is_set(notes::NOT_KEPT));
    // The record is written in its usual columns, the number in six and the frequency in eleven,
    // with nothing added for the mode.
    EXPECT_NE(slurp(table.filename).find("51    146.5200   N N Calling"), std::string::npos);
}

// The scanner's outcome holds the panel for longer than the note's time:
// the note waits for the panel rather than passing unseen.
TEST_F(DetailsKeys, TheNotKeptNoteWaitsForTheScannersOutcome) {
    notes::show(notes::SCANNER, notes::heading_and_reason("Scanner:", "Read 500 channels"));
    press(F4 + RIGHT + Keys{ENTER} + F2);
    // Twenty seconds is twice the note's time, so a count that ran behind the scanner's note would
    // have ended by now.
    for (int s = 0; s < 20; ++s) {
        clock += std::chrono::seconds(1);
        saved_note::tick();
        channel_note::tick();
    }
    EXPECT_EQ(notes::winner(), notes::SCANNER);
    ASSERT_TRUE(notes::is_set(notes::NOT_KEPT));
    notes::clear(notes::SCANNER);
    // This tick is the first to find the note on the panel, so its time starts here.
    channel_note::tick();
    EXPECT_EQ(notes::winner(), notes::NOT_KEPT);
    clock += channel_note::NOT_KEPT_FOR;
    channel_note::tick();
    EXPECT_FALSE(notes::is_set(notes::NOT_KEPT));
}

// The table's delay flag is what a scanner file and a scanner write go by:
// a delay time set in the window sets it too, in the same undo step.
TEST_F(DetailsKeys, ADelayTimeSetsTheDelayFlagInTheSameStep) {
    const auto flag_cell = [] { return con::cell(27, 26).ch; };
    // Two Downs from the mode reach the delay, past the tone.
    press(F4 + DOWN + DOWN + text("3") + Keys{ENTER});
    EXPECT_EQ(channel_details::delay_text(recs[0].details), "3 s");
    EXPECT_EQ(recs[0].delay, 1);
    EXPECT_EQ(flag_cell(), 0xDB) << "the list shows the flag";
    EXPECT_EQ(undo::state.steps.size(), 1u);
    press({CTRL_Z});
    EXPECT_EQ(recs[0].delay, 0);
    EXPECT_EQ(recs[0].details, ChannelDetails{});
    EXPECT_EQ(flag_cell(), ' ');
    press({CTRL_Y});
    EXPECT_EQ(recs[0].delay, 1);
    press(F4 + DOWN + DOWN + text("0") + Keys{ENTER});
    EXPECT_EQ(recs[0].delay, 0);
    // Another detail leaves the flag as the table has it.
    recs[0].delay = 1;
    // The kept delay time is still 0 s while the flag was just set by hand. Changing only the mode
    // must not work the flag out again from that time.
    press(F4 + RIGHT + Keys{ENTER});
    EXPECT_EQ(recs[0].delay, 1);
}

TEST_F(DetailsKeys, ScannerFileWithoutDetailsSavesWithoutTheNote) {
    press(F2);
    EXPECT_FALSE(notes::is_set(notes::NOT_KEPT));
}

TEST_F(DetailsKeys, ChannelLineFollowsItsDetails) {
    // Names the channel the line follows. The later edits, undos and redos are expected to refresh
    // it without another call.
    channel_note::show_channel(&recs[0]);
    EXPECT_FALSE(notes::is_set(notes::CHANNEL)) << "no details, no line";
    // Mode to NFM, tone typed, then two Downs past the delay to the priority, which Right turns
    // on.
    press(F4 + RIGHT + RIGHT + DOWN + text("114.8") + DOWN + DOWN + RIGHT + Keys{ENTER});
    ASSERT_TRUE(notes::is_set(notes::CHANNEL));
    EXPECT_EQ((*notes::state.notes[notes::CHANNEL])[1], "Ch 51  NFM  TSQL 114.8  Pri");
    press(F4 + DOWN + text("none") + Keys{ENTER});
    EXPECT_EQ((*notes::state.notes[notes::CHANNEL])[1], "Ch 51  NFM  Pri");
    press({CTRL_Z});
    EXPECT_EQ((*notes::state.notes[notes::CHANNEL])[1], "Ch 51  NFM  TSQL 114.8  Pri");
    // The first undo brought the tone back; this one takes away the step that set all three
    // details, so the line goes too.
    press({CTRL_Z});
    EXPECT_FALSE(notes::is_set(notes::CHANNEL)) << "no details left";
    press({CTRL_Y});
    EXPECT_EQ((*notes::state.notes[notes::CHANNEL])[1], "Ch 51  NFM  TSQL 114.8  Pri");
    channel_note::clear_channel();
    EXPECT_FALSE(notes::is_set(notes::CHANNEL));
}

TEST_F(DetailsKeys, ClicksDoNothingWhileTheWindowIsOpen) {
    press(F4 + RIGHT);
    // Turns a cell counted from 1 into mouse units of 8 per cell: cell 22 becomes 168.
    const auto mouse = [](int cell) { return static_cast<int16_t>((cell - 1) * 8); };
    process_click(mouse(22), mouse(26));  // the top record's flag under "Dly"
    process_click(mouse(3), mouse(21));   // the FFT button
    EXPECT_TRUE(details::is_open());
    EXPECT_EQ(recs[0].lockout, 0);
    EXPECT_EQ(screen.FFT_on, 1);
    // The mode chosen before the clicks is still there to be kept, so they did not disturb the
    // edit either.
    press({ENTER});
    EXPECT_EQ(recs[0].details.mode, channel_details::Mode::fm);
    // Shows that the cell does respond, so the zero above came from the open window and not from a
    // click that missed.
    process_click(mouse(22), mouse(26));
    EXPECT_EQ(recs[0].lockout, 1) << "the same click with the window closed";
}

TEST_F(DetailsKeys, TheKeyboardCursorsChannelShowsItsLine) {
    // Written straight into the record, without an undo step. Only channel 52 gets details, so the
    // line must come and go as the cursor moves.
    recs[1].details.mode = channel_details::Mode::nfm;
    channel_details::parse_tone("114.8", &recs[1].details);
    recs[1].details.priority = true;
    press(Keys{9} + DOWN);  // Tab shows the cursor
    ASSERT_TRUE(notes::is_set(notes::CHANNEL));
    EXPECT_EQ((*notes::state.notes[notes::CHANNEL])[1], "Ch 52  NFM  TSQL 114.8  Pri");
    // Reads the screen as well as the note, since a note can be set without being drawn.
    EXPECT_EQ(row_text(9, 42, 68), "Ch 52  NFM  TSQL 114.8  Pri");
    press(UP);
    EXPECT_FALSE(notes::is_set(notes::CHANNEL)) << "channel 51 has no details";
    // Enter on the number opens the window for the cursor's channel.
    press(DOWN + Keys{0, 0x0F} + Keys{ENTER});  // Shift+Tab to the number
    ASSERT_TRUE(details::is_open());
    EXPECT_EQ(details::channel(), &recs[1]);
    press(DOWN + text("none") + Keys{ENTER});
    EXPECT_EQ((*notes::state.notes[notes::CHANNEL])[1], "Ch 52  NFM  Pri");
    hide_list_cursor();  // as a click does
    EXPECT_FALSE(notes::is_set(notes::CHANNEL));
}

TEST_F(DetailsKeys, ClosedWindowTakesNoKeys) {
    // The false return is what lets press, like the main loop, hand the key on to process_char.
    EXPECT_FALSE(take_details_key(ENTER));
    details::open(nullptr);
    EXPECT_FALSE(details::is_open());
    // Its address lies outside the table's records, so open must turn it down just as it does
    // null.
    channel_struct stranger{};
    details::open(&stranger);
    EXPECT_FALSE(details::is_open()) << "a record outside the table";
}

}  // namespace
