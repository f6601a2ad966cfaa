// The channel table, the scanner file reader and writer, and safe saving.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "share/chirp_csv.h"
#include "share/printable.h"
#include "share/table.h"

ChannelTable table;

void* (*table_alloc)(size_t bytes) = [](size_t bytes) { return std::malloc(bytes); };

SaveOps save_ops = {::write, ::fsync, ::close, ::rename};

namespace {

constexpr int kMinChannels = 15;
constexpr int kMaxChannels = 2000;
constexpr int kNumberLen = 4;
constexpr int kFreqLen = 10;
constexpr int kCommentLen = 47;
constexpr int kLineLen = 68;  // a record line as the writer produces it

// The scanner file as a character stream in DOS text mode: CR LF reads as
// one '\n', a bare LF too, a lone CR stays a CR. Keeps a little lookahead so
// that a line can be checked against the writer's layout before reading it.
class CharStream {
  public:
    explicit CharStream(FILE* f) : f_(f) {}

    int peek(size_t i = 0) {
        while (ahead_.size() <= i) ahead_.push_back(raw());
        return ahead_[i];
    }

    int get() {
        int c = peek();
        ahead_.pop_front();
        if (c == '\n') {
            ++line_;
            column_ = 0;
        } else if (c != EOF) {
            ++column_;
        }
        return c;
    }

    void skip_space() {
        while (is_space(peek())) get();
    }

