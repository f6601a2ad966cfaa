// The recovery file: where the table goes when it cannot be saved.
#pragma once

#include <string>

// Writes the table to a new recovery file, next to table.filename when
// possible, else in $TMPDIR or /tmp. Never replaces an existing file. Returns
// its path, or "" with the reason in *error.
std::string write_recovery_file(std::string* error);
