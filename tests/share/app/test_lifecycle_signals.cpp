// Signals from outside: termination requests, a file-size limit, and deadly
// signals, each in a child process of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/terminal/terminal.h"
#include "share/app/crash_recovery.h"
#include "share/table/scanner_file.h"
#include "share/table/table_fixture.h"
#include "test_files.h"

namespace {

struct Child {
    bool signalled = false;
    int code = -1;  // exit status, or the signal
    std::string err;
};

// Runs `body` in a child whose standard error goes to `dir`/err; `parent`
// runs meanwhile with the child's pid.
Child in_child(const fs::path& dir, const std::function<void()>& body,
               const std::function<void(pid_t)>& parent = nullptr) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        body();
        _exit(0);
    }
    if (parent) parent(pid);
    int st = 0;
    waitpid(pid, &st, 0);
    Child c;
    c.signalled = WIFSIGNALED(st);
    c.code = c.signalled ? WTERMSIG(st) : WEXITSTATUS(st);
    c.err = slurp(dir / "err");
    fs::remove(dir / "err");
    return c;
}

class Signals : public ::testing::Test {
  protected:
    void SetUp() override {
        scn = dir / "radio.scn";
        spit(scn, blank_table(""));
        edited = blank_table("Edited before the crash");
    }
    // In the child: the edited table loaded as tonegrid holds it, unsaved.
    void load_edited() {
        FILE* f = std::tmpfile();
        std::fwrite(edited.data(), 1, edited.size(), f);
        std::rewind(f);
        ScanResult r = read_scanner_checked(f, &table.num_channels);
        std::fclose(f);
        if (r.status != ScanStatus::ok) _exit(99);
        table.filename = scn.string();
        table.changes_made = 1;
    }
    TempDir dir_{"tg_signals"};
    const fs::path dir = dir_.path();
    fs::path scn;
    std::string edited;
};

// Every deadly signal, raised inside or sent from outside: the edits go to
// the recovery file, one line names it, and the signal still ends the program.
TEST_F(Signals, DeadlySignalKeepsTheEditsInTheRecoveryFile) {
    struct {
        const char* what;
        int sig;
        std::function<void()> crash;
    } cases[] = {
        {"SIGSEGV from a store to a page that may not be written", SIGSEGV,
         [] {
             void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             *static_cast<volatile int*>(page) = 1;
         }},
        {"SIGABRT from abort()", SIGABRT, [] { std::abort(); }},
        {"SIGFPE sent from outside", SIGFPE, [] { kill(getpid(), SIGFPE); }},
        {"SIGBUS sent from outside", SIGBUS, [] { kill(getpid(), SIGBUS); }},
        {"SIGILL sent from outside", SIGILL, [] { kill(getpid(), SIGILL); }},
        {"SIGSEGV sent from outside", SIGSEGV, [] { kill(getpid(), SIGSEGV); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Child r = in_child(dir, [&] {
            load_edited();
            crash::install();
            crash::started();
            c.crash();
            _exit(0);
        });
        EXPECT_TRUE(r.signalled);
        EXPECT_EQ(r.code, c.sig);
        std::string recovery = scn.string() + ".recovery";
        EXPECT_EQ(slurp(recovery), edited);
        EXPECT_EQ(fs::status(recovery).permissions(), fs::perms(0600));
        EXPECT_EQ(slurp(scn), blank_table(""));
        EXPECT_EQ(r.err, "tonegrid: caught deadly signal SIG" + std::string(sigabbrev_np(c.sig)) +
                             "; unsaved changes were kept in " + recovery + "\n");
        fs::remove(recovery);
    }
}

// The name is fixed at start; a file that took it meanwhile is never
// replaced: the next prepared place is used.
TEST_F(Signals, RecoveryNameTakenMeanwhileIsLeftAlone) {
    fs::create_directory(dir / "tmp");
    const std::string recovery = scn.string() + ".recovery";
    Child r = in_child(dir, [&] {
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        load_edited();
        crash::install();
        spit(recovery, "someone else's");
        raise(SIGSEGV);
    });
    EXPECT_EQ(r.code, SIGSEGV);
    EXPECT_EQ(slurp(recovery), "someone else's");
    EXPECT_EQ(slurp(dir / "tmp" / "radio.scn.recovery"), edited);
    EXPECT_NE(r.err.find((dir / "tmp" / "radio.scn.recovery").string()), std::string::npos);
}

// A name the file system only just takes, and one with control bytes: the
// recovery name is cut to fit (as a save's is), the line shows it escaped,
// and with no place beside the file and no $TMPDIR the state directory is
// made and used.
TEST_F(Signals, LongAndHostileNamesStillKeepTheEdits) {
    const std::string long_base = std::string(246, 'M') + ".scn";
    const fs::path hostile = dir / "x\x1b]0;PWNED\x07.scn";
    for (const fs::path& file : {dir / long_base, hostile}) {
        SCOPED_TRACE(file.filename().string().substr(0, 20));
        spit(file, blank_table(""));
        Child r = in_child(dir, [&] {
            load_edited();
            table.filename = file.string();
            crash::install();
            crash::started();
            raise(SIGSEGV);
        });
        EXPECT_EQ(r.code, SIGSEGV);
        std::vector<std::string> kept;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".recovery") != std::string::npos)
                kept.push_back(e.path().string());
        ASSERT_EQ(kept.size(), 1u) << r.err;
        EXPECT_EQ(slurp(kept[0]), edited);
        EXPECT_LE(fs::path(kept[0]).filename().string().size(), 255u);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
        fs::remove(kept[0]);
    }
    fs::create_directory(dir / "ro");
    const fs::path ro_file = dir / "ro" / "radio.scn";
    spit(ro_file, blank_table(""));
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    Child r = in_child(dir, [&] {
        if (geteuid() == 0) _exit(0);  // root writes anywhere: nothing to show
        unsetenv("TMPDIR");
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        load_edited();
        table.filename = ro_file.string();
        crash::install();
        crash::started();
        raise(SIGSEGV);
    });
    fs::permissions(dir / "ro", fs::perms::owner_all);
    if (r.code == SIGSEGV) {
        EXPECT_EQ(slurp(dir / "state" / "tonegrid" / "recovery" / "radio.scn.recovery"), edited)
            << r.err;
        EXPECT_EQ(fs::status(dir / "state" / "tonegrid").permissions(), fs::perms::owner_all);
    }
}

