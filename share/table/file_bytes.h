// Reading a whole file into memory, never more than a channel list can be.
#pragma once

#include <cstddef>
#include <string>

namespace file_bytes {

// Far above any table of 2000 channels, in either form.
constexpr size_t kMaxTableBytes = size_t(64) << 20;

constexpr const char* kTooLarge = "too large for a channel list";

// Reads `fd` from its offset to its end, through interruptions. More than
// `limit` bytes is an error (kTooLarge); *out then holds the first of them.
bool read_fd(int fd, size_t limit, std::string* out, std::string* error);

// Opens `path` read-only with `flags` added to the open and reads it whole;
// anything but a regular file is refused unopened.
bool read_path(const std::string& path, int flags, size_t limit, std::string* out,
               std::string* error);

}  // namespace file_bytes
