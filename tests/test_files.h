// Scratch directories, whole-file reads and writes, and running a built
// program with its output caught, shared by the tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_files_detail {

struct LiveDir {
    std::string path;
    pid_t owner;
};

// Never destroyed, so it outlives the exit handler that reads it.
inline std::vector<LiveDir>& live_dirs() {
    static auto* dirs = new std::vector<LiveDir>;
    return *dirs;
}

// A death test run in "threadsafe" style starts the test again in a child that
// ends in exit() inside the test body, so no destructor removes the child's own
// directories; this does. A forked child shares its parent's directories and
// leaves them alone.
inline void remove_left_over_dirs() {
    for (const LiveDir& d : live_dirs()) {
        if (d.owner != getpid()) continue;
        std::error_code ec;
        std::filesystem::remove_all(d.path, ec);
    }
}

}  // namespace test_files_detail

// A fresh directory under /tmp, removed with everything in it when the object
// goes (or when the process that made it calls exit()).
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "tg_test") {
        std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp " + tmpl + ": " + std::strerror(errno));
        path_ = tmpl;
        auto& live = test_files_detail::live_dirs();
        static const bool registered = std::atexit(test_files_detail::remove_left_over_dirs) == 0;
        (void)registered;
        live.push_back({tmpl, getpid()});
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        auto& live = test_files_detail::live_dirs();
        live.erase(std::remove_if(live.begin(), live.end(),
                                  [&](const test_files_detail::LiveDir& d) {
                                      return d.path == path_.string();
                                  }),
                   live.end());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

    // Writes `text` to `name` inside the directory, making any folders on the way.
    std::filesystem::path write(const std::string& name, const std::string& text) const;

  private:
    std::filesystem::path path_;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void spit(const std::filesystem::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary);
    out << s;
}

inline std::filesystem::path TempDir::write(const std::string& name,
                                            const std::string& text) const {
    std::filesystem::path p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    spit(p, text);
    return p;
}

// The names in a directory, sorted.
inline std::vector<std::string> file_names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

struct RunResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

// Runs `argv` (argv[0] is the program's path) in `cwd`, with `input` on its
// standard input (nullopt: /dev/null), and catches its standard output and
// error whole. `fsize_limit` > 0 caps the size of files it may write. The
// caught streams pass through hidden files in `cwd`, gone again on return.
inline RunResult run_program(const std::filesystem::path& cwd, const std::vector<std::string>& argv,
                             const std::optional<std::string>& input = std::nullopt,
                             long fsize_limit = 0) {
    namespace fs = std::filesystem;
    const fs::path in = input ? cwd / ".stdin" : fs::path("/dev/null");
    const fs::path out = cwd / ".stdout", err = cwd / ".stderr";
    if (input) spit(in, *input);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    RunResult r;
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        int fi = open(in.c_str(), O_RDONLY),
            fo = open(out.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0600),
            fe = open(err.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0600);
        dup2(fi, 0);
        dup2(fo, 1);
        dup2(fe, 2);
        if (fsize_limit > 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim = {rlim_t(fsize_limit), rlim_t(fsize_limit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(out);
    r.err = slurp(err);
    if (input) fs::remove(in);
    fs::remove(out);
    fs::remove(err);
    return r;
}
