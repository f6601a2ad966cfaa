// The program's one fatal exit.
#pragma once

#include <string>

// Reports `message` (through perror when `use_perror`, else as a plain line on
// standard output), switches the speaker off and closes the driver when it is
// loaded, restores the normal text mode, keeps unsaved edits in a recovery
// file, and ends the program with `exit_code`.
// A non-empty `detail` follows the report on a line of its own on standard
// error (what a device said about the failure).
[[noreturn]] void fatal_exit(const char* message, int exit_code, bool use_perror = true,
                             const std::string& detail = "");
