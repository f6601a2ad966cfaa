// The recovery file: the table written to a new file when it cannot be saved.
#include "share/table/recovery_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "share/table/safe_save_internal.h"
#include "share/table/scanner_file.h"

using safe_save::base_of;
using safe_save::dir_of;
using safe_save::reason;
using safe_save::write_all_and_close;

namespace {

// Names tried per directory: the plain one, then .1 to .99. kSuffixMax leaves room for two digits,
// so raising this means widening that too.
constexpr int kTries = 100;

}  // namespace

std::string recovery_state_dir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // An empty or relative value is passed over and HOME tried, since such a path would depend on
    // the working directory.
    if (state && state[0] == '/') return std::string(state) + "/tonegrid/recovery";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return "";
    return std::string(home) + "/.local/state/tonegrid/recovery";
}

namespace {

// Makes the state directory and those above it, private, when missing.
void make_state_dir(const std::string& dir) {
    // Starting at 1 skips the root slash: "/a/b" makes "/a", then "/a/b" when no slash is left.
    // Failures of mkdir are ignored, as the directory may exist already and the later open reports
    // the rest.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        mkdir(dir.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) return;
    }
}

}  // namespace

std::vector<std::string> recovery_dirs(const std::string& filename) {
    std::vector<std::string> dirs = {dir_of(filename)};
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) dirs.emplace_back(tmpdir);
    if (std::string state = recovery_state_dir(); !state.empty()) dirs.push_back(state);
    dirs.emplace_back("/tmp");
    return dirs;
}

std::string recovery_path(const std::string& dir, const std::string& filename, int i) {
    // 9 + 3 = 12 bytes, so a limit of 255 leaves 243 for the base; the test below keeps the
    // unsigned subtraction from wrapping.
    constexpr size_t kSuffixMax = sizeof ".recovery" - 1 + 3;  // and ".99"
    const size_t limit = safe_save::name_max(dir);
    const std::string base = base_of(filename);
    // Beside the file, the path is spelled as the file's own.
    std::string path =
        dir == dir_of(filename) ? filename.substr(0, filename.size() - base.size()) : dir + "/";
    path += safe_save::fitted_base(base, limit > kSuffixMax ? limit - kSuffixMax : 0);
    path += ".recovery";
    if (i > 0) {
        path += '.';
        path += std::to_string(i);
    }
    return path;
}

// The returned path alone tells success: *error is filled in beforehand and may keep an earlier
// directory's reason.
std::string write_recovery_file(std::string* error) {
    const std::string name = table.filename.empty() ? "tonegrid.scn" : table.filename;
    const std::string text = format_table();
    *error = "no place to write it";
    const std::string state = recovery_state_dir();
    for (const std::string& dir : recovery_dirs(name)) {
        if (dir == state) make_state_dir(dir);
        for (int i = 0; i < kTries; ++i) {
            std::string path = recovery_path(dir, name, i);
            // O_EXCL refuses a name already there, even a symbolic link, and 0600 keeps the table
            // private in shared directories such as /tmp.
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                *error = reason();
                break;  // this directory will not take it; try the next
            }
            if (write_all_and_close(fd, text, error)) return path;
            // Removes the partly written file before the next directory is tried.
            unlink(path.c_str());
            break;
        }
    }
    return "";
}
