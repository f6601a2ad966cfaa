// --on-alert CMD: a program started for every weather alert heard, the
// alert's header in its environment as TONEGRID_SAME. CMD is split at
// blanks into the program and its arguments, as they stand: no shell, no
// quoting, no expansion; a program without a '/' is looked for in PATH.
// The program's standard input and output are /dev/null, it runs in a
// process group of its own, and tonegrid never waits for it: programs that
// ended are reaped on the next pass.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct AlertCommand {
    std::vector<std::string> argv;  // empty: no --on-alert
    std::vector<pid_t> running;     // started and not reaped yet
    std::string error;              // why the last start failed; empty when it did not
};

extern AlertCommand alert_command;

// CMD split at blanks and tabs; false with `err` set when it names no
// program or one that cannot be run.
bool parse_alert_command(const std::string& command, std::vector<std::string>& argv,
                         std::string& err);

// Readies --on-alert (nothing when `command` is empty). Returns -1 when
// ready, else the exit status after one line on standard error.
int start_alert_command(const std::string& command);

// Starts the program for one header without waiting for it. False with
// c.error set when it could not be started.
bool run_alert_command(AlertCommand& c, const std::string& header);

// Reaps those of c's programs that have ended.
void reap_alert_commands(AlertCommand& c);
