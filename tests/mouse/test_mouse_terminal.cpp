// Mouse reports from the terminal through the pointer device to wheremouse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mouse/mouse.h"
#include "platform/terminal/console.h"
#include "platform/terminal/pointer.h"
#include "platform/terminal/terminal.h"

namespace {

// An X10 report is ESC [ M and three bytes, each offset by 32 to stay clear of the control
// characters: x10(0, 15, 30) ends in the bytes 32, 47 and 62. Its release code, 3, does not say
// which button was let go.
std::string x10(int code, int col, int row) {
    return std::string("\x1b[M") + static_cast<char>(32 + code) + static_cast<char>(32 + col) +
           static_cast<char>(32 + row);
}

// Reports count cells from 1 and a cell is 8 units wide and high, so column 15, row 30 is expected
// at (14 * 8, 29 * 8) = (112, 232).
struct Expected {
    uint16_t word;
    int16_t x, y;
};

// One read from the terminal, then what successive wheremouse calls see.
struct Step {
    std::string read;
    // Empty when the read ends inside a sequence and there is nothing new to see.
    std::vector<Expected> polls;
};

struct Case {
    const char* name;
    const char* term;
    std::vector<Step> steps;
};

class TerminalMouse : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* t = std::getenv("TERM");
        had_term_ = t != nullptr;
        if (t) saved_term_ = t;
        con::reset();
        pointer_reset();
        mouse = MouseState{};
        term::input_state = term::InputState{};
        // This hook carries decoded reports from the terminal to the pointer device, which
        // wheremouse then reads.
        term::mouse_sink = pointer_report;
    }
    void TearDown() override {
        // The hooks and the input state are globals; clearing them keeps a half-read sequence or a
        // late report out of the next test.
        term::mouse_sink = nullptr;
        term::mouse_busy = nullptr;
        term::input_state = term::InputState{};
        if (had_term_)
            setenv("TERM", saved_term_.c_str(), 1);
        else
            unsetenv("TERM");
        pointer_reset();
        mouse = MouseState{};
        con::reset();
    }

  private:
    bool had_term_ = false;
    std::string saved_term_;
};

