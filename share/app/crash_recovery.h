// Signals that end tonegrid from outside its keys: termination requests end
// it as ESC does (at once while it is still starting), a deadly signal keeps
// the unsaved table in a recovery file before the terminal is given back.
#pragma once

#include <string>

namespace crash {

// Installs the handlers, after the terminal's own (term::install): its quit
// handler is the one the termination signals reach once start-up is over.
// SIGXFSZ and SIGPIPE are ignored, so that a write past the file-size limit
// or to a closed pipe fails with its error instead of ending the program.
// Also prepares the recovery file names for table.filename.
void install();

// Start-up is over: from now on a termination signal asks the main loop to
// end, saving, instead of ending the program at once.
void started();

// The recovery file names a deadly signal tries, in order, fixed when
// install() ran: next to the scanner file, in $TMPDIR, in /tmp.
std::string prepared_name(int i);

// What a deadly signal does before the program ends: writes the table to the
// first prepared name that can be created (O_EXCL, never over a file) when
// it has unsaved changes, gives the terminal back and prints one line on
// standard error. Only async-signal-safe calls. Returns the index of the
// name written, or -1.
int keep_table_on_crash(int sig);

}  // namespace crash
