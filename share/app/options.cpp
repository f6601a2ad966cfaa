/*
 * Turns the command line into an Options value and supplies the help, usage and version texts. A
 * table gives each long option its name, its count of values and a setter; parse_options walks the
 * arguments, puts those that are not options into files and hands the rest to read_option, which
 * finds the row and calls its setter. Errors travel as text in Options::error, and the first one
 * ends the parsing. Once the arguments are read without an error, combination_error judges the
 * options together. The same table answers option_values and option_value_error.
 */
#include "share/app/options.h"

#include <cstdlib>
#include <cstring>

#ifndef TONEGRID_VERSION
// A build that defines no version still compiles and reports "tonegrid unknown".
#define TONEGRID_VERSION "unknown"
#endif

namespace {

// One row per option: its name, how many values it takes (one: "--name VALUE"
// or "--name=VALUE"; two: "--name A B" or "--name=A B"), and what it sets,
// called once for each value.
struct OptionRow {
    const char* name;
    // Read as a count: the rows' false and true become 0 and 1, and 2 marks a pair of values.
    int takes_value;
    // A plain function pointer, so the lambdas in the table can capture nothing. A setter refuses
    // a value by writing the reason to error.
    void (*set)(Options&, const std::string& value);
};

// The help text is written out separately in usage_text, so a new row needs a line there as well.
const OptionRow OPTIONS[] = {
    {"--help", false, [](Options& o, const std::string&) { o.help = true; }},
    {"--version", false, [](Options& o, const std::string&) { o.version = true; }},
    {"--view", true,
     [](Options& o, const std::string& v) {
         // Both words assign level_view, so in "--view level --view classic" the later one wins.
         if (v == "level" || v == "classic")
             o.level_view = v == "level";
         else
             o.error = "option '--view' takes 'level' or 'classic', not '" + v + "'";
     }},
    {"--convert", 2,
     [](Options& o, const std::string& v) {
         // The setter runs once per value, so two names already stored mean that this is the first
         // value of a second --convert. In "--convert a b --convert c d" the error is set at c,
         // and read_option stops before d.
         if (o.convert.size() == 2) o.error = "option '--convert' given twice";
         o.convert.push_back(v);
     }},
    {"--sound-setup", false, [](Options& o, const std::string&) { o.sound_setup = true; }},
    {"--decode", false, [](Options& o, const std::string&) { o.decode = true; }},
    {"--decode-file", true, [](Options& o, const std::string& v) { o.decode_file = v; }},
    {"--pages", true, [](Options& o, const std::string& v) { o.pages = v; }},
    {"--log", true, [](Options& o, const std::string& v) { o.log = v; }},
    {"--no-mouse", false, [](Options& o, const std::string&) { o.no_mouse = true; }},
    {"--no-sound", false, [](Options& o, const std::string&) { o.no_sound = true; }},
    {"--mouse", false, [](Options& o, const std::string&) { o.mouse = true; }},
    {"--sound", false, [](Options& o, const std::string&) { o.sound = true; }},
    {"--scanner-read", 2,
     [](Options& o, const std::string& v) {
         if (o.scanner_read.size() == 2) o.error = "option '--scanner-read' given twice";
         o.scanner_read.push_back(v);
     }},
    {"--scanner-write", 2,
     [](Options& o, const std::string& v) {
         if (o.scanner_write.size() == 2) o.error = "option '--scanner-write' given twice";
         o.scanner_write.push_back(v);
     }},
    {"--scanner", true, [](Options& o, const std::string& v) { o.scanner = v; }},
    {"--dry-run", false, [](Options& o, const std::string&) { o.dry_run = true; }},
    {"--scanner-timeout", true,
     [](Options& o, const std::string& v) {
         char* end = nullptr;
         // strtol leaves end at the first character it did not use: "500" reaches the terminator,
         // while "500ms" stops at 'm' and is refused. A number too large for long comes back as
         // the largest or smallest long, which the range test refuses. The bounds 10 and 60000
         // themselves are accepted.
         const long ms = std::strtol(v.c_str(), &end, 10);
         if (v.empty() || *end != '\0' || ms < 10 || ms > 60000)
             o.error =
                 "option '--scanner-timeout' takes milliseconds from 10 to 60000, not '" + v + "'";
         else
             o.scanner_timeout_ms = int(ms);
     }},
    {"--times", false, [](Options& o, const std::string&) { o.decode_times = true; }},
    {"--on-alert", true,
     [](Options& o, const std::string& v) {
         if (v.find_first_not_of(" \t") == std::string::npos)
             o.error = "option '--on-alert' names no program";
         o.on_alert = v;
     }},
};

// A bare "--" is not an option here and ends up among the files, as does a single-dash word such
// as "-x".
bool is_option(const char* arg) {
    return std::strncmp(arg, "--", 2) == 0 && arg[2] != '\0';
}

const OptionRow* find_option(const std::string& name) {
    for (const OptionRow& row : OPTIONS)
        if (name == row.name) return &row;
    return nullptr;
}

// The tone decoding options only make sense together in these ways.
const char* decode_options_error(const Options& o) {
    // An empty string stands for an option not given, here and for log, pages and on_alert below.
    const bool file = !o.decode_file.empty();
    if (file && o.decode) return "options '--decode' and '--decode-file' exclude each other";
    if (file && !o.files.empty()) return "option '--decode-file' takes no scanner file";
    if (!o.log.empty() && !o.decode) return "option '--log' needs '--decode'";
    if (!o.on_alert.empty() && !o.decode) return "option '--on-alert' needs '--decode'";
    if (o.decode_times && !o.decode) return "option '--times' needs '--decode'";
    if (!o.pages.empty() && !o.decode && !file)
        return "option '--pages' needs '--decode' or '--decode-file'";
    return nullptr;
}

// Reads the option at argv[i] and the values it takes, moving i to the last
// argument used; an error is left in o.error.
void read_option(Options& o, int argc, char** argv, int& i) {
    std::string name(argv[i]), value;
    bool has_value = false;
    // The first '=' splits, so "--log=a=b" gives the name --log and the value "a=b".
    if (size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        // Kept apart from the value because "--log=" does give one, an empty one, and so must not
        // take the next argument.
        has_value = true;
    }
    const OptionRow* row = find_option(name);
    if (!row) {
        o.error = "unknown option '" + name + "'";
        return;
    }
    if (row->takes_value && !has_value) {
        if (i + 1 >= argc) {
            o.error = row->takes_value > 1 ? "option '" + name + "' needs " +
                                                 std::to_string(row->takes_value) + " values"
                                           : "option '" + name + "' needs a value";
            return;
        }
        // The next argument is taken as it stands, even when it starts with "--": "--log --times"
        // names a log file "--times". Moving i keeps parse_options from reading it again.
        value = argv[++i];
    } else if (!row->takes_value && has_value) {
        o.error = "option '" + name + "' takes no value";
        return;
    }
    row->set(o, value);
    // Starts at 1 because the first value is already set. "--convert=a b" sets a above and takes b
    // here with more = 1; counts of 0 and 1 never enter the loop. A refused value ends it.
    for (int more = 1; more < row->takes_value && o.error.empty(); ++more) {
        if (i + 1 >= argc) {
            o.error = "option '" + name + "' needs " + std::to_string(row->takes_value) + " values";
            return;
        }
        row->set(o, argv[++i]);
    }
}

// The scanner's commands work alone, each with its own file names.
const char* scanner_options_error(const Options& o) {
    const bool read = !o.scanner_read.empty(), write = !o.scanner_write.empty();
    if (o.dry_run && !write) return "option '--dry-run' needs '--scanner-write'";
    // The timeout has no flag of its own: a value other than the default 1000 in options.h shows
    // that it was given, so the two numbers must change together. An explicit 1000 passes here
    // without a scanner option.
    if (o.scanner_timeout_ms != 1000 && !read && !write && o.scanner.empty())
        return "option '--scanner-timeout' needs '--scanner-read' or '--scanner-write'";
    if (!o.scanner.empty() && (read || write))
        return "option '--scanner' is for the screen, not with '--scanner-read' or "
               "'--scanner-write'";
    if ((read || write) && !o.files.empty())
        return "options '--scanner-read' and '--scanner-write' take no scanner file";
    return nullptr;
}

// The options given, taken together.
const char* combination_error(const Options& o) {
    if (o.mouse && o.no_mouse) return "options '--mouse' and '--no-mouse' exclude each other";
    if (o.sound && o.no_sound) return "options '--sound' and '--no-sound' exclude each other";
    // Each of these does its job without the screen; two at once is a slip.
    const int commands = int(!o.convert.empty()) + int(o.sound_setup) + int(!o.decode_file.empty());
    if (commands > 1)
        return "options '--convert', '--sound-setup' and '--decode-file' exclude each other";
    const int scanner = int(!o.scanner_read.empty()) + int(!o.scanner_write.empty());
    if (scanner > 0 && (scanner > 1 || commands > 0 || o.decode))
        return "options '--scanner-read' and '--scanner-write' go with no other command";
    if (const char* why = scanner_options_error(o)) return why;
    if (!o.convert.empty() && !o.files.empty()) return "option '--convert' takes no scanner file";
    // The checks return the first reason found, so a command line that breaks several rules still
    // gives one message.
    return decode_options_error(o);
}

}  // namespace

