// New files made whole: written unnamed (O_TMPFILE) or under a temporary
// name, then linked into place without replacing anything.
#include "share/table/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "share/table/safe_save_internal.h"

using safe_save::reason;

namespace {

// The new file's permission bits, as a plain create would give them.
mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Links the unnamed file `fd` in as `path`.
bool link_unnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;  // ENOENT: no /proc; needs the privilege then
    return linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// Gives the temporary file `temp` the name `path`, never over a file there.
bool link_named(const std::string& temp, const std::string& path) {
    if (link(temp.c_str(), path.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    // A file system without hard links may still rename without replacing.
    return renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
}

void sync_dir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool write_unnamed(const std::string& dir, const std::string& path, const std::string& text, int fd,
                   std::string* error) {
    if (!safe_save::write_all_and_close(fcntl(fd, F_DUPFD_CLOEXEC, 0), text, error)) {
        close(fd);
        return false;
    }
    const bool linked = link_unnamed(fd, path);
    if (!linked) *error = reason();
    close(fd);  // an unnamed file goes with its last descriptor
    if (linked) sync_dir(dir);
    return linked;
}

bool write_named(const std::string& dir, const std::string& path, const std::string& text,
                 std::string* error) {
    std::string temp = safe_save::temp_template(dir, safe_save::base_of(path));
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = reason();
        return false;
    }
    bool ok = fchmod(fd, new_file_mode()) == 0;
    if (!ok) {
        *error = reason();
        close(fd);
    }
    if (ok) ok = safe_save::write_all_and_close(fd, text, error);
    if (ok && !link_named(temp, path)) {
        *error = reason();
        ok = false;
    }
    unlink(temp.c_str());  // after a link, the file keeps its new name
    if (ok) sync_dir(dir);
    return ok;
}

}  // namespace

bool create_whole_file(const std::string& path, const std::string& text, std::string* error) {
    // Said at once, before anything is written: the link would refuse it too.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        errno = EEXIST;
        *error = reason();
        return false;
    }
    const std::string dir = safe_save::dir_of(path);
    int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, new_file_mode());
    if (fd >= 0) return write_unnamed(dir, path, text, fd, error);
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        *error = reason();
        return false;
    }
    return write_named(dir, path, text, error);
}