TEST_F(Signals, DeadlySignalWithoutEditsWritesNothing) {
    Child r = in_child(dir, [&] {
        load_edited();
        table.changes_made = 0;
        crash::install();
        raise(SIGBUS);
    });
    EXPECT_EQ(r.code, SIGBUS);
    EXPECT_EQ(r.err, "tonegrid: caught deadly signal SIGBUS\n");
    EXPECT_EQ(file_names(dir), std::vector<std::string>{"radio.scn"});
}

// Once started, these end the main loop as ESC does (through the terminal's
// quit request), instead of killing the program with the edits.
TEST_F(Signals, TerminationSignalsAskTheLoopToEnd) {
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                    SIGPROF}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        Child r = in_child(dir, [&] {
            term::install();
            crash::install();
            crash::started();
            term::input_state = term::InputState{};
            raise(sig);
            _exit(term::quit_requested() ? 0 : 1);
        });
        EXPECT_FALSE(r.signalled);
        EXPECT_EQ(r.code, 0);
    }
}

// While starting, a termination signal ends the program at once, even in a
// call that would otherwise be restarted (a read that never returns).
TEST_F(Signals, TerminationDuringStartUpEndsAtOnce) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        auto start = std::chrono::steady_clock::now();
        Child r = in_child(
            dir,
            [&] {
                term::install();
                crash::install();
                char c;
                close(fds[1]);
                while (true) (void)!read(fds[0], &c, 1);  // held open by the parent
            },
            [&](pid_t pid) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                kill(pid, sig);
            });
        close(fds[0]);
        close(fds[1]);
        EXPECT_TRUE(r.signalled);
        EXPECT_EQ(r.code, sig);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

// A write past the file-size limit fails with EFBIG instead of ending the
// program: the save reports it and the old file stays.
TEST_F(Signals, FileSizeLimitFailsTheSaveInsteadOfEndingTheProgram) {
    Child r = in_child(dir, [&] {
        load_edited();
        crash::install();
        struct rlimit lim = {100, 100};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::string error;
        bool saved = save_scanner_file(scn, &error);
        std::fprintf(stderr, "%s", error.c_str());
        _exit(saved ? 1 : 0);
    });
    EXPECT_FALSE(r.signalled) << "ended by signal " << r.code;
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, std::strerror(EFBIG));
    EXPECT_EQ(slurp(scn), blank_table(""));
    EXPECT_EQ(file_names(dir), std::vector<std::string>{"radio.scn"});
}

TEST_F(Signals, WritingToAClosedPipeReportsEpipe) {
    Child r = in_child(dir, [&] {
        crash::install();
        int fds[2];
        if (pipe(fds) != 0) _exit(2);
        close(fds[0]);
        errno = 0;
        _exit(write(fds[1], "x", 1) < 0 && errno == EPIPE ? 0 : 1);
    });
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.code, 0);
}

}  // namespace
