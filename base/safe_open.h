// Files named on the command line, opened so that no kind of file can hang
// tonegrid or fill its memory: what it reads comes only from a regular file
// of a bounded size, and a log is opened without waiting for a reader.
// Failures come back as a reason alone ("No such file or directory", "not a
// regular file (a FIFO)"); the caller names the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Opens `path` for reading when it is a regular file of at most `max_bytes`
// (nothing else is opened at all, so no device is woken and no FIFO waited
// on). Returns the descriptor, close-on-exec, or -1 with `why` set.
int open_input(const std::string& path, uint64_t max_bytes, std::string& why);
// The same with other open(2) flags (O_RDWR for a file edited in place).
int open_regular(const std::string& path, int flags, uint64_t max_bytes, std::string& why);

// The whole of such a file, read through open_input; a file that grows
// past the bound while it is read is refused as well.
bool read_input(const std::string& path, uint64_t max_bytes, std::string& text, std::string& why);

// Opens `path` for appending, created when missing: a regular file, a
// character device such as /dev/null, or a FIFO that a program already
// reads (one without a reader is an error at once, not a wait). A block
// device is refused. Writes then wait as on any pipe. Null with `why` set.
std::FILE* open_log(const std::string& path, std::string& why);

// "1 MiB", "32 GiB": a bound as the messages give it.
std::string size_words(uint64_t bytes);
