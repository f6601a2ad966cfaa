// Helpers of the safe writer that the recovery file shares; not for callers.
#pragma once

#include <string>

#include "share/table/safe_save.h"

namespace safe_save {

// The directory part of `path` ("." when it has none) and the name in it.
std::string dir_of(const std::string& path);
std::string base_of(const std::string& path);

// The text of errno.
std::string reason();

// Writes all of `text` to `fd`, flushes it to disk and closes it; the fd is
// closed in every case.
bool write_all_and_close(int fd, const std::string& text, std::string* error,
                         const SaveOps& ops = save_ops);

}  // namespace safe_save
