#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/terminal/pointer.h"
#include "platform/terminal/terminal.h"

namespace {

PointerReport at(PointerReport::Kind kind, int col, int row, int button = 0) {
    PointerReport r;
    r.kind = kind;
    r.button = button;
    r.col = col;
    r.row = row;
    return r;
}

// Calls into the device as the mouse driver calls do, register by register.
MouseRegs call(uint16_t ax, int cx = 0, int dx = 0) {
    MouseRegs regs;
    regs.ax = ax;
    regs.cx = static_cast<uint16_t>(cx);
    regs.dx = static_cast<uint16_t>(dx);
    pointer_driver(regs);
    return regs;
}

int resetmouse() {
    return call(0).ax;
}
void setmouselimits(int xmin, int xmax, int ymin, int ymax) {
    call(7, xmin, xmax);
    call(8, ymin, ymax);
}
void movemouse(int x, int y) {
    call(4, x, y);
}

struct Poll {
    uint16_t buttons;  // the raw state: bit 0 left, 1 right, 2 middle
    int16_t x, y;
};

Poll poll() {
    const MouseRegs regs = call(3);
    return {regs.bx, static_cast<int16_t>(regs.cx), static_cast<int16_t>(regs.dx)};
}

// The device as the program sets it up: present, bounded, given its speed.
class PointerDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_term_ = std::getenv("TERM") ? std::getenv("TERM") : "";
        had_term_ = std::getenv("TERM") != nullptr;
        setenv("TERM", "xterm-256color", 1);
        pointer_reset();
        ASSERT_NE(resetmouse(), 0);
        setmouselimits(8, 624, 8, 384);
        call(15, 10, 10);  // speed: accepted
    }
    void TearDown() override {
        if (had_term_)
            setenv("TERM", saved_term_.c_str(), 1);
        else
            unsetenv("TERM");
        pointer_reset();
    }

  private:
    std::string saved_term_;
    bool had_term_ = false;
};

TEST_F(PointerDevice, PresentOnlyWhereTheTerminalReportsTheMouse) {
    struct Case {
        const char* term;
        term::MouseProtocol protocol;
    };
    const Case cases[] = {
        {"xterm-256color", term::MouseProtocol::SGR}, {"tmux-256color", term::MouseProtocol::X10},
        {"screen", term::MouseProtocol::X10},         {"dumb", term::MouseProtocol::None},
        {"vt100", term::MouseProtocol::None},
    };
    for (const Case& c : cases) {
        setenv("TERM", c.term, 1);
        EXPECT_EQ(term::mouse_protocol(), c.protocol) << c.term;
        MouseRegs regs;
        regs.ax = 0;
        pointer_driver(regs);
        if (c.protocol == term::MouseProtocol::None) {
            EXPECT_EQ(regs.ax, 0) << c.term;
            EXPECT_EQ(resetmouse(), 0) << c.term;
        } else {
            EXPECT_NE(regs.ax, 0) << c.term;
            EXPECT_EQ(regs.bx, 3) << c.term << ": three buttons";
            EXPECT_NE(resetmouse(), 0) << c.term;
        }
    }
}

TEST_F(PointerDevice, CellsBecomeMouseUnitsWithinTheLimits) {
    struct Case {
        int col, row;
        int16_t x, y;
    };
    const Case cases[] = {
        {41, 26, 320, 200},                        // inside: 8 (c - 1), 8 (r - 1)
        {2, 2, 8, 8},                              // the lowest allowed cell
        {79, 49, 624, 384},                        // the highest allowed cell
        {1, 1, 8, 8},                              // the frame: pulled in to the limits
        {80, 50, 624, 384}, {200, 300, 624, 384},  // a terminal larger than the screen
        {0, -5, 8, 8},                             // nonsense from the terminal
    };
    for (const Case& c : cases) {
        pointer_report(at(PointerReport::Motion, c.col, c.row));
        const Poll p = poll();
        EXPECT_EQ(p.x, c.x) << c.col << "," << c.row;
        EXPECT_EQ(p.y, c.y) << c.col << "," << c.row;
        EXPECT_EQ(p.buttons, 0) << "motion changes no button";
    }
}

