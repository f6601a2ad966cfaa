// Helpers of the safe writer that the recovery file shares; not for callers.
#pragma once

#include <string>

#include "share/table/safe_save.h"

namespace safe_save {

// The directory part of `path` ("." when it has none) and the name in it.
std::string dir_of(const std::string& path);
std::string base_of(const std::string& path);

// The longest name `dir` takes (255 where it does not say).
size_t name_max(const std::string& dir);

// `base` cut to at most `room` bytes for a name we make from it: when it is
// longer, its first bytes (whole UTF-8 characters) and "~" with eight hex
// digits of a hash of the whole, so that names made from different long
// bases still differ and the same base always gives the same name.
std::string fitted_base(const std::string& base, size_t room);

// The mkstemp template of a temporary file for `base` in `dir`, named as a
// save's (".NAME.tonegrid.PID.HOST.XXXXXX"), so that the stale-file
// clean-up knows it.
std::string temp_template(const std::string& dir, const std::string& base);

// The text of errno.
std::string reason();

// Writes all of `text` to `fd`, flushes it to disk and closes it; the fd is
// closed in every case.
bool write_all_and_close(int fd, const std::string& text, std::string* error,
                         const SaveOps& ops = save_ops);

}  // namespace safe_save
