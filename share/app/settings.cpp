#include "share/app/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/printable.h"
#include "share/app/options.h"

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr size_t SETTINGS_MAX = 64 * 1024;

// Options for the command line only: each does a job of its own in place of
// the screen, or (--mouse, --sound) undoes a setting for one run.
const char* const COMMAND_OPTIONS[] = {
    "--help",         "--version",       "--convert", "--sound-setup", "--decode-file",
    "--scanner-read", "--scanner-write", "--dry-run", "--mouse",       "--sound"};

// A setting the command line takes back with the opposite option.
struct Opposite {
    const char* setting;
    const char* option;
};
constexpr Opposite OPPOSITES[] = {{"--no-mouse", "--mouse"}, {"--no-sound", "--sound"}};

// The file's text; false with the reason when it exists but cannot be read.
// A missing file is an empty text. Only a regular file is read: a FIFO would
// block the start.
bool read_text(const std::string& path, std::string& text, std::string& reason) {
    // A file this user cannot even see (no file, or a directory above it
    // closed to them, as for a program run under another user) is none.
    struct stat seen;
    if (stat(path.c_str(), &seen) != 0) return true;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (!ok)
        reason = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        ok = false, reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    char chunk[4096];
    while (ok && text.size() <= SETTINGS_MAX) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false, reason = std::strerror(errno);
        if (n <= 0) break;
        text.append(chunk, size_t(n));
    }
    close(fd);
    if (ok && text.size() > SETTINGS_MAX) ok = false, reason = "larger than 64 KiB";
    return ok;
}

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

bool gives(const std::string& name, const std::vector<std::string>& given) {
    return std::ranges::any_of(given, [&](const std::string& arg) {
        return arg == name || arg.rfind(name + "=", 0) == 0;
    });
}

// Whether the command line gives the option `name` itself, or its opposite.
bool given_on_command_line(const std::string& name, const std::vector<std::string>& given) {
    if (gives(name, given)) return true;
    return std::ranges::any_of(
        OPPOSITES, [&](const Opposite& o) { return name == o.setting && gives(o.option, given); });
}

std::string lower_case(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Why the key names no setting: unknown, written in capitals, or an option
// for the command line only.
std::string not_a_setting(const std::string& key) {
    const std::string name = "--" + key;
    if (is_command_option(name))
        return "setting '" + key + "' cannot be kept: " + name + " is for the command line only";
    const std::string lower = lower_case(key);
    if (lower != key && option_values("--" + lower) >= 0)
        return "unknown setting '" + printable(key) + "' (keys are lower case: '" + lower + "')";
    return "unknown setting '" + printable(key) + "'";
}

// An option's own refusal of a value, in the words of the settings file.
std::string as_setting(std::string why, const std::string& key) {
    const std::string option = "option '--" + key + "'";
    if (why.rfind(option, 0) == 0) why.replace(0, option.size(), "setting '" + key + "'");
    return why;
}

// A switch's value: 1 for yes, 0 for no, -1 for neither.
int switch_value(const std::string& v) {
    for (const char* yes : {"yes", "true", "on", "1"})
        if (v == yes) return 1;
    for (const char* no : {"no", "false", "off", "0"})
        if (v == no) return 0;
    return -1;
}

// One "key = value" line as an option, or the reason it is refused.
bool line_as_option(const std::string& line, std::string& option, std::string& why) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
        why = "not a 'key = value' line";
        return false;
    }
    const std::string key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
    const std::string name = "--" + key;
    const int values = key.empty() || key[0] == '-' ? -1 : option_values(name);
    if (values < 0 || values > 1 || is_command_option(name)) {
        why = not_a_setting(key);
        return false;
    }
    if (values == 0) {
        const int on = switch_value(value);
        if (on < 0) why = "setting '" + key + "' takes yes or no, not '" + printable(value) + "'";
        option = on == 1 ? name : "";
        return on >= 0;
    }
    if (value.empty()) {
        why = "setting '" + key + "' needs a value";
        return false;
    }
    option = name + "=" + value;
    why = as_setting(option_value_error(name, value), key);
    return why.empty();
}

}  // namespace

bool is_command_option(const std::string& name) {
    return std::ranges::any_of(COMMAND_OPTIONS, [&](const char* c) { return name == c; });
}

std::string settings_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is to be ignored.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/tonegrid/tonegrid.conf";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.config/tonegrid/tonegrid.conf";
    return "";
}

Settings read_settings(const std::string& path, const std::vector<std::string>& given) {
    Settings s;
    std::string text, reason;
    if (path.empty()) return s;
    if (!read_text(path, text, reason)) {
        s.error = printable(path) + ": " + reason;
        return s;
    }
    size_t number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        const std::string line = trimmed(text.substr(at, eol - at));
        at = eol + 1;
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::string option, why;
        if (!line_as_option(line, option, why)) {
            s.error = printable(path) + " line " + std::to_string(number) + ": " + why;
            s.args.clear();
            return s;
        }
        const std::string name = option.substr(0, option.find('='));
        if (!option.empty() && !given_on_command_line(name, given)) s.args.push_back(option);
    }
    return s;
}
