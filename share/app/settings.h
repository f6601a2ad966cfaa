// The settings file: $XDG_CONFIG_HOME/tonegrid/tonegrid.conf (default
// ~/.config/tonegrid/tonegrid.conf), lines "key = value" for the long options
// worth keeping between runs ("view = level", "no-mouse = yes"). Blank lines
// and lines starting with '#' are skipped. The command line wins: a setting
// whose option the command line gives is not used, nor no-mouse with --mouse
// given, nor no-sound with --sound.
#pragma once

#include <string>
#include <vector>

// The file's path; "" when neither variable says where it is.
std::string settings_path();

struct Settings {
    std::vector<std::string> args;  // the settings as options ("--view=level")
    std::string error;              // one line: "FILE line N: what is wrong", or "FILE: ..."
};

// Reads the settings file at `path` (none there: no settings) for a command
// line whose arguments are `given`.
Settings read_settings(const std::string& path, const std::vector<std::string>& given);

// The option names that no settings file may hold: each does a job of its own
// in place of the screen, or takes a setting back for one run.
bool is_command_option(const std::string& name);