Options parse_options(int argc, char** argv) {
    Options o;
    // Starts at 1, past the program's name. read_option takes i by reference and leaves it on the
    // last value used, so the loop's own step goes to the next unread argument.
    for (int i = 1; i < argc; ++i) {
        if (!is_option(argv[i])) {
            o.files.emplace_back(argv[i]);
            continue;
        }
        read_option(o, argc, argv, i);
        // The options read before the error stay set in the result, and the arguments after it are
        // not looked at.
        if (!o.error.empty()) return o;
    }
    if (const char* why = combination_error(o)) {
        o.error = why;
        return o;
    }
    // The classic command line: exactly one argument names the file.
    if (o.files.size() == 1) o.scanner_file = o.files[0];
    // With no file argument, or with two or more, scanner_file keeps its default, while files
    // still holds what was given. The directory of --sound-setup is such an argument too, so it
    // also lands in scanner_file.
    return o;
}

int option_values(const std::string& name) {
    const OptionRow* row = find_option(name);
    return row ? row->takes_value : -1;
}

std::string option_value_error(const std::string& name, const std::string& value) {
    const OptionRow* row = find_option(name);
    if (!row) return "unknown option '" + name + "'";
    // A scratch Options takes the setting, so error holds just what this one value caused. Rules
    // between options are not checked here: "--log" with a file name passes without "--decode". A
    // switch gives "" whatever the value, since its setter ignores it.
    Options o;
    row->set(o, value);
    return o.error;
}

