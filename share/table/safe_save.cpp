// Saving the table's bytes so that the file is either fully replaced or left
// as it was: by a rename, or rewritten in place after a backup copy.
#include "share/table/safe_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "share/table/file_bytes.h"
#include "share/table/file_session.h"
#include "share/table/safe_save_internal.h"
#include "share/table/scanner_file.h"

SaveOps save_ops = {::write, ::fsync, ::close, ::rename};

namespace safe_save {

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

size_t name_max(const std::string& dir) {
    long n = pathconf(dir.c_str(), _PC_NAME_MAX);
    return n > 0 ? size_t(n) : size_t(255);
}

std::string fitted_base(const std::string& base, size_t room) {
    constexpr size_t kHashLen = 9;  // "~" and eight hex digits
    if (base.size() <= room || room <= kHashLen) return base;
    uint32_t hash = 2166136261u;  // FNV-1a
    for (char c : base) hash = (hash ^ uint8_t(c)) * 16777619u;
    size_t cut = room - kHashLen;
    while (cut > 0 && (uint8_t(base[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%08x", unsigned(hash));
    return base.substr(0, cut) + tail;
}

std::string reason() {
    return std::strerror(errno);
}

namespace {

// Writes all of `text` at the file offset, through short writes and
// interruptions; a write that makes no progress is an I/O error.
bool write_whole(int fd, const std::string& text, const SaveOps& ops, std::string* error) {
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
    return true;
}

}  // namespace

bool write_all_and_close(int fd, const std::string& text, std::string* error, const SaveOps& ops) {
    if (!write_whole(fd, text, ops, error)) {
        ops.close(fd);
        return false;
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

}  // namespace safe_save

using safe_save::base_of;
using safe_save::dir_of;
using safe_save::reason;
using safe_save::write_all_and_close;

namespace {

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

std::string host_name() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
    std::string h = host;
    for (char& c : h)
        if (c == '/' || c == '.') c = '_';  // one field of the name: dots part the fields
    return h.substr(0, 64);
}

// NAME as it stands in the names of our own files in `dir`: cut to leave
// room for the rest of ".NAME.KIND.PID.HOST.XXXXXX", with PID at its widest,
// so that the stale-file clean-up finds the same NAME.
std::string own_base(const std::string& dir, const std::string& base, const std::string& kind,
                     const std::string& host) {
    constexpr size_t kPidMax = 10, kRandom = 6;
    const size_t rest = 1 + 1 + kind.size() + 1 + kPidMax + 1 + host.size() + 1 + kRandom;
    const size_t limit = safe_save::name_max(dir);
    return safe_save::fitted_base(base, limit > rest ? limit - rest : 0);
}

// Temporary and backup files carry the program's name, the process and the
// host that made them, so that a stale one can be told from anything else:
// ".NAME.tonegrid.PID.HOST.XXXXXX", ".NAME.tonegrid-backup.PID.HOST.XXXXXX".
std::string own_prefix(const std::string& dir, const std::string& base, const char* kind) {
    const std::string host = host_name();
    return dir + "/." + own_base(dir, base, kind, host) + "." + kind + "." +
           std::to_string(getpid()) + "." + host + ".";
}

}  // namespace

std::string safe_save::temp_template(const std::string& dir, const std::string& base) {
    return own_prefix(dir, base, "tonegrid") + "XXXXXX";
}

namespace {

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
    if (!safe_save::write_whole(fd, text, ops, error)) return false;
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
bool save_in_place(const std::string& target, const std::string& text, std::string* error) {
    std::string old;
    if (!file_bytes::read_path(target, O_NONBLOCK, file_bytes::kMaxTableBytes, &old, error))
        return false;
    std::string backup;
    if (!write_backup(dir_of(target), base_of(target), old, &backup, error)) return false;

    int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    bool ok = fd >= 0;
    if (!ok) *error = reason();
    if (ok) ok = overwrite(fd, text, save_ops, error);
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

// Writes `text` to `target` (links resolved): by rename, or in place.
bool save_text(const std::string& target, const std::string& text, std::string* error) {
    mode_t mode;
    struct stat st;
    bool exists = stat(target.c_str(), &st) == 0;
    if (exists) {
        if (!writable(target, st, error)) return false;
        mode = st.st_mode & 07777;
        // A rename would leave the other names with the old table.
        if (S_ISREG(st.st_mode) && st.st_nlink > 1) return save_in_place(target, text, error);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    auto not_permitted = [] { return errno == EACCES || errno == EPERM; };

    std::string temp = safe_save::temp_template(dir_of(target), base_of(target));
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        // A directory that takes no new file, or no name as long, though the
        // file itself is ours to write.
        if (exists && S_ISREG(st.st_mode) && (not_permitted() || errno == ENAMETOOLONG))
            return save_in_place(target, text, error);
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
        return save_in_place(target, text, error);
    }
    if (!write_all_and_close(fd, text, error)) return fail();
    if (save_ops.rename(temp.c_str(), target.c_str()) != 0) {
        if (exists && S_ISREG(st.st_mode) && not_permitted()) {
            // A sticky directory keeps a file of someone else's from being
            // replaced.
            unlink(temp.c_str());
            return save_in_place(target, text, error);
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

}  // namespace

bool save_scanner_file(const std::string& path, std::string* error, IfChanged if_changed) {
    // The file this session read: not over someone else's changes unless
    // asked to.
    const bool held = !file_session.path.empty() && file_session.path == path;
    if (held && if_changed == IfChanged::refuse && session::changed_on_disk(file_session)) {
        *error = kChangedOnDisk;
        return false;
    }
    std::string target;
    if (!resolve_links(path, &target)) {
        *error = reason();
        return false;
    }
    const std::string text = format_table();
    if (!save_text(target, text, error)) return false;
    if (held) session::saved(&file_session, text);
    return true;
}

int remove_stale_temp_files(const std::string& path) {
    std::string target;
    if (!resolve_links(path, &target)) return 0;
    const std::string dir = dir_of(target);
    // Appended, not "." + ...: GCC 12 warns wrongly on that (bug 105329).
    std::string prefix = ".";
    prefix += own_base(dir, base_of(target), "tonegrid", host_name());
    prefix += ".tonegrid.";
    std::string host = ".";
    host += host_name();
    host += '.';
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