TEST_F(TerminalMouse, ReportsBecomePositionsAndButtonWords) {
    // A press and a release each get their own poll, while motions between them collapse: press,
    // two drags and release in one read need two polls. The limits clamp reports on the frame, so
    // column 1, row 50 gives (8, 384), not (0, 392). Reports beyond column 80 or row 50 change
    // neither position nor buttons. After a release out there the button still reads as held
    // (0x0C40), so the next press inside adds no press bit and its release gives 0x0E08.
    const Case cases[] = {
        {"SGR click in one read",
         "xterm-256color",
         {{"\x1b[<0;15;30M\x1b[<0;15;30m",
           {{0x0C41, 112, 232}, {0x0E08, 112, 232}, {0x0E00, 112, 232}}}}},
        {"SGR press, drag, release elsewhere",
         "xterm-256color",
         {{"\x1b[<0;10;26M", {{0x0C41, 72, 200}}},
          {"\x1b[<32;11;26M\x1b[<32;12;27M", {{0x0C40, 88, 208}}},
          {"\x1b[<0;13;28m", {{0x0E08, 96, 216}}}}},
        {"SGR motions before a release in one read",
         "xterm-256color",
         {{"\x1b[<0;10;26M\x1b[<32;11;26M\x1b[<32;12;27M\x1b[<0;13;28m",
           {{0x0C41, 72, 200}, {0x0E08, 96, 216}}}}},
        {"SGR sequence split between reads",
         "xterm-256color",
         {{"\x1b[<0;4", {{0x0E00, 312, 192}}}, {"1;2", {}}, {"6M", {{0x0C41, 320, 200}}}}},
        {"SGR right and middle buttons",
         "xterm-256color",
         {{"\x1b[<2;5;5M\x1b[<1;5;5M\x1b[<2;5;5m\x1b[<1;5;5m",
           {{0x0A82, 32, 32}, {0x0384, 32, 32}, {0x0710, 32, 32}, {0x0E20, 32, 32}}}}},
        {"SGR motion", "xterm-256color", {{"\x1b[<35;20;10M", {{0x0E00, 152, 72}}}}},
        {"SGR on the frame, within the limits",
         "xterm-256color",
         {{"\x1b[<35;1;50M", {{0x0E00, 8, 384}}}, {"\x1b[<35;80;1M", {{0x0E00, 624, 8}}}}},
        {"SGR click right of and below the picture does nothing",
         "xterm-256color",
         {{"\x1b[<35;40;30M", {{0x0E00, 312, 232}}},
          {"\x1b[<0;100;30M\x1b[<0;100;30m\x1b[<0;40;60M\x1b[<0;40;60m\x1b[<35;81;50M",
           {{0x0E00, 312, 232}, {0x0E00, 312, 232}}}}},
        {"SGR press inside, release outside: no click",
         "xterm-256color",
         {{"\x1b[<0;40;30M\x1b[<32;90;30M\x1b[<0;90;30m", {{0x0C41, 312, 232}, {0x0C40, 312, 232}}},
          {"\x1b[<0;20;30M\x1b[<0;20;30m", {{0x0E08, 152, 232}}}}},
        {"X10 click in one read",
         "tmux-256color",
         {{x10(0, 15, 30) + x10(3, 15, 30), {{0x0C41, 112, 232}, {0x0E08, 112, 232}}}}},
        {"X10 motion then click",
         "screen",
         {{x10(35, 40, 21), {{0x0E00, 312, 160}}},
          {x10(0, 41, 21) + x10(3, 42, 21), {{0x0C41, 320, 160}, {0x0E08, 328, 160}}}}},
    };
    for (const Case& c : cases) {
        // Clears the position, the buttons and any partly read input left by the previous row.
        SetUp();
        // Set before resetmouse, so that the reset runs under this row's terminal name.
        setenv("TERM", c.term, 1);
        ASSERT_NE(resetmouse(), 0) << c.name;
        setmouselimits(8, 624, 8, 384);
        int poll = 0;
        for (const Step& step : c.steps) {
            term::feed_input(reinterpret_cast<const unsigned char*>(step.read.data()),
                             step.read.size());
            for (const Expected& e : step.polls) {
                int16_t B = 0, x = 0, y = 0;
                wheremouse(&B, &x, &y);
                EXPECT_EQ(static_cast<uint16_t>(B), e.word) << c.name << " poll " << poll;
                EXPECT_EQ(x, e.x) << c.name << " poll " << poll;
                EXPECT_EQ(y, e.y) << c.name << " poll " << poll;
                ++poll;
            }
        }
        EXPECT_TRUE(con::console.keys.empty()) << c.name << ": mouse reports are no keys";
    }
}

TEST_F(TerminalMouse, KeysAndReportsInTheOrderTheyArrived) {
    setenv("TERM", "xterm-256color", 1);
    // Lets the terminal hold back later input while the pointer has a report that no poll has
    // seen; each release_input below then lets through what is no longer blocked.
    term::mouse_busy = pointer_busy;
    // a, a click, b: the click waits for a to be read, b for the click's
    // press and release to be seen by two polls.
    const std::string bytes = "a\x1b[<0;10;5M\x1b[<0;10;5mb";
    term::feed_input(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    int16_t B = 0, x = 0, y = 0;
    ASSERT_EQ(con::console.keys.size(), 1u);
    wheremouse(&B, &x, &y);
    EXPECT_EQ(static_cast<uint16_t>(B), 0x0E00) << "the click is not seen before a is read";
    EXPECT_EQ(con::getch(), 'a');
    term::release_input();
    EXPECT_TRUE(con::console.keys.empty());
    wheremouse(&B, &x, &y);
    EXPECT_EQ(static_cast<uint16_t>(B), 0x0C41);
    EXPECT_EQ(x, 72);
    EXPECT_EQ(y, 32);
    term::release_input();
    EXPECT_TRUE(con::console.keys.empty()) << "b waits for the release";
    wheremouse(&B, &x, &y);
    EXPECT_EQ(static_cast<uint16_t>(B), 0x0E08);
    term::release_input();
    ASSERT_EQ(con::console.keys.size(), 1u);
    EXPECT_EQ(con::getch(), 'b');
    // A failing ASSERT above leaves the test before this line; TearDown clears the hook in that
    // case.
    term::mouse_busy = nullptr;
}

}  // namespace