std::string usage_line() {
    return "usage: tonegrid [OPTION]... [SCANNER-FILE]";
}

// The lines are kept by hand: the names and defaults they state, such as 1000 and default.scn,
// must follow the table and options.h.
std::string usage_text() {
    return usage_line() +
           "\n"
           "Shows a live audio spectrum and edits a scanner's channel table: SCANNER-FILE\n"
           "is a scanner file (default: default.scn) or a CHIRP CSV, told by its header\n"
           "line; a name that starts with -- is given as ./--name.\n"
           "\n"
           "  --view VIEW          the spectrum view to start with: classic (the default)\n"
           "                       or level (dBFS); F3 switches between them\n"
           "  --decode             name the touch tones, two-tone pages, weather alerts\n"
           "                       (SAME) and five-tone calls heard\n"
           "  --pages FILE         named pages for decoding: lines NAME,A_HZ,B_HZ, and\n"
           "                       named five-tone calls: lines NAME,SYSTEM,CALL\n"
           "  --log FILE           with --decode: append one CSV line per event to FILE\n"
           "  --on-alert CMD       with --decode: run CMD (split at blanks, no shell) for\n"
           "                       every weather alert, its header in TONEGRID_SAME\n"
           "  --times              with --decode: each event's time of day in the panel\n"
           "  --decode-file AUDIO  decode a recording and print its events, no screen\n"
           "  --convert IN OUT     a scanner file to CHIRP CSV or back, by OUT's name (.csv\n"
           "                       a CSV); says what OUT cannot keep; OUT must not exist\n"
           "  --scanner-read DEVICE OUT\n"
           "                       read the scanner's 500 channels into OUT (new): a\n"
           "                       CHIRP CSV when it ends in .csv, else a scanner file\n"
           "  --scanner-write IN DEVICE\n"
           "                       write the channels of IN that differ to the scanner,\n"
           "                       each read back, after a backup (see tonegrid(1))\n"
           "  --dry-run            with --scanner-write: show the changes, write nothing\n"
           "  --scanner DEVICE     F5 reads the scanner into the table, F6 writes it back\n"
           "  --scanner-timeout MS how long each answer may take (default 1000)\n"
           "                       DEVICE: a path such as /dev/ttyACM0, or auto\n"
           "  --sound-setup [DIR]  write DIR/drv/CT-VOICE.DRV for this machine (default\n"
           "                       ~/.config/tonegrid/sound) and print SOUND and BLASTER\n"
           "  --no-mouse           keyboard only: start without asking for a mouse\n"
           "  --no-sound           start without the sound card, to edit a list\n"
           "  --mouse, --sound     use the mouse, the sound card, for this run, though the\n"
           "                       settings file says no-mouse or no-sound (--mouse also\n"
           "                       though TONEGRID_MOUSE=none)\n"
           "  --help, --version    show this help, or the version, and exit\n"
           "\n"
           "Keys: F1 help, F2 save, F3 spectrum view, F4 channel details (mode, tone,\n"
           "delay, priority, duplex, offset, step), Ctrl+Z undo, Ctrl+Y redo,\n"
           "F10 quit without saving, ESC quit (saving changes); Tab shows a cursor\n"
           "on the list (F1 names its keys), ESC in an open field cancels the edit;\n"
           "with a scanner F5 reads it into the table, F6 writes the table to it.\n"
           "Settings: $XDG_CONFIG_HOME/tonegrid/tonegrid.conf (default ~/.config), lines\n"
           "such as 'view = level' or 'no-mouse = yes' (keys in lower case). The command\n"
           "line wins over TONEGRID_MOUSE and the settings file; either of those alone\n"
           "can turn the mouse off.\n"
           "Environment: SOUND (the directory holding drv/CT-VOICE.DRV), BLASTER (the\n"
           "card's settings), TERM, TONEGRID_MOUSE (sgr, x10 or none), TONEGRID_SCANNER\n"
           "(as --scanner). See tonegrid(1).\n";
}

std::string version_text() {
    return std::string("tonegrid ") + TONEGRID_VERSION;
}