TEST_F(PointerDevice, LimitsPullInTheCurrentPositionAndAcceptEitherOrder) {
    pointer_report(at(PointerReport::Motion, 60, 40));
    EXPECT_EQ(poll().x, 472);
    setmouselimits(400, 16, 8, 104);  // reversed horizontal bounds
    Poll p = poll();
    EXPECT_EQ(p.x, 400);
    EXPECT_EQ(p.y, 104);
    pointer_report(at(PointerReport::Motion, 1, 1));
    p = poll();
    EXPECT_EQ(p.x, 16);
    EXPECT_EQ(p.y, 8);
}

TEST_F(PointerDevice, MoveHoldsUntilTheNextReport) {
    pointer_report(at(PointerReport::Motion, 15, 30));
    poll();
    movemouse(112, 240);
    Poll p = poll();
    EXPECT_EQ(p.x, 112);
    EXPECT_EQ(p.y, 240);
    EXPECT_EQ(poll().y, 240) << "no report: the moved position stays";
    movemouse(1000, 0);
    p = poll();
    EXPECT_EQ(p.x, 624) << "moved within the limits";
    EXPECT_EQ(p.y, 8);
    pointer_report(at(PointerReport::Motion, 10, 10));
    p = poll();
    EXPECT_EQ(p.x, 72);
    EXPECT_EQ(p.y, 72);
}

TEST_F(PointerDevice, AClickInOneReadIsSeenAsPressThenRelease) {
    // Press and release arrive together, the release a cell further on, and
    // a motion after it.
    pointer_report(at(PointerReport::Motion, 20, 20));
    pointer_report(at(PointerReport::Press, 30, 30, 0));
    pointer_report(at(PointerReport::Release, 31, 30, 0));
    pointer_report(at(PointerReport::Motion, 40, 40));
    pointer_report(at(PointerReport::Motion, 41, 42));

    Poll p = poll();
    EXPECT_EQ(p.buttons, 1);
    EXPECT_EQ(p.x, 232);
    EXPECT_EQ(p.y, 232);
    p = poll();
    EXPECT_EQ(p.buttons, 0) << "the release, at the next read";
    EXPECT_EQ(p.x, 240) << "at the cell where the button was let go";
    EXPECT_EQ(p.y, 232);
    p = poll();
    EXPECT_EQ(p.buttons, 0);
    EXPECT_EQ(p.x, 320) << "the run of motions gives its last position";
    EXPECT_EQ(p.y, 328);
}

TEST_F(PointerDevice, ButtonsAndWheel) {
    const PointerReport reports[] = {
        at(PointerReport::Press, 10, 10, 1),    // right down
        at(PointerReport::Wheel, 50, 40, 0),    // ignored, position too
        at(PointerReport::Press, 10, 10, 0),    // left down too
        at(PointerReport::Press, 10, 10, 0),    // repeated: no change
        at(PointerReport::Release, 10, 10, 1),  // right up
        at(PointerReport::Press, 10, 10, 2),    // middle down
        at(PointerReport::Release, 10, 10, 0), at(PointerReport::Release, 10, 10, 2),
        at(PointerReport::Release, 10, 10, 2),  // released twice: no change
    };
    for (const PointerReport& r : reports) pointer_report(r);
    // One change of the buttons per read.
    const uint16_t expected[] = {2, 3, 1, 5, 4, 0, 0};
    for (uint16_t state : expected) {
        const Poll p = poll();
        EXPECT_EQ(p.buttons, state);
        EXPECT_EQ(p.x, 72);
        EXPECT_EQ(p.y, 72);
    }
}

TEST_F(PointerDevice, ManyReportsWithoutAPollStayConsistent) {
    // Far more than the device keeps waiting: the oldest are applied as
    // they come, and the last click is still seen in full.
    for (int i = 0; i < 10000; ++i) {
        pointer_report(at(PointerReport::Press, 5, 5, 0));
        pointer_report(at(PointerReport::Release, 5, 5, 0));
    }
    pointer_report(at(PointerReport::Press, 6, 6, 0));
    pointer_report(at(PointerReport::Release, 7, 7, 0));
    Poll before{}, p{};
    int polls = 0;
    do {
        before = p;
        p = poll();
        ++polls;
    } while (p.x != 48 && polls < 30000);
    ASSERT_LT(polls, 30000);
    EXPECT_LE(polls, 4200) << "no more waiting than the device keeps";
    EXPECT_EQ(before.buttons, 1) << "the last press";
    EXPECT_EQ(before.x, 40);
    EXPECT_EQ(p.buttons, 0) << "then its release";
    EXPECT_EQ(p.y, 48);
    EXPECT_EQ(poll().buttons, 0);
}

}  // namespace
