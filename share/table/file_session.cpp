// The session's hold on the scanner file: the lock and the file's identity.
#include "share/table/file_session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "share/table/file_bytes.h"

FileSession file_session;

namespace session {

namespace {

FileIdentity identity_of(const struct stat& st, const std::string& bytes) {
    FileIdentity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.hash = hash_of(bytes);
    return id;
}

// Another process with a flock on the file (dev, ino), from the kernel's
// list of locks; 0 when there is none or the list cannot be read. A lock
// whose device does not match (some file systems number devices their own
// way there) still counts when its inode does and no exact one is found.
pid_t lock_holder(const struct stat& st) {
    FILE* f = std::fopen("/proc/locks", "re");
    if (!f) return 0;
    pid_t exact = 0, by_inode = 0;
    char line[256];
    while (exact == 0 && std::fgets(line, sizeof line, f)) {
        char kind[16] = {};
        long pid = 0;
        unsigned maj = 0, min = 0;
        uintmax_t ino = 0;
        // "1: FLOCK  ADVISORY  READ  1234 08:02:131090 0 EOF"; waiters have "->".
        if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%ju", kind, &pid, &maj, &min, &ino) !=
                5 ||
            std::string(kind) != "FLOCK" || pid <= 0 || pid == getpid() || ino != st.st_ino)
            continue;
        if (maj == major(st.st_dev) && min == minor(st.st_dev))
            exact = pid_t(pid);
        else if (by_inode == 0)
            by_inode = pid_t(pid);
    }
    std::fclose(f);
    return exact ? exact : by_inode;
}

// A shared lock, waiting a little for one that is being taken at the same
// moment (the exclusive test of another tonegrid starting); false when an
// exclusive lock stays.
bool take_shared(int fd) {
    for (int i = 0; i < 50; ++i) {
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        const timespec pause = {0, 2000000};  // 2 ms
        nanosleep(&pause, nullptr);
    }
    return false;
}

// Holds `fd`'s file for the session; true when no other process holds it.
bool hold(int fd) {
    // Alone when an exclusive lock can be had; then shared, as every
    // session holds it, so that the next tonegrid sees this one.
    const bool alone = flock(fd, LOCK_EX | LOCK_NB) == 0;
    take_shared(fd);  // from the exclusive lock when alone, never waiting long
    return alone;
}

}  // namespace

uint64_t hash_of(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (char c : bytes) h = (h ^ uint8_t(c)) * 1099511628211ull;
    return h;
}

void open(FileSession* s, const std::string& path, int fd, const std::string& bytes) {
    close(s);
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    s->path = path;
    s->seen = identity_of(st, bytes);
    // A descriptor of its own on the same open file: the lock stays when
    // the reader's stream is closed.
    s->lock_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (s->lock_fd < 0) return;
    s->shared = !hold(s->lock_fd);
    s->other = s->shared ? lock_holder(st) : 0;
}

bool changed_on_disk(const FileSession& s) {
    if (s.path.empty()) return false;
    struct stat st;
    if (stat(s.path.c_str(), &st) != 0) return true;  // gone, or out of reach
    if (st.st_dev != s.seen.dev || st.st_ino != s.seen.ino || st.st_size != s.seen.size)
        return true;
    // A file past the bound was read, and is compared, by its first bytes.
    std::string bytes, error;
    if (!file_bytes::read_path(s.path, O_NONBLOCK, file_bytes::kMaxTableBytes, &bytes, &error) &&
        error != file_bytes::kTooLarge)
        return true;
    return hash_of(bytes) != s.seen.hash;
}

void saved(FileSession* s, const std::string& bytes) {
    if (s->path.empty()) return;
    int fd = ::open(s->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    s->seen = identity_of(st, bytes);
    if (s->lock_fd >= 0) {
        struct stat held;
        if (fstat(s->lock_fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino) {
            ::close(fd);  // saved in place: the lock is on it already
            return;
        }
        ::close(s->lock_fd);
    }
    s->lock_fd = fd;
    hold(fd);
}

void close(FileSession* s) {
    if (s->lock_fd >= 0) ::close(s->lock_fd);
    *s = FileSession{};
}

}  // namespace session
