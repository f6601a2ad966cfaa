// The command line of tonegrid. With no option it is the classic command line: one
// argument names the scanner file, any other count means "default.scn".
// Options are long ones only, so no scanner file name the classic command line accepted
// changes meaning, except names that start with "--" (reach those as
// "./--name").
#pragma once

#include <string>
#include <vector>

struct Options {
    std::string scanner_file = "default.scn";
    std::vector<std::string> files;  // the arguments that are not options
    bool help = false;
    bool version = false;
    bool level_view = false;                // --view level: the panel starts with the level view
    std::vector<std::string> convert;       // --convert IN OUT: the two file names
    bool sound_setup = false;               // --sound-setup [DIR]: DIR is the one argument in files
    bool decode = false;                    // --decode: name the tones the spectrum shows
    std::string decode_file;                // --decode-file AUDIO: decode a recording, no screen
    std::string pages;                      // --pages FILE: known two-tone pages
    std::string log;                        // --log FILE: one CSV line per decoded event
    bool no_mouse = false;                  // --no-mouse: keyboard only, no mouse asked for
    bool no_sound = false;                  // --no-sound: no sound card, no recording
    bool mouse = false;                     // --mouse: no-mouse, TONEGRID_MOUSE=none taken back
    bool sound = false;                     // --sound: the setting no-sound taken back
    std::vector<std::string> scanner_read;  // --scanner-read DEVICE OUT
    std::vector<std::string> scanner_write;  // --scanner-write IN DEVICE
    std::string scanner;                     // --scanner DEVICE: F5 and F6 on the screen
    bool dry_run = false;                    // --dry-run: with --scanner-write, send no write
    int scanner_timeout_ms = 1000;           // --scanner-timeout MS: for each answer
    bool decode_times = false;               // --times: each decoded event's time in the panel
    std::string on_alert;                    // --on-alert CMD: run for every weather alert heard
    std::string error;  // set when the command line is refused; a value that an
                        // option's setter refuses is reported through it too
};

// Reads the command line. A refused one leaves `error` set to the reason.
Options parse_options(int argc, char** argv);

// How many values the long option `name` ("--view") takes (0 for a switch),
// or -1 when there is no such option.
int option_values(const std::string& name);
// What the option `name` says of `value` on its own ("" when it takes it).
std::string option_value_error(const std::string& name, const std::string& value);

// The --help text, one screen.
std::string usage_text();
// The one-line usage given on standard error with a refused command line.
std::string usage_line();
// "tonegrid VERSION".
std::string version_text();
