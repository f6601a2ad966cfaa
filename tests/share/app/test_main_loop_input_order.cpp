// Keys and clicks typed in one burst, through the real terminal input pump,
// decoder, pointer device and main loop passes: each burst must change the
// record it was aimed at, and no other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mouse/mouse.h"
#include "platform/terminal/console.h"
#include "platform/terminal/pointer.h"
#include "platform/terminal/terminal.h"
#include "share/app/main_loop.h"
#include "share/screen/screen.h"
#include "share/screen/spectrum.h"
#include "share/table/scanner_file.h"

namespace {

StatusWord* status_word = nullptr;

uint16_t quick_driver(DriverRegs& r) {
    if (r.bx == SB_SET_STATUS) status_word = static_cast<StatusWord*>(r.es_di);
    if (r.bx == SB_IN_VOC) {
        long len = (static_cast<long>(r.dx) << 16) | r.cx;
        std::memset(r.es_di, 128, static_cast<size_t>(len));
        status_word->store(0);
    }
    return 0;
}

std::string click(int col, int row) {
    const std::string at = std::to_string(col) + ";" + std::to_string(row);
    return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

std::string comment(const std::string& text) {
    std::string s = text;
    s.resize(47, ' ');
    return s;
}

struct Record {
    int index;
    std::string frequency;  // empty: unchanged
    std::string comment;    // empty: unchanged
    int lockout = 0;
};

struct Burst {
    const char* name;
    std::vector<std::string> reads;  // written to the terminal one after another
    int loc;                         // the list position afterwards
    std::vector<Record> changed;     // every record that differs from the start
};

// Standard input replaced by a pipe that the test writes into, read by the
// terminal's own pump as the main loop's keyboard test calls it.
class InputOrder : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* t = std::getenv("TERM");
        had_term_ = t != nullptr;
        if (t) saved_term_ = t;
        setenv("TERM", "xterm-256color", 1);
        ASSERT_EQ(pipe(fds_), 0);
        saved_stdin_ = dup(0);
        dup2(fds_[0], 0);
        con::reset();
        con::Hooks hooks;
        hooks.pump = term::pump;
        con::set_hooks(hooks);
        term::input_state = term::InputState{};
        term::mouse_sink = pointer_report;
        term::mouse_busy = pointer_busy;
        pointer_reset();
        mouse = MouseState{};
        screen = ScreenState{};
        spectrum = SpectrumState{};
        main_loop = MainLoopState{};
        records_.assign(20, channel_struct{});
        pointers_.clear();
        for (int i = 0; i < 20; ++i) {
            channel_struct& c = records_[i];
            std::snprintf(c.number, sizeof c.number, "%d", i + 1);
            std::snprintf(c.frequency, sizeof c.frequency, "%-10s", "000.000");
            std::snprintf(c.comment, sizeof c.comment, "%-47s", "");
            pointers_.push_back(&records_[i]);
        }
        table.data = records_.data();
        table.sorted = pointers_.data();
        table.num_channels = 20;
        table.changes_made = 0;
        table.filename = "test.scn";
        sb.driver = quick_driver;
        sbSetStatWord(&sbStat);
        ASSERT_NE(resetmouse(), 0);
        setmouselimits(8, 624, 8, 384);
        allocate_record_buffers();
        draw_initial_screen();
    }
    void TearDown() override {
        dup2(saved_stdin_, 0);
        close(saved_stdin_);
        close(fds_[0]);
        close(fds_[1]);
        con::set_hooks(con::Hooks{});
        term::mouse_sink = nullptr;
        term::mouse_busy = nullptr;
        term::input_state = term::InputState{};
        pointer_reset();
        table.data = nullptr;
        table.sorted = nullptr;
        sb.driver = nullptr;
        if (had_term_)
            setenv("TERM", saved_term_.c_str(), 1);
        else
            unsetenv("TERM");
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    std::vector<channel_struct> records_;
    std::vector<channel_struct*> pointers_;

  private:
    int fds_[2] = {-1, -1};
    int saved_stdin_ = -1;
    bool had_term_ = false;
    std::string saved_term_;
};

TEST_F(InputOrder, EachBurstChangesTheRecordItWasAimedAt) {
    const Burst bursts[] = {
        // A click on the comment of the third list row, then its text: the
        // 3 is the comment's first letter, not PgDn.
        {"click then text",
         {click(40, 30) + "3rd floor\r"},
         0,
         {{2, "", comment("         3rd floor")}}},
        // 3 typed first pages down (list position 8); the click then opens
        // the comment of the top row there.
        {"text then click", {"3" + click(31, 26) + "ab\r"}, 8, {{8, "", comment("ab")}}},
        {"click, click, text",
         {click(22, 28) + click(31, 30) + "xy\r"},
         0,
         {{1, "", "", 1}, {2, "", comment("xy")}}},
        // A frequency typed and a comment clicked straight after it: the
        // first letter of the comment is not lost.
        {"frequency, then a comment clicked",
         {click(10, 26) + "146.52\r" + click(31, 26) + "tower\r"},
         0,
         {{0, "146.52    ", comment("tower")}}},
        // Passes run between the reads, so the click is handled before the
        // rest of the text is there.
        {"text split across reads",
         {click(31, 32) + "3r", "d fl", "oor\r"},
         0,
         {{3, "", comment("3rd floor")}}},
        {"a click on the notice area right of the picture does nothing",
         {click(100, 30) + click(40, 60) + "3"},
         8,
         {}},
    };
    bool first = true;
    for (const Burst& b : bursts) {
        SCOPED_TRACE(b.name);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        for (const std::string& r : b.reads) {
            send(r);
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(main_loop_pass());
        }
        for (int i = 0; i < 60; ++i) ASSERT_TRUE(main_loop_pass());
        EXPECT_EQ(screen.loc, b.loc);
        EXPECT_EQ(screen.edit_comment + screen.edit_freq, 0) << "every field closed";
        for (int i = 0; i < 20; ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            std::string freq = "000.000   ", text = comment(""), got_text = records_[i].comment;
            int lockout = 0;
            for (const Record& r : b.changed) {
                if (r.index != i) continue;
                if (!r.frequency.empty()) freq = r.frequency;
                if (!r.comment.empty()) text = r.comment;
                lockout = r.lockout;
            }
            EXPECT_EQ(std::string(records_[i].frequency), freq);
            EXPECT_EQ(got_text, text);
            EXPECT_EQ(records_[i].lockout, lockout);
            EXPECT_EQ(records_[i].delay, 0);
        }
    }
}

}  // namespace
