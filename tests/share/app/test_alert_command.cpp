// --on-alert: the command's words, the program started without a shell
// with the header in its environment, never waited for and reaped after.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "share/app/alert_command.h"
#include "test_files.h"

namespace {

// Holds no blanks and no shell syntax, so a test that needs hostile text appends it.
const std::string kTornado = "ZCZC-WXR-TOR-048113+0030-3650000-KDFW/NWS-";

// Reaps until every program has ended (they end at once).
void reap_all(AlertCommand& c) {
    // Bounds the wait at 2000 rounds of 5 ms, about ten seconds of sleep. It then returns even if
    // programs are still running, so a test that depends on the end checks c.running itself.
    for (int i = 0; i < 2000 && !c.running.empty(); ++i) {
        reap_alert_commands(c);
        if (!c.running.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class AlertCommandTest : public ::testing::Test {
  protected:
    TempDir dir{"tg_alert"};
    // A program that writes what it was given: its arguments, its
    // TONEGRID_SAME, how many of those its environment holds, and where its
    // standard output goes.
    std::string script() const {
        // The first argument is the output path; after the shift, "$@" holds just the words under
        // test, and printf repeats '%s|' for each of them. Standard output is looked up through $$
        // before the braces redirect it: inside $( ) the command's own output is a pipe, while $$
        // still names the script. Writing to .part and renaming means the output path never shows
        // a half-written result.
        return dir
            .write("tell",
                   "#!/bin/sh\n"
                   "out=\"$1\"; shift; fd1=$(readlink /proc/$$/fd/1)\n"
                   "{ printf '%s|' \"$@\"; printf '\\n%s\\n' \"$TONEGRID_SAME\";"
                   "  env | grep -c '^TONEGRID_SAME='; echo \"$fd1\"; } > \"$out.part\"\n"
                   "mv \"$out.part\" \"$out\"\n")
            .string();
    }
    void SetUp() override {
        // Tests call script() again after this, which writes the file anew, so they rely on the
        // execute bits surviving that rewrite.
        const std::string s = script();
        chmod(s.c_str(), 0755);
    }
};

TEST_F(AlertCommandTest, WordsAtBlanksAndPrograms) {
    std::vector<std::string> argv;
    std::string err;
    // Runs of blanks, a tab and blanks at both ends yield no empty words. The quotes are ordinary
    // characters, so 'c d' splits into 'c and d'.
    ASSERT_TRUE(parse_alert_command("  " + script() + "  a\tb  'c d'  ", argv, err)) << err;
    EXPECT_EQ(argv, (std::vector<std::string>{script(), "a", "b", "'c", "d'"}))
        << "no quoting, no expansion";
    EXPECT_TRUE(parse_alert_command("true", argv, err)) << "looked for in PATH";

    // The last case is a directory: it exists and has execute bits, yet must be refused like a
    // missing program.
    const struct {
        std::string command, error;
    } bad[] = {
        {" \t ", "option '--on-alert' names no program"},
        {"no-such-program-here x", "--on-alert: cannot run no-such-program-here: no such program"},
        {"/nonexistent/prog", "--on-alert: cannot run /nonexistent/prog: no such program"},
        {dir.path().string(),
         "--on-alert: cannot run " + dir.path().string() + ": no such program"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.command);
        EXPECT_FALSE(parse_alert_command(b.command, argv, err));
        EXPECT_EQ(err, b.error);
        // argv still held "true" from the successful parse above, so this shows that a failed
        // parse clears it.
        EXPECT_TRUE(argv.empty());
    }
}

TEST_F(AlertCommandTest, RunsWithTheHeaderAndNoShell) {
    // With the variable already set in the parent, the child must see the new value in place of
    // the old one, not beside it; the script's count of 1 checks that.
    ScopedEnv old("TONEGRID_SAME", std::string("left over"));
    AlertCommand c;
    std::string err;
    const std::string out = (dir / "out").string();
    ASSERT_TRUE(parse_alert_command(
        script() + " " + out + " $(touch " + (dir / "x").string() + ") *", c.argv, err));
    // A header is checked text, but nothing of it reaches a shell either way.
    const std::string header = kTornado + "$(touch " + (dir / "y").string() + ")`id`;*";
    ASSERT_TRUE(run_alert_command(c, header));
    // The program may have ended by now, but its entry stays until a reap removes it.
    EXPECT_EQ(c.running.size(), 1u);
    reap_all(c);
    EXPECT_TRUE(c.running.empty());
    EXPECT_EQ(slurp(out),
              "$(touch|" + (dir / "x").string() + ")|*|\n" + header + "\n1\n/dev/null\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    EXPECT_FALSE(std::filesystem::exists(dir / "y"));
}

TEST_F(AlertCommandTest, NeverWaitedForAndReapedOnceEnded) {
    AlertCommand c;
    std::string err;
    ASSERT_TRUE(parse_alert_command("sleep 60", c.argv, err));
    ASSERT_TRUE(run_alert_command(c, kTornado));
    ASSERT_EQ(c.running.size(), 1u);
    // Copied now, because the reap drops the entry while the checks after it still need the pid.
    const pid_t pid = c.running[0];
    reap_alert_commands(c);
    EXPECT_EQ(c.running.size(), 1u) << "still running";
    EXPECT_EQ(getpgid(pid), pid) << "in a process group of its own";
    // The program sleeps far longer than reap_all waits, so without the signal the list would not
    // empty.
    kill(pid, SIGTERM);
    reap_all(c);
    EXPECT_TRUE(c.running.empty());
    // Reaped: no zombie is left for anyone to wait for.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    // A zombie would have made waitpid return its pid, and a running child 0; ECHILD means that no
    // such child is left.
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(AlertCommandTest, AFailedStartIsReported) {
    AlertCommand c;
    std::string err;
    const std::string gone = dir.write("gone", "#!/bin/sh\n").string();
    chmod(gone.c_str(), 0755);
    ASSERT_TRUE(parse_alert_command(gone, c.argv, err));
    // Parsing already refuses a program that does not exist, so the file is removed between the
    // parse and the start to make the start itself fail.
    std::filesystem::remove(gone);
    EXPECT_FALSE(run_alert_command(c, kTornado));
    EXPECT_EQ(c.error, gone + ": No such file or directory");
    EXPECT_TRUE(c.running.empty());
    // The next start that works clears it.
    c.argv = {"true"};
    EXPECT_TRUE(run_alert_command(c, kTornado));
    EXPECT_EQ(c.error, "");
    reap_all(c);
}

TEST_F(AlertCommandTest, CommandLineChecks) {
    // Misuse of the options ends with status 2, a program that cannot be run with status 1. A
    // blank command counts as misuse.
    RunResult r = run_program(dir.path(), {TONEGRID_BIN, "--on-alert", "true"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("option '--on-alert' needs '--decode'"), std::string::npos) << r.err;
    r = run_program(dir.path(), {TONEGRID_BIN, "--decode", "--on-alert", "/nonexistent/prog"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tonegrid: --on-alert: cannot run /nonexistent/prog: no such program\n");
    for (const char* blank : {"", " \t "}) {
        r = run_program(dir.path(), {TONEGRID_BIN, "--decode", "--on-alert", blank});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("option '--on-alert' names no program"), std::string::npos) << r.err;
    }
    r = run_program(dir.path(), {TONEGRID_BIN, "--help"});
    EXPECT_NE(r.out.find("--on-alert CMD"), std::string::npos);
}

}  // namespace
