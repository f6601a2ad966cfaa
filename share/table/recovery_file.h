// The recovery file: where the table goes when it cannot be saved.
#pragma once

#include <string>
#include <vector>

// Writes the table to a new recovery file, NAME.recovery (or NAME.recovery.1
// and on), next to table.filename when possible, else in $TMPDIR, in
// $XDG_STATE_HOME/tonegrid/recovery (~/.local/state by default) or in /tmp.
// A NAME too long for the directory is cut as the temporary files' is. Never
// replaces an existing file. Returns its path, or "" with the reason in
// *error.
std::string write_recovery_file(std::string* error);

// The directories a recovery file of `filename` may go to, in order.
std::vector<std::string> recovery_dirs(const std::string& filename);

// $XDG_STATE_HOME/tonegrid/recovery (or ~/.local/state/...), or "" when
// there is no such place; made, private, only when a file goes there.
std::string recovery_state_dir();

// The `i`th recovery name (0: NAME.recovery) for `filename` in `dir`.
std::string recovery_path(const std::string& dir, const std::string& filename, int i);
