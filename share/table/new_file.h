// A new file that appears whole or not at all.
#pragma once

#include <string>

// Creates `path`, which must not exist, holding `text`. The text goes to a
// file without a name in the same directory (or, where the file system has
// none, a hidden temporary one), is flushed to disk and only then linked in
// as `path`, so that `path` never holds part of it, even when the process
// is killed; an existing `path` is never replaced. On failure nothing is
// left behind and *error holds the reason.
bool create_whole_file(const std::string& path, const std::string& text, std::string* error);
