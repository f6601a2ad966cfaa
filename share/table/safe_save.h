// Saving the table to its file safely: fully replaced or left as it was.
#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>

// The system calls the safe writer goes through; tests replace them to make a
// write, the flush to disk, the close or the rename fail.
struct SaveOps {
    ssize_t (*write)(int fd, const void* buf, size_t n);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};
extern SaveOps save_ops;

// Writes the whole table to `path` so that it is either fully replaced or left
// exactly as it was: a temporary file in the same directory is written,
// flushed to disk and renamed over the target. The target's permission bits
// are kept; a symbolic link is followed and the file it points to replaced.
// Where a rename would not keep the file as it is (it has other names, its
// owner or group cannot be given to a new file, or the directory takes no new
// file), the old contents are copied aside and the file is rewritten in
// place. A file that is no longer writable is not saved. The file this
// session read (file_session) is not saved over changes someone else made
// to it since it was read or last saved (kChangedOnDisk), unless
// `if_changed` says to overwrite. On failure returns false with the reason
// in *error.
enum class IfChanged { refuse, overwrite };
bool save_scanner_file(const std::string& path, std::string* error,
                       IfChanged if_changed = IfChanged::refuse);

// Removes the temporary files of saves of `path` that were killed before
// they ended: only ours by name, made on this host by a process that is gone,
// regular files of our own. Returns how many went.
int remove_stale_temp_files(const std::string& path);
