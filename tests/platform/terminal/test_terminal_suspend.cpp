// A stop (SIGTSTP) while the terminal is taken over: it is given back as at
// the end before the program stops, and taken over again with the whole
// picture once it goes on. The program runs in a child, drawing on a memory
// file and reading a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/terminal/console.h"
#include "platform/terminal/terminal.h"
#include "test_terminal_util.h"

namespace {

using namespace std::chrono_literals;

void window(int& cols, int& rows) {
    cols = 80;
    rows = 50;
}

// Draws HELLO and flushes every few milliseconds until asked to quit.
[[noreturn]] void run_child(int out_fd, int in_fd) {
    // A group of its own below the test's: in a group without a parent
    // outside it (the test run with no terminal, as under setsid) the kernel
    // drops a stop signal's stop, and the waits below would never end.
    setpgid(0, 0);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    term::attach(term::Device{out_fd, in_fd, window});
    term::install();
    con::reset();
    con::textmode(con::C4350);  // takes the terminal over
    con::gotoxy(1, 1);
    con::cputs("HELLO");
    while (!term::quit_requested()) {
        term::flush();
        usleep(2000);
    }
    term::restore();
    _exit(0);
}

class TerminalSuspend : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0) GTEST_SKIP() << "no pseudo-terminals on this system";
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        out_ = memfd_create("tty", 0);
        ASSERT_GE(out_, 0);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            kill(pid_, SIGCONT);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, slave_, master_})
            if (fd >= 0) close(fd);
    }

    // What the child sent since the last call.
    std::string take() { return read_on(out_, read_); }
    // Collects what the child sends until it holds all of `parts`.
    bool sent_all(std::string& got, std::initializer_list<const char*> parts) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        auto all = [&] {
            for (const char* p : parts)
                if (!contains(got, p)) return false;
            return true;
        };
        while (!all() && std::chrono::steady_clock::now() < end) {
            got += take();
            std::this_thread::sleep_for(2ms);
        }
        return all();
    }
    bool line_editing() const {
        struct termios t {};
        tcgetattr(slave_, &t);
        return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
    }

    int master_ = -1, slave_ = -1, out_ = -1;
    pid_t pid_ = -1;
    size_t read_ = 0;
};

TEST_F(TerminalSuspend, StopGivesTheTerminalBackAndGoingOnTakesItOverWithTheWholePicture) {
    ASSERT_TRUE(line_editing());
    std::fflush(nullptr);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) run_child(out_, slave_);

    std::string got;
    ASSERT_TRUE(sent_all(got, {"\x1b[?1049h", "\x1b[?1003h", "HELLO"})) << got;
    EXPECT_FALSE(line_editing());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        got = take();
        ASSERT_EQ(kill(pid_, SIGTSTP), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid_, &status, WUNTRACED), pid_);
        ASSERT_TRUE(WIFSTOPPED(status));
        EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
        got += take();
        // As at the end: mouse reports off, the cursor back, the shell's
        // screen, the shell's terminal mode.
        EXPECT_TRUE(contains(got, "\x1b[?1003l")) << got;
        EXPECT_TRUE(contains(got, "\x1b[?25h")) << got;
        EXPECT_TRUE(contains(got, "\x1b[?1049l")) << got;
        EXPECT_TRUE(line_editing());

        got.clear();
        ASSERT_EQ(kill(pid_, SIGCONT), 0);
        EXPECT_TRUE(sent_all(got, {"\x1b[?1049h", "\x1b[?1003h", "\x1b[?25l", "HELLO"})) << got;
        EXPECT_FALSE(line_editing());
    }

    // A stop that is not ours (SIGSTOP cannot be caught) leaves the terminal
    // in our mode; the return draws anew, and the end still gives back the
    // shell's mode, not ours.
    got = take();
    ASSERT_EQ(kill(pid_, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid_, &status, WUNTRACED), pid_);
    ASSERT_TRUE(WIFSTOPPED(status));
    got.clear();
    ASSERT_EQ(kill(pid_, SIGCONT), 0);
    EXPECT_TRUE(sent_all(got, {"\x1b[?1049h", "HELLO"})) << got;
    EXPECT_FALSE(line_editing());

    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(line_editing());
}

}  // namespace
