/*
 * Runs the scanner transfers asked for on the command line and keeps the backups. A read checks
 * that the output can be created, fetches the channels and writes them to a new file. A write
 * reads its input file first, then the scanner, saves a backup of what the scanner held and sends
 * the channels that differ. Signals raise one flag that is handed to the link, so a stopped
 * transfer comes back as an ordinary outcome. Failures go to standard error through fail, whose
 * result 1 becomes the exit status. The backup functions serve the screen's writes as well.
 */
#include "share/app/scanner_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/printable.h"
#include "share/scanner/channel_files.h"
#include "share/scanner/transfer.h"
#include "share/table/chirp_csv.h"

namespace {

// Set by a signal handler: lock-free, so that it may.
std::atomic<bool> stop_signal{false};
// A lock could be held by the very code the signal interrupted, and the handler would then wait
// for it without end.
static_assert(std::atomic<bool>::is_always_lock_free);

// Does nothing but raise the flag, since little else is allowed in a handler. Relaxed order is
// enough because no other data is passed along with it.
extern "C" void on_stop_signal(int) {
    stop_signal.store(true, std::memory_order_relaxed);
}

// While a command talks to the scanner, a signal that would end tonegrid
// stops it between two channels instead, so that program mode is left.
class StopOnSignal {
  public:
    StopOnSignal() {
        // Cleared before the handlers go in, so that a stop from an earlier command does not end
        // this one, and a signal that arrives right after installing is not wiped out.
        stop_signal = false;
        struct sigaction sa {};
        // sa_flags stays 0 from the braces: without SA_RESTART a signal can make a blocking system
        // call return with EINTR rather than resume it.
        sa.sa_handler = on_stop_signal;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &sa, &old_[i]);
    }
    ~StopOnSignal() {
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &old_[i], nullptr);
    }
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

  private:
    static constexpr size_t kCount = 3;
    static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old_[kCount] {};
};

int fail(const std::string& line) {
    // Flushed first so that lines printed earlier come out ahead of the error when both streams go
    // to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "tonegrid: %s\n", line.c_str());
    return 1;
}

