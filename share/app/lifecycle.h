// The entry of tonegrid: load the table, run the interactive phase, save.
#pragma once

#include <string>

int tonegrid_main(int argc, char** argv);

// The steps of tonegrid_main, for callers and tests that run them one by one.

// The scanner file named on the command line: exactly one argument names it;
// none or several give "default.scn".
std::string scanner_file_name(int argc, char** argv);

// Opens `filename` for update, reads the table, builds the display order in
// file order and clears changes_made; sets table.filename. Returns -1 when
// the table is loaded, else the exit status after the messages have been
// printed (0 for a file that cannot be opened). A malformed file or a failed
// allocation ends the program with status 255.
int load_table(const std::string& filename);

// Writes the table back through the safe writer when changes_made is set.
// When that fails, says so on standard error, keeps the table in a recovery
// file and names it. Returns the exit status: 0, or 255 after a failed save.
int save_at_exit();