    static bool is_space(int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    long line() const { return line_; }
    long column() const { return column_; }

  private:
    int raw() {
        int c = getc(f_);
        if (c == '\r') {
            int d = getc(f_);
            if (d == '\n') return '\n';
            if (d != EOF) ungetc(d, f_);
        }
        return c;
    }

    FILE* f_;
    std::deque<int> ahead_;
    long line_ = 1;
    long column_ = 0;
};

int digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// An integer the way %i reads it: optional sign, then decimal, octal after a
// leading 0, hexadecimal after 0x. Saturates instead of wrapping. Returns
// false when no digit could be read.
bool read_integer(CharStream& in, long long* value) {
    in.skip_space();
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') negative = in.get() == '-';
    int base = 10;
    bool any = false;
    if (in.peek() == '0') {
        in.get();
        any = true;
        base = 8;
        if ((in.peek() == 'x' || in.peek() == 'X') && digit_value(in.peek(1)) < 16) {
            in.get();
            base = 16;
        }
    }
    long long v = 0;
    while (digit_value(in.peek()) < base) {
        int d = digit_value(in.get());
        v = v > (LLONG_MAX - d) / base ? LLONG_MAX : v * base + d;
        any = true;
    }
    if (!any) return false;
    *value = negative ? -v : v;
    return true;
}

// The line the stream is at, from the start of a number token of `token_len`
// characters in column 1, has the writer's layout: number field, frequency in
// columns 7-16, blank, flag, blank, flag, blank, comment, 68 characters.
// Such a line's frequency is taken from its fixed place, so that one that
// begins with blanks is not confused with extra spacing.
bool writer_layout_ahead(CharStream& in, size_t token_len) {
    auto at = [&](size_t col) { return in.peek(col - token_len); };  // col 0-based
    for (size_t col = token_len; col < 6; ++col)
        if (at(col) != ' ') return false;
    for (size_t col = 6; col < kLineLen; ++col)
        if (at(col) == '\n' || at(col) == EOF) return false;
    if (at(kLineLen) != '\n' && at(kLineLen) != EOF) return false;
    return at(16) == ' ' && !CharStream::is_space(at(17)) && at(18) == ' ' &&
           !CharStream::is_space(at(19)) && at(20) == ' ';
}

// One flag: the next non-blank character, Y or y meaning set.
bool read_flag(CharStream& in, int16_t* flag) {
    in.skip_space();
    int c = in.get();
    if (c == EOF) return false;
    *flag = (c == 'Y' || c == 'y') ? 1 : 0;
    return true;
}

enum class RecordRead { ok, eof, number_too_long };

RecordRead read_record(CharStream& in, channel_struct* rec, long* token_line) {
    // Number.
    in.skip_space();
    if (in.peek() == EOF) return RecordRead::eof;
    *token_line = in.line();
    bool line_start = in.column() == 0;
    std::string token;
    // One character past the limit already tells a token too long.
    while (in.peek() != EOF && !CharStream::is_space(in.peek()) && token.size() <= kNumberLen)
        token += char(in.get());
    if (token.size() > kNumberLen) return RecordRead::number_too_long;
    std::memset(rec->number, 0, sizeof rec->number);
    std::memcpy(rec->number, token.data(), token.size());

    // Frequency: the next 10 characters as they come.
    if (line_start && writer_layout_ahead(in, token.size())) {
        while (in.column() < 6) in.get();
    } else {
        in.skip_space();
    }
    std::memset(rec->frequency, 0, sizeof rec->frequency);
    std::memset(rec->frequency, ' ', kFreqLen);
    for (int i = 0; i < kFreqLen; ++i) {
        int c = in.get();
        if (c == EOF) return RecordRead::eof;
        rec->frequency[i] = char(c);
    }

    if (!read_flag(in, &rec->lockout) || !read_flag(in, &rec->delay)) return RecordRead::eof;

    // Comment: a blank introduces it; anything else (normally the line end)
    // means none.
    std::memset(rec->comment, 0, sizeof rec->comment);
    std::memset(rec->comment, ' ', kCommentLen);
    if (in.get() == ' ') {
        int i = 0;
        while (in.peek() != '\n' && in.peek() != EOF) {
            int c = in.get();
            // A longer comment keeps its first 47 characters; the rest of the
            // line is passed over so the next record starts on the next line.
            if (i < kCommentLen) rec->comment[i++] = char(c);
        }
    }
    return RecordRead::ok;
}

std::string with_name(const char* what) {
    std::string name = table.filename.empty() ? "(unnamed)" : table.filename;
    return std::string(what) + printable(name);
}

}  // namespace

void release_table() {
    std::free(table.data);
    std::free(table.sorted);
    table.data = nullptr;
    table.sorted = nullptr;
    table.num_channels = 0;
    chirp_csv::forget();
}

namespace {

ScanResult read_table(FILE* scanner, int16_t* num_ch_ptr, channel_struct** data_out) {
    ScanResult r;
    CharStream in(scanner);

    long long count = 0;
    bool have_count = read_integer(in, &count);
    int16_t count16 = int16_t(count > INT16_MAX   ? INT16_MAX
                              : count < INT16_MIN ? INT16_MIN
                                                  : count);
    if (have_count) *num_ch_ptr = count16;
    in.skip_space();
    r.expected = count16;

    const char* second_line = "First line of scanner file should indicate # of channels.\n";
    if (!have_count || count < kMinChannels) {
        r.status = ScanStatus::count_too_small;
        r.message =
            std::string("Number of channels too small, minimum 15 channels.\n") + second_line;
        return r;
    }
    if (count > kMaxChannels) {
        r.status = ScanStatus::count_too_large;
        r.message =
            std::string("Number of channels too large, maximum of 2000 channels.\n") + second_line;
        return r;
    }

    int n = int(count);
    auto* data = static_cast<channel_struct*>(table_alloc(sizeof(channel_struct) * n));
    *data_out = data;
    if (!data) {
        *num_ch_ptr = 0;
        r.status = ScanStatus::no_memory;
        r.message = "Error allocating data array.  Exiting...";
        return r;
    }

    for (int i = 0; i < n; ++i) {
        long token_line = 0;
        RecordRead got = read_record(in, &data[i], &token_line);
        if (got == RecordRead::ok) {
            ++r.found;
            continue;
        }
        std::free(data);
        *data_out = nullptr;
        *num_ch_ptr = 0;
        if (got == RecordRead::eof) {
            r.status = ScanStatus::truncated;
            r.message = with_name("Scanner file ") + " ends early: found " +
                        std::to_string(r.found) + " of " + std::to_string(n) +
                        " channel records.\n";
        } else {
            r.status = ScanStatus::number_too_long;
            r.line = token_line;
            r.message = with_name("Scanner file ") + ", line " + std::to_string(token_line) +
                        ": channel number longer than 4 characters.\n";
        }
        return r;
    }
    return r;
}

}  // namespace

ScanResult read_scanner_checked(FILE* scanner, int16_t* num_ch_ptr) {
    release_table();
    channel_struct* data = nullptr;
    try {
        ScanResult r = read_table(scanner, num_ch_ptr, &data);
        table.data = data;
        return r;
    } catch (const std::bad_alloc&) {
        // The reader's own small buffers: as much a lack of memory as the table's.
        std::free(data);
        *num_ch_ptr = 0;
        ScanResult r;
        r.status = ScanStatus::no_memory;
        r.message = "Error allocating data array.  Exiting...";
        errno = ENOMEM;
        return r;
    }
}

int16_t read_scanner(FILE* scanner, int16_t* num_ch_ptr) {
    ScanResult r = read_scanner_checked(scanner, num_ch_ptr);
    switch (r.status) {
        case ScanStatus::ok:
            return 0;
        case ScanStatus::count_too_small:
        case ScanStatus::count_too_large:
            std::fputs(r.message.c_str(), stdout);
            break;
        case ScanStatus::no_memory:
            std::fflush(stdout);
            std::perror(r.message.c_str());
            break;
        case ScanStatus::truncated:
        case ScanStatus::number_too_long:
            std::fflush(stdout);
            std::fputs(r.message.c_str(), stderr);
            break;
    }
    std::exit(255);
}

namespace {

// A field of `width` bytes taken by its length, never stopped by a NUL the
// reader let in; a line end is written as the text mode writes any.
char* put_field(char* out, const char* field, size_t len, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        char c = i < len ? field[i] : ' ';
        if (c == '\n') *out++ = '\r';
        *out++ = c;
    }
    return out;
}

// The length of the number token the reader stored: up to its last byte that
// is not NUL, at least one byte, so a token of NULs still reads back as one.
size_t number_length(const channel_struct& r) {
    size_t len = kNumberLen;
    while (len > 1 && r.number[len - 1] == '\0') --len;
    return len;
}

}  // namespace

