// The terminal layer: the description it chooses and how it reads the
// terminal's input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminfo.h"
#include "test_terminal_util.h"

namespace {

// ---- Terminal descriptions --------------------------------------------------

TEST(Terminal, MouseProtocolFromTheDescription) {
    // A null name stands for TERM being unset, which the failure message prints as "(unset)". The
    // tmux and screen names expect X10 because their own descriptions are found; the fallback test
    // below expects SGR for unknown names of those families.
    const struct {
        const char* term;
        term::MouseProtocol p;
    } cases[] = {
        {"xterm-256color", term::MouseProtocol::SGR},
        {"xterm", term::MouseProtocol::SGR},
        {"tmux-256color", term::MouseProtocol::X10},
        {"screen", term::MouseProtocol::X10},
        {"dumb", term::MouseProtocol::None},
        {"no-such-terminal", term::MouseProtocol::None},
        {nullptr, term::MouseProtocol::None},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that each name has its own object, alive while the protocol
        // is queried.
        WithTerm t(c.term);
        EXPECT_EQ(term::mouse_protocol(), c.p) << (c.term ? c.term : "(unset)");
    }
}

// Names this machine has no description for: the xterm-like families are
// drawn with a base description and SGR reports, and say so; others have
// no mouse, as before. The names are ones no terminfo package ships.
TEST(Terminal, FallbackForXtermLikeNamesWithoutADescription) {
    using P = term::MouseProtocol;
    const struct {
        const char* term;
        // Null means no override was given. An empty string must behave the same way and give no
        // note, as the row with "" checks.
        const char* mouse;
        // The description expected to be used for drawing; empty when none is chosen, in which
        // case no mouse is expected either.
        const char* entry;
        P p;
        // Only whether a note is expected; the exact wording is compared for two cases after the
        // loop.
        bool note;
    } cases[] = {
        {"wezterm", nullptr, "xterm-256color", P::SGR, true},
        {"xterm-ghostty", nullptr, "xterm-256color", P::SGR, true},
        {"xterm-no-such-variant", nullptr, "xterm-256color", P::SGR, true},
        {"kitty-no-such", nullptr, "xterm-256color", P::SGR, true},
        {"foot-no-such", nullptr, "xterm-256color", P::SGR, true},
        {"alacritty-no-such", nullptr, "xterm-256color", P::SGR, true},
        {"contour", nullptr, "xterm-256color", P::SGR, true},
        {"st-no-such", nullptr, "xterm-256color", P::SGR, true},
        {"konsole-no-such", nullptr, "xterm-256color", P::SGR, true},
        {"tmux-no-such", nullptr, "tmux-256color", P::SGR, true},
        {"screen.no-such", nullptr, "screen-256color", P::SGR, true},
        {"stupid", nullptr, "", P::None, false},
        {"no-such-terminal", nullptr, "", P::None, false},
        {"", nullptr, "", P::None, false},
        {nullptr, nullptr, "", P::None, false},
        {"dumb", nullptr, "dumb", P::None, false},
        {"vt100", nullptr, "vt100", P::None, false},
        {"xterm-256color", nullptr, "xterm-256color", P::SGR, false},
        // TONEGRID_MOUSE overrides the mouse only.
        {"xterm-256color", "none", "xterm-256color", P::None, false},
        {"tmux-256color", "sgr", "tmux-256color", P::SGR, false},
        {"xterm-256color", "X10", "xterm-256color", P::X10, false},
        {"wezterm", "none", "xterm-256color", P::None, true},
        {"dumb", "sgr", "dumb", P::SGR, false},
        {"xterm-256color", "", "xterm-256color", P::SGR, false},
        {"xterm-256color", "mouse\x1b]0;x\a", "xterm-256color", P::SGR, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term ? c.term : "(unset)") + " / " + (c.mouse ? c.mouse : "-"));
        // Both settings are passed as arguments, so these cases need no change to the environment.
        const term::TerminalChoice got = term::choose_terminal(c.term, c.mouse);
        // Two rows expect this entry, "tmux-no-such" and "tmux-256color" with "sgr"; where it
        // cannot be opened, all checks for both are passed over.
        if (std::string(c.entry) == "tmux-256color" &&
            !terminfo::Description().open("tmux-256color"))
            continue;  // not installed here
        EXPECT_EQ(got.entry, c.entry);
        EXPECT_EQ(got.mouse, c.p);
        EXPECT_EQ(!got.note.empty(), c.note) << got.note;
        // The guard matters: back() on an empty string is undefined.
        if (!got.note.empty()) {
            EXPECT_EQ(got.note.back(), '\n');
            EXPECT_EQ(got.note.find('\x1b'), std::string::npos) << "outside text escaped";
        }
    }
    EXPECT_EQ(term::choose_terminal("wezterm", nullptr).note,
              "tonegrid: no terminal description for TERM=wezterm; used xterm-256color with SGR "
              "mouse reports\n");
    // The override is quoted back with its control bytes spelled out: ESC becomes \e and BEL
    // becomes \x07, while the printable "]0;x" between them stays as it is.
    EXPECT_EQ(term::choose_terminal("xterm-256color", "mouse\x1b]0;x\a").note,
              "tonegrid: TONEGRID_MOUSE=mouse\\e]0;x\\x07 not understood (sgr, x10 or none); "
              "ignored\n");
    // The same fallback once more, this time reached through TERM instead of an argument.
    WithTerm t("wezterm");
    EXPECT_EQ(term::mouse_protocol(), term::MouseProtocol::SGR);
}

