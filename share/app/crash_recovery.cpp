#include "share/app/crash_recovery.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/terminal.h"
#include "share/table/scanner_file.h"

namespace crash {
namespace {

constexpr int kNames = 3;
constexpr size_t kNameMax = 4096;

// Everything the handlers use is ready before any signal can come: no
// allocation happens inside them.
struct State {
    char names[kNames][kNameMax] = {};
    void (*quit_handler)(int) = nullptr;  // the terminal's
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
    return ::fsync(fd) == 0 || errno == EINVAL;
}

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
        state.crashing = 1;
        keep_table_on_crash(sig);
    }
    errno = saved_errno;
    // The handler was reset to the default on entry: this ends the program
    // as the signal would have.
    end_with(sig);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void prepare() {
    std::string name = table.filename.empty() ? "tonegrid.scn" : table.filename;
    std::string bases[kNames] = {name, "", "/tmp/" + base_of(name)};
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) bases[1] = std::string(tmpdir) + "/" + base_of(name);
    for (int i = 0; i < kNames; ++i) {
        state.names[i][0] = '\0';
        if (bases[i].empty()) continue;
        // The first of NAME.recovery, NAME.recovery.1, ... not taken now.
        for (int k = 0; k < 100; ++k) {
            std::string path = bases[i] + ".recovery";
            if (k > 0) {
                path += '.';
                path += std::to_string(k);
            }
            struct stat st;
            if (lstat(path.c_str(), &st) == 0) continue;
            if (path.size() < kNameMax) std::memcpy(state.names[i], path.c_str(), path.size() + 1);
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
        put(STDERR_FILENO, state.names[kept]);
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
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    for (int sig : kDeadly) sigaction(sig, &sa, nullptr);
}

void started() {
    state.starting = 0;
}

}  // namespace crash
