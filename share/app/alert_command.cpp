/*
 * Starts a user-chosen program for an alert and passes it a header in the environment.
 * start_alert_command checks the option and fills the global alert_command, run_alert_command
 * starts the program without waiting for it, and reap_alert_commands collects those that have
 * ended. The functions share the AlertCommand: an empty argv means no program is set, and running
 * holds the process ids not yet collected. Reaping has to be repeated, or ended programs stay
 * behind as zombies.
 */
#include "share/app/alert_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/printable.h"

AlertCommand alert_command;

namespace {

constexpr const char* kVariable = "TONEGRID_SAME=";

// Directories can pass access() with X_OK as well, hence the test for a regular file.
bool runnable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Where execvp would find `name`: itself when it holds a '/', else the
// first runnable file of that name in PATH.
bool find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return runnable(name);
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // An empty entry stands for the current directory. With <=, one after a trailing ':' is seen
    // too: "/bin:" tries /bin and then ".".
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
        if (runnable(dir + "/" + name)) return true;
        at = end + 1;
    }
    return false;
}

// The environment of the program: ours, with TONEGRID_SAME set to `header`.
std::vector<std::string> environment(const std::string& header) {
    std::vector<std::string> env;
    // An inherited value is left out, so the program does not find the variable twice.
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, kVariable, std::strlen(kVariable)) != 0) env.emplace_back(*e);
    env.push_back(kVariable + header);
    return env;
}

// The pointers lead into the strings themselves, so words must outlive the result and stay
// unchanged. The null at the end is what exec expects.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> p;
    for (std::string& w : words) p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}

// The program starts with the signals' default actions and none blocked,
// apart from the terminal in a process group of its own, its standard
// streams on /dev/null and none of our other files open (the sound device,
// the log).
int spawn(pid_t& pid, std::vector<std::string> argv, std::vector<std::string> env) {
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attr);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    // Ignored signals would otherwise stay ignored in the new program.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    // The settings above take effect only with their flags given here.
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::vector<char*> args = pointers(argv), envp = pointers(env);
    // Returns an error number instead of setting errno, and run_alert_command hands it to
    // strerror.
    const int rc = posix_spawnp(&pid, args[0], &files, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    return rc;
}

}  // namespace

// Splits at spaces and tabs; quotes have no meaning, so an argument cannot hold a blank. On
// failure argv is left empty and err says why.
bool parse_alert_command(const std::string& command, std::vector<std::string>& argv,
                         std::string& err) {
    argv.clear();
    for (size_t at = 0; at < command.size();) {
        at = command.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        // The last word has no blank after it; min turns npos into the end of the string.
        const size_t end = std::min(command.find_first_of(" \t", at), command.size());
        argv.push_back(command.substr(at, end - at));
        at = end;
    }
    if (argv.empty()) {
        err = "option '--on-alert' names no program";
        return false;
    }
    if (!find_program(argv[0])) {
        err = "--on-alert: cannot run " + printable(argv[0]) + ": no such program";
        argv.clear();
        return false;
    }
    return true;
}

// Returns -1 both when no command is given and when it was accepted, and 1 after printing an
// error. The global is replaced only once parsing has succeeded.
int start_alert_command(const std::string& command) {
    if (command.empty()) return -1;
    AlertCommand c;
    std::string err;
    if (!parse_alert_command(command, c.argv, err)) {
        std::fprintf(stderr, "tonegrid: %s\n", err.c_str());
        return 1;
    }
    alert_command = std::move(c);
    return -1;
}

// True means started or nothing to start, not that the program succeeded. A failed start leaves
// its reason in c.error, and the next good start clears it.
bool run_alert_command(AlertCommand& c, const std::string& header) {
    if (c.argv.empty()) return true;
    pid_t pid = 0;
    if (const int rc = spawn(pid, c.argv, environment(header)); rc != 0) {
        c.error = printable(c.argv[0]) + ": " + std::strerror(rc);
        return false;
    }
    c.error.clear();
    c.running.push_back(pid);
    return true;
}

void reap_alert_commands(AlertCommand& c) {
    for (size_t i = 0; i < c.running.size();) {
        int status = 0;
        const pid_t r = waitpid(c.running[i], &status, WNOHANG);
        // Still running, or the call was interrupted: keep the pid for the next round.
        if (r == 0 || (r < 0 && errno == EINTR)) {
            ++i;
            continue;
        }
        // Ended, or not ours to wait for any more.
        c.running.erase(c.running.begin() + long(i));
    }
}
