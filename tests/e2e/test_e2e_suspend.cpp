// Suspended from a job-control shell and brought back: tonegrid gives the
// terminal back as at its end while it is stopped, and takes it over again
// with the whole picture after fg.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "demo_session.h"
#include "tmux_session.h"

using e2e::read_file;
using e2e::run_command;
using e2e::shell_quote;
using e2e::TmuxSession;

namespace {

class Suspend : public e2e::DemoTest {
  protected:
    // An interactive bash with job control in the pane; tonegrid is started
    // from its prompt after the shell's terminal mode is noted in
    // before.txt.
    std::unique_ptr<TmuxSession> start_in_shell() {
        auto s = std::make_unique<TmuxSession>(dir_, "PS1='$ ' bash --norc --noprofile -i");
        EXPECT_TRUE(s->wait_text("$")) << s->capture();
        s->text("stty -a > before.txt && " + demo_command());
        s->keys("Enter");
        EXPECT_TRUE(s->wait_text("Sound Analysis / Scanner Management")) << s->capture();
        return s;
    }

    // tonegrid's process: the child of the pane's bash, itself the child of
    // the pane's first process.
    static pid_t program_pid(const TmuxSession& s) {
        pid_t pid = -1;
        std::string p = s.pane_pid();
        for (int depth = 0; depth < 2; ++depth) {
            while (!p.empty() && p.back() == '\n') p.pop_back();
            if (p.empty()) return -1;
            p = read_file("/proc/" + p + "/task/" + p + "/children");
            while (!p.empty() && p.back() == ' ') p.pop_back();
        }
        if (!p.empty() && p.find(' ') == std::string::npos) pid = std::stoi(p);
        return pid;
    }

    static std::string modes(const TmuxSession& s) {
        return s.tmux("display -p -t t '#{alternate_on}#{mouse_any_flag}#{cursor_flag}'").out;
    }

    // The terminal's mode as `stty -a` gives it, read from outside the pane.
    static std::string pane_stty(const TmuxSession& s) {
        std::string tty = s.tmux("display -p -t t '#{pane_tty}'").out;
        while (!tty.empty() && tty.back() == '\n') tty.pop_back();
        return run_command("stty -a -F " + shell_quote(tty)).out;
    }

    static bool has_word(const std::string& stty, const std::string& word) {
        return (" " + stty + " ").find(" " + word + " ") != std::string::npos ||
               stty.find(" " + word + "\n") != std::string::npos;
    }
};

TEST_F(Suspend, StoppedGivesTheTerminalBackAndFgTakesItOverWithTheWholePicture) {
    auto s = start_in_shell();
    const pid_t pid = program_pid(*s);
    ASSERT_GT(pid, 0) << s->capture();
    ASSERT_EQ(modes(*s), "110\n");  // the alternate screen, mouse reports, no cursor

    kill(pid, SIGTSTP);
    ASSERT_TRUE(s->wait_text("Stopped")) << s->capture();
    EXPECT_EQ(modes(*s), "001\n") << "the shell's screen, no mouse reports, its cursor";
    EXPECT_EQ(s->capture().find("Scanner Management"), std::string::npos) << s->capture();
    s->text("stty -a > after.txt; echo stty-done");
    s->keys("Enter");
    ASSERT_TRUE(s->wait_text("stty-done\n")) << s->capture();
    const std::string before = read_file(dir_ + "/before.txt");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(read_file(dir_ + "/after.txt"), before) << "the shell's own terminal mode";

    s->text("fg");
    s->keys("Enter");
    ASSERT_TRUE(s->wait_text("Sound Analysis / Scanner Management")) << s->capture();
    EXPECT_TRUE(s->wait_for([&](const std::string&) { return modes(*s) == "110\n"; })) << modes(*s);
    const std::string mode = pane_stty(*s);
    EXPECT_TRUE(has_word(mode, "-icanon") && has_word(mode, "-echo")) << mode;
    // The whole picture, frame and list, not only what changes by itself.
    EXPECT_TRUE(s->wait_text("F2:Save Scanner File")) << s->capture();
    EXPECT_TRUE(s->wait_text("NOAA Weather Radio WX5")) << s->capture();

    // A key acts at once: no line editing holds it back until Enter.
    const std::string top = s->row(26);
    s->text("+");
    EXPECT_TRUE(s->wait_for([&](const std::string&) { return s->row(26) != top; })) << s->capture();

    s->keys("Escape");
    EXPECT_TRUE(s->wait_for([&](const std::string&) { return modes(*s) == "001\n"; })) << modes(*s);
    EXPECT_TRUE(s->wait_text("$ ")) << s->capture();
}

// Stopped and brought back twice: each stop gives the terminal back, each
// fg takes it over.
TEST_F(Suspend, StoppedAgainAfterComingBack) {
    auto s = start_in_shell();
    const pid_t pid = program_pid(*s);
    ASSERT_GT(pid, 0) << s->capture();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        kill(pid, SIGTSTP);
        ASSERT_TRUE(s->wait_for([&](const std::string&) { return modes(*s) == "001\n"; }))
            << s->capture();
        s->text("fg");
        s->keys("Enter");
        ASSERT_TRUE(s->wait_for([&](const std::string&) { return modes(*s) == "110\n"; }))
            << s->capture();
        EXPECT_TRUE(s->wait_text("Sound Analysis / Scanner Management")) << s->capture();
    }
    s->keys("Escape");
    EXPECT_TRUE(s->wait_text("$ ")) << s->capture();
}

}  // namespace