size_t format_record(const channel_struct& r, char* out) {
    char* p = out;
    p = put_field(p, r.number, number_length(r), 5);
    *p++ = ' ';
    p = put_field(p, r.frequency, kFreqLen, kFreqLen);
    *p++ = ' ';
    *p++ = r.lockout ? 'Y' : 'N';
    *p++ = ' ';
    *p++ = r.delay ? 'Y' : 'N';
    *p++ = ' ';
    p = put_field(p, r.comment, kCommentLen, kCommentLen);
    *p++ = '\r';
    *p++ = '\n';
    return size_t(p - out);
}

std::string format_scanner() {
    std::string out = std::to_string(table.num_channels) + "\r\n";
    out.reserve(out.size() + size_t(table.num_channels) * (kLineLen + 2));
    char line[kRecordTextMax];
    for (int i = 0; table.data && i < table.num_channels; ++i)
        out.append(line, format_record(table.data[i], line));
    return out;
}

std::string format_table() {
    return chirp_csv::csv.active ? chirp_csv::format_table_csv() : format_scanner();
}

void save_scanner(FILE* scanner) {
    std::string text = format_scanner();
    std::fwrite(text.data(), 1, text.size(), scanner);
}

// ---------------------------------------------------------------------------
// Safe saving.

namespace {

std::string dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links so that the file they point to is the one replaced
// (a rename over the link would replace the link itself).
bool resolve_links(std::string path, std::string* out) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = path;
            return true;
        }
        std::string target(PATH_MAX, '\0');
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return false;
        target.resize(size_t(n));
        path = target[0] == '/' ? target : dir_of(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

std::string reason() {
    return std::strerror(errno);
}

// Writes all of `text` to `fd`, flushes it to disk and closes it; the fd is
// closed in every case.
bool write_all_and_close(int fd, const std::string& text, std::string* error,
                         const SaveOps& ops = save_ops) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ops.write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            *error = reason();
            ops.close(fd);
            return false;
        }
        done += size_t(n);
    }
    // EINVAL: the file system has no use for a sync; the data is written.
    if (ops.fsync(fd) != 0 && errno != EINVAL) {
        *error = reason();
        ops.close(fd);
        return false;
    }
    if (ops.close(fd) != 0) {
        *error = reason();
        return false;
    }
    return true;
}

