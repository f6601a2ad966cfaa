// The scanner file as this session holds it: an advisory lock on it for the
// whole session, so that another tonegrid on the same file can be named, and
// what the file was when it was read or last saved, so that a save can tell
// whether someone else changed it since.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

// What a file was: which file, its size and time, and a hash of its bytes.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    uint64_t hash = 0;
};

struct FileSession {
    std::string path;     // as given; empty while no file is held
    int lock_fd = -1;     // holds a shared flock for the session
    bool shared = false;  // another process held the file when it was opened
    pid_t other = 0;      // that process, when it could be found; 0 otherwise
    FileIdentity seen;    // the file as read or last saved
};

extern FileSession file_session;

// The text of a save refused because the file changed on disk.
constexpr const char* kChangedOnDisk = "the file changed since it was opened";

namespace session {

// Takes the file that `fd` (opened on `path`) reads for the session: a
// shared lock on its open file, and its identity with `bytes`, what was read
// from it. Tells whether another process holds a lock on it too.
void open(FileSession* s, const std::string& path, int fd, const std::string& bytes);

// The file at `path` is no longer the one `s` read or last saved: another
// file, another size, or other bytes. A file only touched is unchanged.
bool changed_on_disk(const FileSession& s);

// After `bytes` were saved to `path`: they are what the file now is, and the
// lock moves to the file now at `path` (a save by rename makes a new one).
void saved(FileSession* s, const std::string& bytes);

// Lets the file go.
void close(FileSession* s);

// FNV-1a over the bytes.
uint64_t hash_of(const std::string& bytes);

}  // namespace session