// Input from a terminal is read without a poll before each read, through a
// non-blocking description of its own: the shell's stays blocking.
TEST(Input, ReadsATerminalWithoutBlockingAndLeavesItBlocking) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        GTEST_SKIP() << "no pseudo-terminals on this system (" << strerror(errno) << ")";
    // The slave side can be opened only after the master has been granted and unlocked.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    int saved = dup(0);
    // Descriptor 0 and slave now share one open file description, status flags included, so a
    // non-blocking flag set on that description would show in the F_GETFL checks on 0.
    dup2(slave, 0);
    term::input_state = term::InputState{};
    {
        // The inner scope ends this object while descriptor 0 is still the pseudo-terminal, before
        // the shell's input is put back.
        FakeTerminal t("xterm-256color", 80, 50);
        EXPECT_EQ(fcntl(0, F_GETFL) & O_NONBLOCK, 0);
        // A blocking read would hang the test here, and finding no input must not count as the end
        // of input, hence the quit check below.
        term::pump(false);  // nothing typed: returns at once
        EXPECT_TRUE(con::console.keys.empty());
        EXPECT_FALSE(term::quit_requested());
        // No newline follows, so the poll below can succeed only if the slave is not collecting
        // whole lines.
        ASSERT_EQ(write(master, "ab", 2), 2);
        struct pollfd p {
            slave, POLLIN, 0
        };
        ASSERT_EQ(poll(&p, 1, 5000), 1);  // the terminal passes the bytes on
        term::pump(false);
        EXPECT_EQ(std::vector<uint8_t>(con::console.keys.begin(), con::console.keys.end()),
                  (std::vector<uint8_t>{'a', 'b'}));
        // With nothing new to read, the two keys stay queued, neither repeated nor dropped.
        term::pump(false);
        EXPECT_EQ(con::console.keys.size(), 2u);
        EXPECT_FALSE(term::quit_requested());
    }
    EXPECT_EQ(fcntl(0, F_GETFL) & O_NONBLOCK, 0);
    // Standard input is restored before the pseudo-terminal is closed, so descriptor 0 never
    // refers to a terminal whose master has gone.
    dup2(saved, 0);
    close(saved);
    close(slave);
    close(master);
    // Input state gathered from the pseudo-terminal must not reach later tests.
    term::input_state = term::InputState{};
}

}  // namespace
