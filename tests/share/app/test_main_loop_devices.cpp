// The main loop without the sound card or without the mouse, and ESC in an
// open field, which cancels the edit and no longer ends the loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mouse/mouse.h"
#include "platform/terminal/console.h"
#include "platform/terminal/pointer.h"
#include "platform/terminal/terminal.h"
#include "share/app/fatal_steps.h"
#include "share/app/main_loop.h"
#include "share/input/undo.h"
#include "share/screen/notes.h"
#include "share/screen/screen.h"
#include "share/screen/unsaved_note.h"
#include "share/table/scanner_file.h"
#include "sndblstr/sndblstr.h"

namespace {

// Holds the function number (ax) of each call to the fake mouse, so an empty vector proves that
// the mouse was never asked, not even for its reset.
std::vector<uint16_t> mouse_calls;

// Answers function 0, the reset, with 0xFFFF for "mouse present"; without that answer start-up
// would end the program. Other functions leave the registers as the caller set them.
void counting_mouse(MouseRegs& r) {
    mouse_calls.push_back(r.ax);
    if (r.ax == 0) r.ax = 0xFFFF;
}

// Stands in as the sound driver where no call is allowed. The failure is recorded first because
// abort() then ends the whole test program, and a noreturn function may not come back.
[[noreturn]] uint16_t no_driver_call(DriverRegs&) {
    ADD_FAILURE() << "the driver was called";
    std::abort();
}

class MainLoopDevices : public ::testing::Test {
  protected:
    void SetUp() override {
        install_fatal_steps();
        mouse_calls.clear();
        con::reset();
        screen = ScreenState{};
        notes::reset();
        undo::reset();
        main_loop = MainLoopState{};
        records_.assign(20, channel_struct{});
        pointers_.clear();
        for (int i = 0; i < 20; ++i) {
            channel_struct& c = records_[size_t(i)];
            std::snprintf(c.number, sizeof c.number, "%d", i + 1);
            std::snprintf(c.frequency, sizeof c.frequency, "%-10s", "146.52");
            std::snprintf(c.comment, sizeof c.comment, "%-47s", "Calling");
            // These pointers lead into records_, so that vector must keep its size from here on.
            pointers_.push_back(&c);
        }
        table.data = records_.data();
        table.sorted = pointers_.data();
        table.num_channels = 20;
        table.changes_made = 0;
        table.filename = "test.scn";
        sb.driver = no_driver_call;
        mouse.driver = counting_mouse;
    }
    void TearDown() override {
        // The table holds bare pointers into the fixture's vectors, which die with the fixture, so
        // they are dropped here.
        table.data = nullptr;
        table.sorted = nullptr;
        sb.driver = nullptr;
        mouse.driver = pointer_driver;
        // Takes back the sound and mouse switches the tests turn off, so they don't reach the next
        // test.
        main_loop = MainLoopState{};
        term::input_state = term::InputState{};
        pointer_reset();
    }
    static std::string panel_row(int row) {
        std::string s;
        for (int c = notes::TEXT_LEFT; c < notes::TEXT_LEFT + notes::WIDTH; ++c)
            s += static_cast<char>(con::cell(c, row).ch);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
        // is erased and the result is empty.
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    std::vector<channel_struct> records_;
    std::vector<channel_struct*> pointers_;
};

TEST_F(MainLoopDevices, WithoutSoundNoDriverIsCalledAndThePanelSaysSo) {
    // Has to come before start_devices(), which acts on the switch, and after SetUp(), which
    // resets main_loop.
    main_loop.sound = false;
    start_devices();
    draw_initial_screen();
    EXPECT_EQ(panel_row(9), NO_SOUND_TEXT);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(main_loop_pass());
    EXPECT_FALSE(mouse_calls.empty()) << "the mouse is still used";
    // The keys work: a page down.
    con::push_key('3');
    ASSERT_TRUE(main_loop_pass());
    // One page is 8 records: the list goes from position 0 to 8.
    EXPECT_EQ(screen.loc, 8);
    con::push_key(27);
    EXPECT_FALSE(main_loop_pass());
    stop_devices();
}

TEST_F(MainLoopDevices, KeyboardOnlyNeverAsksTheMouse) {
    main_loop.sound = false;
    main_loop.mouse = false;
    start_devices();
    draw_initial_screen();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(main_loop_pass());
    EXPECT_TRUE(mouse_calls.empty());
    stop_devices();
}

// Keyboard only, a click and a wheel notch that come anyway are dropped as
// they are read: the page key typed after them still works, and the wheel
// scrolled nothing.
TEST_F(MainLoopDevices, KeyboardOnlyDropsMouseReportsAndTheKeysGoOn) {
    term::mouse_sink = pointer_report;  // whatever was connected before
    term::mouse_busy = pointer_busy;
    main_loop.sound = false;
    main_loop.mouse = false;
    start_devices();
    draw_initial_screen();
    // A left press at column 10, row 26, a wheel-down notch at the same place, then the key 3.
    // Position 8 afterwards is the page key's doing alone; a scroll would have added to it.
    const std::string burst = "\x1b[<0;10;26M\x1b[<65;10;26M3";
    term::feed_input(reinterpret_cast<const unsigned char*>(burst.data()), burst.size());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(screen.loc, 8);
    EXPECT_TRUE(term::input_state.arrived.empty());
    EXPECT_TRUE(mouse_calls.empty());
    stop_devices();
}

TEST_F(MainLoopDevices, EscInAnOpenFieldCancelsAndTheLoopGoesOn) {
    main_loop.sound = false;
    start_devices();
    draw_initial_screen();
    // Opens the comment field of the first record by hand, with the cursor on its first cell (31,
    // 26), where a click would put it.
    screen.edit_comment = 1;
    screen.edit_index = 0;
    screen.cursor_x = 31;
    screen.cursor_y = 26;
    // Set to 1 by hand, so the 0 expected at the end can only come from the cancel.
    table.changes_made = 1;
    // Comes before the X is typed, so the text to go back to is still "Calling".
    undo::edit_opened(false);
    con::push_key('X');
    ASSERT_TRUE(main_loop_pass());
    // The unsaved note is set, below the no-sound note in precedence.
    EXPECT_TRUE(notes::is_set(notes::UNSAVED));
    EXPECT_EQ(panel_row(9), NO_SOUND_TEXT);
    con::push_key(27);
    EXPECT_TRUE(main_loop_pass()) << "ESC cancelled the edit only";
    EXPECT_EQ(screen.edit_comment, 0);
    EXPECT_EQ(std::string(records_[0].comment, 7), "Calling");
    EXPECT_EQ(table.changes_made, 0);
    EXPECT_FALSE(notes::is_set(notes::UNSAVED)) << "nothing unsaved any more";
    con::push_key(27);
    EXPECT_FALSE(main_loop_pass()) << "ESC with no field open ends the loop";
    stop_devices();
}

}  // namespace
