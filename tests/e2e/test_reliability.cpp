// No edit lost and no terminal left broken: tonegrid in a real terminal
// emulator, ended by signals from outside and by a file-size limit.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "demo_session.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::run_command;
using e2e::shell_quote;
using e2e::TmuxSession;

namespace {

class Reliability : public e2e::DemoTest {
  protected:
    // tonegrid on the scratch copy with the demo's sound, after `prefix`
    // (shell commands such as a ulimit) and through `wrapper` (a command that
    // runs it, such as setpriv).
    std::unique_ptr<TmuxSession> start(const std::string& prefix = "",
                                       const std::string& wrapper = "") {
        e2e::DemoRun run;
        run.before = prefix;
        run.wrapper = wrapper;
        return start_demo(run);
    }

    // Toggles the first flag of the top row: an unsaved change.
    void edit(const TmuxSession& s) {
        std::string before = s.row(26);
        s.click(22, 26);
        ASSERT_TRUE(s.wait_for([&](const std::string&) { return s.row(26) != before; }))
            << s.capture();
    }

    // tonegrid's process: the one child of the pane's shell.
    static pid_t program_pid(const TmuxSession& s) {
        std::string shell = s.pane_pid();
        while (!shell.empty() && shell.back() == '\n') shell.pop_back();
        std::string kids = read_file("/proc/" + shell + "/task/" + shell + "/children");
        return kids.empty() ? -1 : std::stoi(kids);
    }

    // The first flag of the first record line of a scanner file's text.
    static char first_flag(const std::string& text) {
        size_t l1 = text.find("\r\n") + 2;
        return text.size() > l1 + 17 ? text[l1 + 17] : '?';
    }