std::string host_name() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
    std::string h = host;
    for (char& c : h)
        if (c == '/' || c == '.') c = '_';  // one field of the name: dots part the fields
    return h.substr(0, 64);
}

// Temporary and backup files carry the program's name, the process and the
// host that made them, so that a stale one can be told from anything else:
// ".NAME.tonegrid.PID.HOST.XXXXXX", ".NAME.tonegrid-backup.PID.HOST.XXXXXX".
std::string own_prefix(const std::string& dir, const std::string& base, const char* kind) {
    return dir + "/." + base + "." + kind + "." + std::to_string(getpid()) + "." + host_name() +
           ".";
}

bool read_all(const std::string& path, std::string* out, std::string* error) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = reason();
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = reason();
            close(fd);
            return false;
        }
        if (n == 0) break;
        out->append(buf, size_t(n));
    }
    close(fd);
    return true;
}

// The system calls themselves, for the backup copy and for putting the old
// contents back: the tests' failures are meant for the new table's write.
const SaveOps plain_ops = {::write, ::fsync, ::close, ::rename};

// Writes `text` over the start of the open file, cuts it to that length and
// flushes it to disk.
bool overwrite(int fd, const std::string& text, const SaveOps& ops, std::string* error) {
    if (lseek(fd, 0, SEEK_SET) != 0) {
        *error = reason();
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ops.write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            *error = reason();
            return false;
        }
        done += size_t(n);
    }
    if (ftruncate(fd, off_t(text.size())) != 0 || (ops.fsync(fd) != 0 && errno != EINVAL)) {
        *error = reason();
        return false;
    }
    return true;
}

// A copy of the old contents before they are overwritten: next to the file
// when the directory takes it, else in $TMPDIR or /tmp.
bool write_backup(const std::string& dir, const std::string& base, const std::string& old,
                  std::string* backup, std::string* error) {
    std::vector<std::string> dirs = {dir};
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) dirs.push_back(tmpdir);
    dirs.push_back("/tmp");
    std::string why = "no place to write it";
    for (const std::string& d : dirs) {
        std::string name = own_prefix(d, base, "tonegrid-backup") + "XXXXXX";
        int fd = mkstemp(name.data());
        if (fd < 0) {
            why = reason();
            continue;
        }
        if (write_all_and_close(fd, old, &why, plain_ops)) {
            *backup = name;
            return true;
        }
        unlink(name.c_str());
    }
    *error = "cannot write a backup copy: " + why;
    return false;
}

// The way for a file the rename would not keep as it is (more than one
// name, an owner we cannot give a new file, a directory that takes no new
// file): the old contents are copied aside first, then the file itself is
// rewritten. The copy goes once the file is safely written; after a failure
// it stays, and the message names it.
bool save_in_place(const std::string& target, std::string* error) {
    std::string old;
    if (!read_all(target, &old, error)) return false;
    std::string backup;
    if (!write_backup(dir_of(target), base_of(target), old, &backup, error)) return false;

    int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    bool ok = fd >= 0;
    if (!ok) *error = reason();
    if (ok) ok = overwrite(fd, format_table(), save_ops, error);
    if (fd >= 0) {
        if (!ok) {
            // Put the old contents back where that still works; the backup
            // stays all the same.
            std::string ignored;
            overwrite(fd, old, plain_ops, &ignored);
        }
        if (save_ops.close(fd) != 0 && ok) {
            *error = reason();
            ok = false;
        }
    }
    if (!ok) {
        *error += "; the old contents are kept in " + backup;
        return false;
    }
    unlink(backup.c_str());
    return true;
}

