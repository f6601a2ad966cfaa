// The scanner from the command line: --scanner-read and --scanner-write
// (with --dry-run). Each prints its outcome and returns the exit status:
// 0, or 1 after a failure.
#pragma once

#include <string>

struct ScannerCommand {
    std::string device;  // a path or "auto"
    std::string file;    // OUT for a read, IN for a write
    bool dry_run = false;
    int timeout_ms = 1000;  // for each answer
};

int run_scanner_read(const ScannerCommand& c);
int run_scanner_write(const ScannerCommand& c);

// The directory of the backups: $XDG_STATE_HOME/tonegrid/backups, or
// ~/.local/state/tonegrid/backups; "" when neither can be told.
std::string scanner_backup_dir();