    static bool terminal_given_back(const TmuxSession& s) {
        return s.tmux("display -p -t t '#{alternate_on}#{mouse_any_flag}#{mouse_sgr_flag}'").out ==
               "000\n";
    }
};

class EndsAsEsc : public Reliability, public ::testing::WithParamInterface<int> {};

// These signals used to end tonegrid with the terminal raw and the edits
// lost (or, for SIGQUIT, with a core); now each ends it as ESC does.
TEST_P(EndsAsEsc, SavesAndGivesTheTerminalBack) {
    auto s = start();
    edit(*s);
    pid_t pid = program_pid(*s);
    ASSERT_GT(pid, 0);
    kill(pid, GetParam());
    EXPECT_EQ(s->wait_exit(), 0) << s->capture();
    EXPECT_NE(first_flag(read_file(scn_)), first_flag(original_));
    EXPECT_TRUE(terminal_given_back(*s));
    EXPECT_FALSE(fs::exists(scn_ + ".recovery"));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndsAsEsc,
                         ::testing::Values(SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                                           SIGPROF, SIGTERM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

class DeadlySignal : public Reliability, public ::testing::WithParamInterface<int> {};

// A deadly signal from outside used to give the terminal back but lose the
// edits; now they are in the recovery file, and one line names it.
TEST_P(DeadlySignal, KeepsTheEditsAndGivesTheTerminalBack) {
    const int sig = GetParam();
    auto s = start();
    edit(*s);
    pid_t pid = program_pid(*s);
    ASSERT_GT(pid, 0);
    kill(pid, sig);
    EXPECT_EQ(s->wait_exit(), 128 + sig);
    EXPECT_EQ(read_file(scn_), original_);
    std::string recovery = read_file(scn_ + ".recovery");
    ASSERT_FALSE(recovery.empty());
    EXPECT_EQ(recovery.size(), original_.size());
    EXPECT_NE(first_flag(recovery), first_flag(original_));
    // The line, as the 80-column terminal wraps it.
    const std::string line = "tonegrid: caught deadly signal SIG" + std::string(sigabbrev_np(sig)) +
                             "; unsaved changes were kept in demo.scn.recovery";
    EXPECT_TRUE(s->wait_for([&](std::string screen) {
        std::erase(screen, '\n');
        return screen.find(line) != std::string::npos;
    })) << s->capture();
    EXPECT_TRUE(terminal_given_back(*s));
}

INSTANTIATE_TEST_SUITE_P(Signals, DeadlySignal,
                         ::testing::Values(SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Under a file-size limit smaller than the table, F2 used to end tonegrid
// by SIGXFSZ with the terminal left in its mode and a temporary file left.
// Now the save fails as any other: the note, the file untouched, nothing
// left behind, and the program goes on.
TEST_F(Reliability, FileSizeLimitMakesTheSaveFailNotTheProgram) {
    auto s = start("ulimit -f 2 && ");  // 1 KiB: less than the table
    edit(*s);
    s->keys("F2");
    EXPECT_TRUE(s->wait_text("File too large")) << s->capture();
    EXPECT_TRUE(s->wait_text("Could not save:"));
    EXPECT_EQ(read_file(scn_), original_);
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 255);
    EXPECT_TRUE(s->wait_text("Error saving scanner file demo.scn: File too large")) << s->capture();
    EXPECT_TRUE(terminal_given_back(*s));
    EXPECT_EQ(read_file(scn_), original_);
    for (const auto& e : fs::directory_iterator(dir_)) {
        std::string name = e.path().filename();
        EXPECT_TRUE(name == "demo.scn" || name.rfind(".tg-e2e-", 0) == 0) << name;
    }
}

}  // namespace

namespace {

// Made read-only while tonegrid ran: F2 says so instead of replacing it, and
// at the end the edits go to the recovery file.
TEST_F(Reliability, FileMadeReadOnlyWhileRunningIsNotReplaced) {
    auto s = start();
    edit(*s);
    fs::permissions(scn_, fs::perms(0444));
    s->keys("F2");
    EXPECT_TRUE(s->wait_text("the file is read-only")) << s->capture();
    EXPECT_EQ(read_file(scn_), original_);
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 255);
    EXPECT_TRUE(s->wait_text("Error saving scanner file demo.scn: the file is read-only"))
        << s->capture();
    EXPECT_EQ(read_file(scn_), original_);
    EXPECT_EQ(fs::status(scn_).permissions(), fs::perms(0444));
    EXPECT_NE(first_flag(read_file(scn_ + ".recovery")), first_flag(original_));
}

}  // namespace

namespace {

// As a user who may write the file but not add one to its directory (setpriv
// runs tonegrid as that user): F2 used to fail with "Permission denied"; the
// file is now rewritten in place, keeping its owner, with nothing left over.
TEST_F(Reliability, UnprivilegedUserSavesInADirectoryThatTakesNoNewFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run tonegrid as another user";
    if (run_command("command -v setpriv >/dev/null").status != 0)
        GTEST_SKIP() << "setpriv is not installed";
    // The program and the demo's sounds must be within the user's reach: a
    // checkout under a private directory (mktemp -d, a home) is not.
    const std::string reach = "test -x " + shell_quote(TONEGRID_BIN) + " && test -r " +
                              shell_quote(std::string(SOURCE_DIR) + "/demo/demo.env");
    if (run_command("setpriv --reuid=41001 --regid=41001 --clear-groups sh -c " +
                    shell_quote(reach))
            .status != 0)
        GTEST_SKIP() << "user 41001 cannot reach " << TONEGRID_BIN << " or " << SOURCE_DIR;
    const uid_t user = 41001;
    ASSERT_EQ(chown(scn_.c_str(), user, user), 0);
    fs::permissions(scn_, fs::perms(0644));
    fs::permissions(dir_, fs::perms(0555));  // root's: the user adds nothing
    auto s = start("export TMPDIR=/tmp && ", "setpriv --reuid=41001 --regid=41001 --clear-groups");
    edit(*s);
    s->keys("F2");
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return first_flag(read_file(scn_)) != first_flag(original_);
    })) << s->capture();
    EXPECT_EQ(read_file(scn_).size(), original_.size());
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0) << s->capture();
    struct stat st {};
    stat(scn_.c_str(), &st);
    EXPECT_EQ(st.st_uid, user);
    fs::permissions(dir_, fs::perms(0755));
    for (const auto& e : fs::directory_iterator(dir_)) {
        std::string name = e.path().filename();
        EXPECT_TRUE(name == "demo.scn" || name.rfind(".tg-e2e-", 0) == 0) << name;
    }
}

}  // namespace
