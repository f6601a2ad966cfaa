// The scanner from the command line: --scanner-read and --scanner-write
// (with --dry-run). Each prints its outcome and returns the exit status:
// 0, or 1 after a failure.
#pragma once

#include <string>
#include <vector>

#include "share/scanner/link.h"

struct ScannerCommand {
    std::string device;  // a path or "auto"
    std::string file;    // OUT for a read, IN for a write
    bool dry_run = false;
    int timeout_ms = 1000;  // for each answer
};

int run_scanner_read(const ScannerCommand& c);
int run_scanner_write(const ScannerCommand& c);

// Keeps what the scanner held as a CSV in the backups' directory, named by
// model and time; returns its path, or "" with the reason in *error.
std::string write_scanner_backup(const std::string& model,
                                 const std::vector<scanner::Channel>& held, std::string* error);

// The line for a write that stopped part way: what stopped it, how far it
// got, the channels written and the backup.
std::string scanner_stopped_line(const scanner::Outcome& o, const std::vector<int>& done, int total,
                                 const std::string& backup);

// The directory of the backups: $XDG_STATE_HOME/tonegrid/backups, or
// ~/.local/state/tonegrid/backups; "" when neither can be told.
std::string scanner_backup_dir();
