/*
 * Opens files by checking them twice: stat judges the name before anything is opened, and fstat
 * judges the descriptor afterwards, because the name can point at another file by then. The open
 * itself is non-blocking, and the flag is cleared before the descriptor is handed out, so later
 * reads and writes wait as usual. Reading goes from read_input through open_input to open_regular,
 * while open_log does its own checks because it accepts more kinds of file. On failure a
 * descriptor already open is closed and the reason is left in `why`.
 */
#include "base/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// What a file is, for the reason that refuses it.
const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

// The reason a file of this kind and size is not read, or empty.
std::string refusal(const struct stat& st, uint64_t max_bytes) {
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode))
        return std::string("not a regular file (") + kind_of(st.st_mode) + ")";
    if (uint64_t(st.st_size) > max_bytes) return "larger than " + size_words(max_bytes);
    return "";
}

// F_SETFL replaces the whole set of status flags, so the current ones are read first; otherwise a
// log would lose O_APPEND.
bool clear_nonblock(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Takes the text of errno before close, which may overwrite it.
std::string fail_closing(int fd) {
    std::string why = std::strerror(errno);
    close(fd);
    return why;
}

}  // namespace

std::string size_words(uint64_t bytes) {
    static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    // Divides only while nothing is lost: 1048576 becomes 1024 KiB, then "1 MiB", but 1536 stays
    // "1536 bytes". The test against 1024 keeps 0 from climbing to "0 TiB".
    while (unit + 1 < std::size(kUnits) && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return std::to_string(bytes) + " " + kUnits[unit];
}

int open_regular(const std::string& path, int flags, uint64_t max_bytes, std::string& why) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (why = refusal(st, max_bytes); !why.empty()) return -1;
    // Non-blocking, in case the name became a FIFO since it was looked at.
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !clear_nonblock(fd)) {
        why = fail_closing(fd);
        return -1;
    }
    if (why = refusal(st, max_bytes); !why.empty()) {
        close(fd);
        return -1;
    }
    return fd;
}

int open_input(const std::string& path, uint64_t max_bytes, std::string& why) {
    return open_regular(path, O_RDONLY, max_bytes, why);
}

bool read_input(const std::string& path, uint64_t max_bytes, std::string& text, std::string& why) {
    const int fd = open_input(path, max_bytes, why);
    if (fd < 0) return false;
    std::string got;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = fail_closing(fd);
            return false;
        }
        if (n == 0) break;
        got.append(buf, size_t(n));
        // The size seen at opening is only a snapshot, so the bound is checked again after each
        // block; `got` exceeds it by at most one buffer.
        if (got.size() > max_bytes) {
            close(fd);
            why = "larger than " + size_words(max_bytes);
            return false;
        }
    }
    close(fd);
    // Reached only on success, so a failed read leaves the caller's `text` as it was.
    text = std::move(got);
    return true;
}

std::FILE* open_log(const std::string& path, std::string& why) {
    struct stat st {};
    // A failed stat is no error here, since O_CREAT may yet make the file.
    const bool named = stat(path.c_str(), &st) == 0;
    if (named && S_ISBLK(st.st_mode)) {
        why = "not a regular file (a block device)";
        return nullptr;
    }
    const int fd =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A FIFO that nobody reads: a blocking open would wait for one.
        const bool unread_fifo = errno == ENXIO && named && S_ISFIFO(st.st_mode);
        why = unread_fifo ? "a FIFO that no program reads" : std::strerror(errno);
        return nullptr;
    }
    if (fstat(fd, &st) != 0 || !clear_nonblock(fd)) {
        why = fail_closing(fd);
        return nullptr;
    }
    if (S_ISBLK(st.st_mode)) {
        close(fd);
        why = "not a regular file (a block device)";
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "a");
    // Without a stream to own it, the descriptor must still be closed here.
    if (!f) why = fail_closing(fd);
    return f;
}
