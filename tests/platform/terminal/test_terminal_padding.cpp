// Delays in terminal descriptions ($<5>): taken out of every capability
// string, so that none reaches the terminal as text.
#include <gtest/gtest.h>

#include <string>

#include "base/printable.h"
#include "platform/terminal/console.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminfo.h"
#include "test_terminal_util.h"

namespace {

TEST(Padding, DelaysAreTakenOutOfCapabilityStrings) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
        {"\x1b[%i%p1%d;%p2%dH$<5>", "\x1b[%i%p1%d;%p2%dH"},
        {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
        {"$<2>\x1b[7m", "\x1b[7m"},
        {"\x1b[?5h$<200/>\x1b[?5l", "\x1b[?5h\x1b[?5l"},
        {"$<2.5*>x", "x"},
        {"$<10*/>x$</3>", "x$</3>"},
        {"$<.5>y", "y"},
        {"$<1>$<2>", ""},
        {"$$<3>", "$"},
        // Not delays: left as they are.
        {"$<*>", "$<*>"},
        {"$<>", "$<>"},
        {"$<5", "$<5"},
        {"$<5x>", "$<5x>"},
        {"$<1.2.3>", "$<1.2.3>"},
        {"a$b<5>", "a$b<5>"},
        {"$", "$"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(terminfo::strip_padding(c.in), c.out) << printable(c.in);
}

// A take-over, a frame of text in several colours and the give-back on
// descriptions with delays in their strings (vt100's are in nearly all),
// and on some without.
TEST(Padding, NoDelayReachesTheTerminal) {
    WithEnv mouse("TONEGRID_MOUSE", "sgr");
    for (const char* name : {"vt100", "vt102", "vt220", "ansi", "linux", "xterm-256color", "screen",
                             "tmux-256color"}) {
        SCOPED_TRACE(name);
        terminfo::Description d;
        if (!d.open(name)) continue;  // not every description is installed everywhere
        std::string sent;
        {
            FakeTerminal t(name, 80, 50);
            for (int row = 1; row <= 50; row += 7) {
                con::gotoxy(row, row);
                con::textcolor(row % 16);
                con::textbackground(row % 8);
                con::cputs("Scanner");
            }
            con::putch(7);
            term::flush();
            term::restore();
            sent = t.take();
        }
        EXPECT_TRUE(contains(sent, "Scanner"));
        EXPECT_FALSE(contains(sent, "$<")) << printable(sent);
    }
}

}  // namespace