// Still ours to write? A file made read-only while we ran is not saved, even
// where root could.
bool writable(const std::string& target, const struct stat& st, std::string* error) {
    if ((st.st_mode & 0222) == 0) {
        *error = "the file is read-only";
        return false;
    }
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        *error = reason();
        return false;
    }
    return true;
}

}  // namespace

bool save_scanner_file(const std::string& path, std::string* error) {
    std::string target;
    if (!resolve_links(path, &target)) {
        *error = reason();
        return false;
    }

    mode_t mode;
    struct stat st;
    bool exists = stat(target.c_str(), &st) == 0;
    if (exists) {
        if (!writable(target, st, error)) return false;
        mode = st.st_mode & 07777;
        // A rename would leave the other names with the old table.
        if (S_ISREG(st.st_mode) && st.st_nlink > 1) return save_in_place(target, error);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    auto not_permitted = [] { return errno == EACCES || errno == EPERM; };

    std::string temp = own_prefix(dir_of(target), base_of(target), "tonegrid") + "XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        // A directory that takes no new file, though the file itself is ours
        // to write.
        if (exists && S_ISREG(st.st_mode) && not_permitted()) return save_in_place(target, error);
        *error = reason();
        return false;
    }
    auto fail = [&] {
        unlink(temp.c_str());
        return false;
    };
    if (fchmod(fd, mode) != 0) {
        *error = reason();
        close(fd);
        return fail();
    }
    if (exists && (st.st_uid != geteuid() || st.st_gid != getegid()) &&
        fchown(fd, st.st_uid, st.st_gid) != 0) {
        // The new file would belong to us, and the owner might lose it.
        close(fd);
        unlink(temp.c_str());
        return save_in_place(target, error);
    }
    if (!write_all_and_close(fd, format_table(), error)) return fail();
    if (save_ops.rename(temp.c_str(), target.c_str()) != 0) {
        if (exists && S_ISREG(st.st_mode) && not_permitted()) {
            // A sticky directory keeps a file of someone else's from being
            // replaced.
            unlink(temp.c_str());
            return save_in_place(target, error);
        }
        *error = reason();
        return fail();
    }
    // Make the rename itself durable; the data is already safe either way.
    int dir = open(dir_of(target).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

int remove_stale_temp_files(const std::string& path) {
    std::string target;
    if (!resolve_links(path, &target)) return 0;
    const std::string dir = dir_of(target);
    const std::string prefix = "." + base_of(target) + ".tonegrid.";
    const std::string host = "." + host_name() + ".";
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // PID, then this host, then mkstemp's six characters and nothing more.
        size_t at = prefix.size(), digits = 0;
        while (at + digits < name.size() && name[at + digits] >= '0' && name[at + digits] <= '9')
            ++digits;
        if (digits == 0 || digits > 9 || name.compare(at + digits, host.size(), host) != 0)
            continue;
        std::string tail = name.substr(at + digits + host.size());
        if (tail.size() != 6 ||
            !std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(uint8_t(c)); }))
            continue;
        pid_t pid = pid_t(std::stol(name.substr(at, digits)));
        if (pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;  // still running
        std::string full = dir + "/" + name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            continue;
        if (unlink(full.c_str()) == 0) ++removed;
    }
    closedir(d);
    return removed;
}

std::string write_recovery_file(std::string* error) {
    std::string name = table.filename.empty() ? "tonegrid.scn" : table.filename;
    std::vector<std::string> bases = {name};
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) bases.push_back(std::string(tmpdir) + "/" + base_of(name));
    bases.push_back("/tmp/" + base_of(name));

    std::string text = format_table();
    *error = "no place to write it";
    for (const std::string& base : bases) {
        for (int i = 0; i < 100; ++i) {
            std::string path = base + ".recovery";
            if (i > 0) {
                path += '.';
                path += std::to_string(i);
            }
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                *error = reason();
                break;  // this directory will not take it; try the next
            }
            if (write_all_and_close(fd, text, error)) return path;
            unlink(path.c_str());
            break;
        }
    }
    return "";
}
