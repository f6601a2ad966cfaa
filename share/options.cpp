/*
 * Turns the command line into an Options value in one pass from left to right. Arguments that look
 * like options are looked up in a table whose rows store the value through a small setter; the
 * others are collected as file names. Nothing is printed here: the first error ends the parse and
 * is handed back as text in the result, so callers must look at it first. The rules between
 * options are checked after the loop, which makes them independent of the order given.
 */
#include "share/options.h"

#include <cstring>

#ifndef TONEGRID_VERSION
#define TONEGRID_VERSION "unknown"
#endif

namespace {

// One row per option: its name, whether it takes a value ("--name VALUE" or
// "--name=VALUE"), and what it sets.
struct OptionSpec {
    const char* name;
    bool takes_value;
    // A plain function pointer, so a row's lambda cannot capture; flags ignore the value they get.
    void (*set)(Options&, const std::string& value);
};

const OptionSpec OPTIONS[] = {
    {"--help", false, [](Options& o, const std::string&) { o.help = true; }},
    {"--version", false, [](Options& o, const std::string&) { o.version = true; }},
    {"--decode", false, [](Options& o, const std::string&) { o.decode = true; }},
    {"--decode-file", true, [](Options& o, const std::string& v) { o.decode_file = v; }},
    {"--pages", true, [](Options& o, const std::string& v) { o.pages = v; }},
    {"--log", true, [](Options& o, const std::string& v) { o.log = v; }},
};

bool is_option(const char* arg) {
    // A bare "--" and single-dash words such as "-x" count as file names. The third character is
    // read only once two dashes have matched, so short arguments are not overrun.
    return std::strncmp(arg, "--", 2) == 0 && arg[2] != '\0';
}

const OptionSpec* find_option(const std::string& name) {
    for (const OptionSpec& spec : OPTIONS)
        if (name == spec.name) return &spec;
    return nullptr;
}

// The tone decoding options only make sense together in these ways.
const char* decode_options_error(const Options& o) {
    // A text option counts as given when its value is not empty.
    const bool file = !o.decode_file.empty();
    if (file && o.decode) return "options '--decode' and '--decode-file' exclude each other";
    if (file && !o.files.empty()) return "option '--decode-file' takes no scanner file";
    if (!o.log.empty() && !o.decode) return "option '--log' needs '--decode'";
    if (!o.pages.empty() && !o.decode && !file)
        return "option '--pages' needs '--decode' or '--decode-file'";
    return nullptr;
}

}  // namespace

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!is_option(arg)) {
            o.files.emplace_back(arg);
            continue;
        }
        std::string name(arg), value;
        bool has_value = false;
        // Splits at the first '=' only: "--log=a=b" gives the name "--log" and the value "a=b".
        // The value is copied out before the resize cuts it off.
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            has_value = true;
        }
        const OptionSpec* spec = find_option(name);
        if (!spec) {
            // Options read before the error stay set, so help and error can both be present in one
            // result.
            o.error = "unknown option '" + name + "'";
            return o;
        }
        if (spec->takes_value && !has_value) {
            if (i + 1 >= argc) {
                o.error = "option '" + name + "' needs a value";
                return o;
            }
            // The next argument is taken whatever it looks like: in "--log --help" the value is
            // "--help". Advancing i keeps it from being parsed again.
            value = argv[++i];
        } else if (!spec->takes_value && has_value) {
            o.error = "option '" + name + "' takes no value";
            return o;
        }
        spec->set(o, value);
        if (!o.error.empty()) return o;
    }
    if (const char* why = decode_options_error(o)) {
        o.error = why;
        return o;
    }
    // The design's rule: exactly one argument names the file.
    if (o.files.size() == 1) o.scanner_file = o.files[0];
    // With no file name or several, scanner_file keeps its initial value, while files still lists
    // all that were given.
    return o;
}

std::string usage_line() {
    return "usage: tonegrid [OPTION]... [SCANNER-FILE]";
}

std::string usage_text() {
    return usage_line() +
           "\n"
           "Shows a live audio spectrum and edits a scanner's channel table.\n"
           "\n"
           "  SCANNER-FILE     the scanner file to edit (default: default.scn);\n"
           "                   a name that starts with -- is given as ./--name\n"
           "\n"
           "Options:\n"
           "  --help           show this help and exit\n"
           "  --version        show the version and exit\n"
           "  --decode         also name the touch tones and two-tone pages heard,\n"
           "                   in the information panel\n"
           "  --decode-file AUDIO  decode a recording and print its events, no screen\n"
           "  --pages FILE     named pages for decoding: lines NAME,A_HZ,B_HZ\n"
           "  --log FILE       with --decode: append one CSV line per event to FILE\n"
           "\n"
           "Environment: SOUND (the directory holding drv/CT-VOICE.DRV), BLASTER\n"
           "(the card's settings), TERM. See tonegrid(1).\n";
}

std::string version_text() {
    return std::string("tonegrid ") + TONEGRID_VERSION;
}
