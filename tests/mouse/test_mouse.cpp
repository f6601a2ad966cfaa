/*
 * Checks the mouse calls against a fake driver. The fixture puts fake_entry into the global mouse
 * state, each mouse call reaches it with a set of registers, and the tests compare either the
 * recorded registers or the values handed back. The fake driver and the mouse state are both
 * globals, so SetUp runs before each table row as well as before each test; otherwise recorded
 * calls and the previous buttons would leak into the next row.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mouse/mouse.h"

namespace {

// A driver that records every call and answers function 3 from a script.
struct FakeDriver {
    std::vector<MouseRegs> calls;
    std::vector<uint16_t> buttons;  // BX for successive function 3 calls
    size_t next = 0;
    uint16_t reset_status = 0xFFFF;
};
FakeDriver fake;

// The registers are recorded before an answer is written, so calls holds what the caller sent.
// Once the script runs out, function 3 reports no buttons.
void fake_entry(MouseRegs& regs) {
    fake.calls.push_back(regs);
    if (regs.ax == 0) {
        regs.ax = fake.reset_status;
        regs.bx = 3;
    } else if (regs.ax == 3) {
        regs.bx = fake.next < fake.buttons.size() ? fake.buttons[fake.next++] : 0;
        regs.cx = 320;
        regs.dx = 208;
    }
}

class MouseCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        fake = FakeDriver{};
        mouse = MouseState{};
        mouse.driver = fake_entry;
    }
    void TearDown() override { mouse = MouseState{}; }
};

struct ButtonCase {
    const char* name;
    std::vector<uint16_t> raw;       // the driver's button state at each call
    std::vector<uint16_t> expected;  // the event words delivered
};

// In the event word bits 0-2 mark a press since the last call, bits 3-5 a release, bits 6-8 a
// button held and bits 9-11 a button up, each group in the order left, right, middle. Raw 1 then 3
// gives 0x08C2 on the second call: right newly pressed (0x002), left and right held (0x0C0),
// middle up (0x800).
TEST_F(MouseCalls, ButtonEventWord) {
    const ButtonCase cases[] = {
        {"nothing down", {0, 0}, {0x0E00, 0x0E00}},
        {"left pressed, held, let go", {1, 1, 0}, {0x0C41, 0x0C40, 0x0E08}},
        {"right pressed while left held", {1, 3}, {0x0C41, 0x08C2}},
        {"both let go together", {3, 0}, {0x08C3, 0x0E18}},
        {"middle click", {4, 0}, {0x0704, 0x0E20}},
        // Bits above the three buttons never reach the word.
        {"stray high bits", {0xFFF9, 0xFFF8}, {0x0C41, 0x0E08}},
    };
    for (const ButtonCase& c : cases) {
        SetUp();
        fake.buttons = c.raw;
        for (size_t i = 0; i < c.raw.size(); ++i) {
            // Start values that no case expects, so an output left unwritten fails.
            int16_t B = 0x7777, x = -1, y = -1;
            wheremouse(&B, &x, &y);
            EXPECT_EQ(static_cast<uint16_t>(B), c.expected[i]) << c.name << " call " << i;
            EXPECT_EQ(x, 320) << c.name;
            EXPECT_EQ(y, 208) << c.name;
        }
    }
}

TEST_F(MouseCalls, OldButtonKeepsTheWholeWordAndResetLeavesIt) {
    fake.buttons = {1};
    int16_t B, x, y;
    wheremouse(&B, &x, &y);
    EXPECT_EQ(mouse.oldbutton, 1);
    EXPECT_NE(resetmouse(), 0);
    EXPECT_EQ(mouse.oldbutton, 1);
    fake.buttons = {0xFFF8};
    // The first wheremouse moved next to 1; left there, the new one-entry script would count as
    // used up and answer 0.
    fake.next = 0;
    wheremouse(&B, &x, &y);
    EXPECT_EQ(static_cast<uint16_t>(mouse.oldbutton), 0xFFF8);
}

TEST_F(MouseCalls, EachCallReachesTheDriverWithItsRegisters) {
    struct Expected {
        uint16_t ax, cx, dx;
    };
    struct CallCase {
        const char* name;
        void (*run)();
        std::vector<Expected> calls;
    };
    const CallCase cases[] = {
        {"resetmouse", [] { resetmouse(); }, {{0, 0, 0}}},
        {"showmouse", [] { showmouse(); }, {{1, 0, 0}}},
        {"hidemouse", [] { hidemouse(); }, {{2, 0, 0}}},
        {"wheremouse",
         [] {
             int16_t B, x, y;
             wheremouse(&B, &x, &y);
         },
         {{3, 0, 0}}},
        {"movemouse", [] { movemouse(120, 248); }, {{4, 120, 248}}},
        {"setmouselimits", [] { setmouselimits(8, 624, 8, 384); }, {{7, 8, 624}, {8, 8, 384}}},
        {"setmousespeed", [] { setmousespeed(10, 12); }, {{15, 10, 12}}},
    };
    for (const CallCase& c : cases) {
        SetUp();
        c.run();
        // Stops before the index loop if the number of calls differs. setmouselimits makes two,
        // function 7 for x and then 8 for y.
        ASSERT_EQ(fake.calls.size(), c.calls.size()) << c.name;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(fake.calls[i].ax, c.calls[i].ax) << c.name << " call " << i;
            EXPECT_EQ(fake.calls[i].cx, c.calls[i].cx) << c.name << " call " << i;
            EXPECT_EQ(fake.calls[i].dx, c.calls[i].dx) << c.name << " call " << i;
        }
    }
}

TEST_F(MouseCalls, ResetReportsTheDriverStatus) {
    fake.reset_status = 0;
    EXPECT_EQ(resetmouse(), 0);
    fake.reset_status = 0xFFFF;
    EXPECT_NE(resetmouse(), 0);
}

}  // namespace
