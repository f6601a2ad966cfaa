/*
 * Prepares for signals that end the program and handles them when they come. install() works out
 * the recovery names in ordinary code, takes over the quit handler already set for SIGTERM and
 * then sets its own handlers, so it must run after that handler is in place. Until started() is
 * called a termination signal ends the process at once; afterwards it is passed to the quit
 * handler. A deadly signal writes the changed table to the first prepared name that works, reports
 * it and then lets the signal's default action end the process. Both paths share the one static
 * state.
 */
#include "share/app/crash_recovery.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/printable.h"
#include "platform/terminal/terminal.h"
#include "share/table/recovery_file.h"
#include "share/table/scanner_file.h"

namespace crash {
namespace {

// Beside the file, $TMPDIR, the state directory, /tmp.
constexpr int kNames = 4;
constexpr size_t kNameMax = 4096;

// Everything the handlers use is ready before any signal can come: no
// allocation happens inside them.
struct State {
    // An empty name marks a slot that is not to be tried.
    char names[kNames][kNameMax] = {};
    char shown[kNames][kNameMax] = {};     // the names as a message may show them
    char make_dir[kNames][kNameMax] = {};  // made first when not "" (the state directory)
    void (*quit_handler)(int) = nullptr;   // the terminal's
    volatile sig_atomic_t starting = 1;
    volatile sig_atomic_t crashing = 0;
};
State state;

const int kTermination[] = {SIGHUP,  SIGTERM, SIGINT,  SIGQUIT,   SIGALRM,
                            SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
const int kDeadly[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

void put(int fd, const char* s) {
    size_t len = std::strlen(s);
    while (len > 0) {
        ssize_t n = ::write(fd, s, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        s += n;
        len -= size_t(n);
    }
}

// Unlike put(), reports failure, so that a partly written recovery file can be removed. Short
// writes continue from where they stopped.
bool write_all(int fd, const char* p, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

// The table in the scanner file format, through write() alone.
bool write_table(int fd) {
    // The digits are filled in from the end: 120 channels give "120\r\n", 5 bytes starting at p.
    // Ten digits and the line end need 12 of the 16 bytes.
    char count[16];
    char* p = count + sizeof count;
    unsigned n = table.num_channels > 0 ? unsigned(table.num_channels) : 0;
    *--p = '\n';
    *--p = '\r';
    do {
        *--p = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    if (!write_all(fd, p, size_t(count + sizeof count - p))) return false;
    char line[kRecordTextMax];
    for (int i = 0; i < table.num_channels; ++i)
        if (!write_all(fd, line, format_record(table.data[i], line))) return false;
    // fsync gives EINVAL for a file that cannot be synced; the writes have succeeded by then, so
    // this still counts as kept.
    return ::fsync(fd) == 0 || errno == EINVAL;
}

// A signal is normally blocked while its handler runs, so raise() alone would leave it pending.
// With the default action back and the signal unblocked, the process ends with that signal as its
// status.
void end_with(int sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void on_termination(int sig) {
    if (state.starting || !state.quit_handler) {
        // Nothing to save yet, and the start-up may be waiting in a call the
        // signal would only restart.
        term::restore();
        end_with(sig);
        return;
    }
    state.quit_handler(sig);
}

void on_deadly(int sig) {
    const int saved_errno = errno;
    if (!state.crashing) {
        // Set before the table is touched: another deadly signal during the saving skips it and
        // ends the program instead of starting over.
        state.crashing = 1;
        keep_table_on_crash(sig);
    }
    errno = saved_errno;
    // The handler was reset to the default on entry: this ends the program
    // as the signal would have.
    end_with(sig);
}

// A name that does not fit with its terminator becomes empty rather than cut short, since a cut
// path would name another file.
void copy_name(char (&to)[kNameMax], const std::string& from) {
    to[0] = '\0';
    if (from.size() < kNameMax) std::memcpy(to, from.c_str(), from.size() + 1);
}

// mkdir -p through mkdir(2) alone, private.
void make_dirs(const char* dir) {
    char path[kNameMax];
    const size_t len = std::strlen(dir);
    std::memcpy(path, dir, len + 1);
    // Starts at 1 to pass over a leading slash and includes len to make the last directory: "/a/b"
    // makes "/a" at i = 2 and "/a/b" at i = 4. Failures are ignored, as existing directories fail
    // too; the later open decides.
    for (size_t i = 1; i <= len; ++i) {
        if (path[i] != '/' && path[i] != '\0') continue;
        const char kept = path[i];
        path[i] = '\0';
        ::mkdir(path, 0700);
        path[i] = kept;
    }
}

void prepare() {
    const std::string name = table.filename.empty() ? "tonegrid.scn" : table.filename;
    const std::vector<std::string> dirs = recovery_dirs(name);
    const std::string state_dir = recovery_state_dir();
    for (int i = 0; i < kNames; ++i) {
        state.names[i][0] = state.shown[i][0] = state.make_dir[i][0] = '\0';
        if (size_t(i) >= dirs.size()) continue;
        // The first of NAME.recovery, NAME.recovery.1, ... not taken now.
        for (int k = 0; k < 100; ++k) {
            const std::string path = recovery_path(dirs[size_t(i)], name, k);
            struct stat st;
            if (lstat(path.c_str(), &st) == 0) continue;
            copy_name(state.names[i], path);
            copy_name(state.shown[i], printable(path));
            // The state directory is only noted here and is made when a crash needs it.
            if (dirs[size_t(i)] == state_dir) copy_name(state.make_dir[i], state_dir);
            break;
        }
    }
}

}  // namespace

std::string prepared_name(int i) {
    return i >= 0 && i < kNames ? state.names[i] : "";
}

int keep_table_on_crash(int sig) {
    int kept = -1;
    bool unsaved = table.changes_made && table.data;
    for (int i = 0; unsaved && kept < 0 && i < kNames; ++i) {
        if (!state.names[i][0]) continue;
        if (state.make_dir[i][0]) make_dirs(state.make_dir[i]);
        // A file created under this name since prepare() makes O_EXCL fail, and the next slot is
        // tried.
        int fd = ::open(state.names[i], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        if (write_table(fd)) {
            kept = i;
        } else {
            ::unlink(state.names[i]);
        }
        ::close(fd);
    }
    term::restore();
    put(STDERR_FILENO, "tonegrid: caught deadly signal ");
    put(STDERR_FILENO, signal_name(sig));
    if (kept >= 0) {
        put(STDERR_FILENO, "; unsaved changes were kept in ");
        put(STDERR_FILENO, state.shown[kept]);
    } else if (unsaved) {
        put(STDERR_FILENO, "; unsaved changes could not be kept");
    }
    put(STDERR_FILENO, "\n");
    return kept;
}

void install() {
    prepare();
    struct sigaction old {};
    sigaction(SIGTERM, nullptr, &old);
    // on_termination is left out so that a second install() keeps the earlier quit handler instead
    // of making the handler call itself.
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN &&
        old.sa_handler != on_termination)
        state.quit_handler = old.sa_handler;
    state.starting = 1;
    state.crashing = 0;

    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &sa, nullptr);
    sigaction(SIGPIPE, &sa, nullptr);

    sa.sa_handler = on_termination;
    sa.sa_flags = SA_RESTART;
    for (int sig : kTermination) sigaction(sig, &sa, nullptr);

    sa.sa_handler = on_deadly;
    // SA_RESETHAND makes a repeat of the same signal inside the handler end the program, and
    // SA_NODEFER lets it arrive there.
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    for (int sig : kDeadly) sigaction(sig, &sa, nullptr);
}

void started() {
    state.starting = 0;
}

}  // namespace crash