bool exists(const std::string& path) {
    // lstat does not follow a symbolic link, so a dangling link counts as existing, just as it
    // does for O_EXCL in write_new.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Why `path` could not be created now, in the words creating it would give
// later: "" when its directory takes a new file and no file has the name.
std::string cannot_create(const std::string& path) {
    if (exists(path)) return std::strerror(EEXIST);
    // "out.csv" gives ".", "/out.csv" gives "/" and "a/b.csv" gives "a".
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    // Creating a name needs both write and search permission on the directory. AT_EACCESS tests
    // with the effective user, as open does later.
    if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return std::strerror(errno);
    return "";
}

bool ends_with_csv(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
}

// Creates `path`, which must not exist yet, holding `text`.
bool write_new(const std::string& path, const std::string& text, std::string* error) {
    // O_EXCL makes the creation and the test for an existing name one step, so no file is
    // overwritten. errno matters after a failure too: write_scanner_backup tries another name on
    // EEXIST.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    // write may take part of the data, so the rest is sent from done onward; a signal that
    // interrupts it is no failure.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // fsync comes before success is reported, because a backup must be on the disk before the
    // scanner is changed.
    const bool ok = done == text.size() && fsync(fd) == 0;
    if (!ok) *error = std::strerror(errno ? errno : EIO);
    if (close(fd) != 0 && ok) *error = std::strerror(errno);
    // The partial file is this call's own, as O_EXCL made sure, so it is removed and does not pass
    // for a complete one.
    if (!ok) unlink(path.c_str());
    return ok;
}

bool make_dirs(const std::string& path) {
    // Makes each parent in turn: "/a/b" gives "/a", then the whole path when find returns npos.
    // The search starts at 1 to skip the leading slash, which would give an empty name. A part
    // that exists is fine, and errno is left for the caller's message.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// "1-12, 40, 43-45": the channels written.
std::string channel_list(const std::vector<int>& done) {
    std::string out;
    // Joins runs of consecutive numbers: 1, 2, 3, 40 gives i = 0, j = 2 and "1-3", then "40". The
    // list must be ascending for the runs to be found.
    for (size_t i = 0; i < done.size();) {
        size_t j = i;
        while (j + 1 < done.size() && done[j + 1] == done[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(done[i]);
        if (j > i) out += '-' + std::to_string(done[j]);
        i = j + 1;
    }
    return out.empty() ? "none" : out;
}

scanner::Outcome connect_and_read(const ScannerCommand& c, scanner::Link* link,
                                  std::vector<scanner::Channel>* held) {
    // Set before connecting, so the link has the flag from the start. After a failed read the
    // caller counts held to tell how far it got.
    link->stop = &stop_signal;
    if (scanner::Outcome o = scanner::connect({c.device, c.timeout_ms}, link); !o) return o;
    return scanner::read_all(*link, held);
}

void print_lines(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) std::printf("%s\n", l.c_str());
}

int print_changes(const std::vector<scanner::Change>& changes, const std::string& model) {
    for (const scanner::Change& ch : changes)
        std::printf("channel %d: %s -> %s\n", ch.after.index, scanner::describe(ch.before).c_str(),
                    scanner::describe(ch.after).c_str());
    std::printf("%zu channels would be written to %s, %zu unchanged; nothing sent (dry run)\n",
                changes.size(), model.c_str(), size_t(scanner::kChannels) - changes.size());
    return 0;
}

int refuse_input(const scanner::InputFile& in) {
    for (const std::string& line : in.refused) fail(line);
    return fail("nothing sent to the scanner: " + std::to_string(in.refused.size()) +
                (in.refused.size() == 1 ? " channel cannot" : " channels cannot") + " be written");
}

int leave_and_report(scanner::Link& link, const std::string& summary) {
    // Program mode is left before the summary is printed, but the summary appears even if leaving
    // failed, since the transfer itself is finished; the status is then 1.
    const scanner::Outcome o = scanner::leave_program(link);
    if (!summary.empty()) std::printf("%s\n", summary.c_str());
    if (!o) return fail("the scanner may still be in program mode: " + scanner::describe(o));
    return 0;
}

}  // namespace

// Keeps what the scanner held, named by model and time; "" with the reason.
std::string write_scanner_backup(const std::string& model,
                                 const std::vector<scanner::Channel>& held, std::string* error) {
    const std::string dir = scanner_backup_dir();
    if (dir.empty()) {
        *error = "no place for the backup: neither XDG_STATE_HOME nor HOME is set";
        return "";
    }
    if (!make_dirs(dir)) {
        *error = printable(dir) + ": " + std::strerror(errno);
        return "";
    }
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string text = scanner::channels_csv(held, true);
    // The first name has no number and the following ones end in "-2" to "-99", for backups made
    // within the same second. A failure other than an existing name gives up at once.
    for (int n = 1; n < 100; ++n) {
        std::string path = dir + "/" + model + "-" + stamp;
        if (n > 1) path += '-' + std::to_string(n);
        path += ".csv";
        if (write_new(path, text, error)) return path;
        if (errno != EEXIST) {
            *error = printable(path) + ": " + *error;
            return "";
        }
    }
    *error = "too many backups this second";
    return "";
}

// The line for a write that stopped part way.
std::string scanner_stopped_line(const scanner::Outcome& o, const std::vector<int>& done, int total,
                                 const std::string& backup) {
    const std::string how_far =
        " after " + std::to_string(done.size()) + " of " + std::to_string(total) + " channels";
    std::string line;
    // A later write completes the job because run_scanner_write compares again and sends the
    // channels that still differ.
    if (o.fault == scanner::Fault::lost)
        line = "Scanner lost" + how_far + "; the next write completes the job";
    else if (o.fault == scanner::Fault::stopped)
        line = "stopped by a signal" + how_far;
    else
        line = scanner::describe(o) + how_far;
    return line + "; written: " + channel_list(done) + "; backup: " + printable(backup);
}

std::string scanner_backup_dir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative or empty value is passed over and HOME is tried, so the place does not depend on
    // the current directory.
    if (state && state[0] == '/') return std::string(state) + "/tonegrid/backups";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/tonegrid/backups";
    return "";
}

int run_scanner_read(const ScannerCommand& c) {
    // Refused before the scanner is asked: a read takes 20 s at 9600 baud.
    if (const std::string why = cannot_create(c.file); !why.empty())
        return fail(printable(c.file) + ": " + why);
    // Declared before the link, so it is destroyed after it and the handlers stay in place until
    // the link is gone.
    StopOnSignal guard;
    scanner::Link link;
    std::vector<scanner::Channel> held;
    if (scanner::Outcome o = connect_and_read(c, &link, &held); !o) {
        const bool started = o.fault != scanner::Fault::open;
        return fail(started && o.fault == scanner::Fault::lost
                        ? "Scanner lost after " + std::to_string(held.size()) + " of 500 channels"
                        : scanner::describe(o) +
                              (started ? "; nothing written to " + printable(c.file) : ""));
    }
    const bool csv = ends_with_csv(c.file);
    const std::string text =
        csv ? scanner::channels_csv(held, false) : scanner::channels_scanner_file(held);
    std::string error;
    if (!write_new(c.file, text, &error)) return fail(printable(c.file) + ": " + error);
    std::string line = std::to_string(held.size()) + " channels read from " + link.model +
                       " into " + printable(c.file);
    // A scanner file keeps the classic fields only: it says what it dropped.
    const std::string lost =
        csv ? "" : chirp_csv::not_kept_in_scanner_file(scanner::to_records(held));
    if (!lost.empty()) line += "; not kept: " + lost;
    return leave_and_report(link, line);
}

int run_scanner_write(const ScannerCommand& c) {
    // The file is read and judged before the scanner is contacted, so a refused channel costs no
    // transfer.
    const scanner::InputFile in = scanner::read_input_file(c.file);
    if (!in.error.empty()) return fail(in.error);
    if (!in.refused.empty()) return refuse_input(in);
    StopOnSignal guard;
    scanner::Link link;
    std::vector<scanner::Channel> held;
    if (scanner::Outcome o = connect_and_read(c, &link, &held); !o)
        return fail(scanner::describe(o) +
                    (o.fault == scanner::Fault::open ? "" : "; nothing written"));
    const std::vector<scanner::Change> changes =
        scanner::changes_between(held, scanner::lay_over(held, in));
    print_lines(in.notes);
    // print_changes returns 0, so the sum is the status of leaving program mode.
    if (c.dry_run) return print_changes(changes, link.model) + leave_and_report(link, "");
    if (changes.empty())
        return leave_and_report(link, "0 channels written, 500 unchanged; nothing to write");
    std::string error;
    // The backup must exist before the first channel is sent, and it is made from held, the
    // channels as they were read.
    const std::string backup = write_scanner_backup(link.model, held, &error);
    if (backup.empty()) return fail(error + "; nothing written");
    std::vector<int> done;
    if (scanner::Outcome o = scanner::write_changes(link, changes, &done); !o)
        return fail(scanner_stopped_line(o, done, int(changes.size()), backup));
    return leave_and_report(link, std::to_string(done.size()) + " channels written, " +
                                      std::to_string(scanner::kChannels - int(done.size())) +
                                      " unchanged, verified; backup: " + printable(backup));
}
