// What the terminal tests share: scoped environment settings, a terminal
// whose output lands in a memory file, and the mouse reports collected.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "platform/terminal/console.h"
#include "platform/terminal/pointer.h"
#include "platform/terminal/terminal.h"

inline std::string utf8(char32_t cp) {
    char buf[4];
    return std::string(buf, cp437::utf8_encode(cp, buf));
}

class WithTerm {
  public:
    explicit WithTerm(const char* name) {
        const char* old = std::getenv("TERM");
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (name) {
            setenv("TERM", name, 1);
        } else {
            unsetenv("TERM");
        }
    }
    ~WithTerm() {
        if (had_) {
            setenv("TERM", old_.c_str(), 1);
        } else {
            unsetenv("TERM");
        }
    }

  private:
    bool had_ = false;
    std::string old_;
};

// Sets an environment variable for a scope.
class WithEnv {
  public:
    WithEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value, 1);
    }
    ~WithEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    WithEnv(const WithEnv&) = delete;
    WithEnv& operator=(const WithEnv&) = delete;

  private:
    std::string name_, old_;
    bool had_ = false;
};

// What was written to the file `fd` from `offset` on; `offset` moves past it.
inline std::string read_on(int fd, size_t& offset) {
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = pread(fd, buf, sizeof buf, static_cast<off_t>(offset))) > 0) {
        out.append(buf, static_cast<size_t>(n));
        offset += static_cast<size_t>(n);
    }
    return out;
}

// A terminal of the given description and size whose output lands in a
// memory file; each call of take() returns what was sent since the last.
class FakeTerminal {
  public:
    // `locale`: the user's LC_ALL; UTF-8 unless a test says otherwise.
    FakeTerminal(const char* name, int cols, int rows, const char* locale = "C.UTF-8")
        : term_(name), locale_("LC_ALL", locale) {
        fd_ = memfd_create("tty", 0);
        window_cols = cols;
        window_rows = rows;
        term::attach(term::Device{fd_, STDIN_FILENO, window});
        con::reset();
        con::set_hooks(con::Hooks{});
        con::textmode(con::C4350);
        term::take_over();
    }
    ~FakeTerminal() {
        term::attach(term::Device{});
        close(fd_);
    }
    // The window takes the size `cols` x `rows`, as a resize of a real one.
    void resize(int cols, int rows) {
        window_cols = cols;
        window_rows = rows;
        term::window_changed();
    }
    std::string take() { return read_on(fd_, read_); }

  private:
    static void window(int& cols, int& rows) {
        cols = window_cols;
        rows = window_rows;
    }
    static inline int window_cols = 80, window_rows = 50;
    WithTerm term_;
    WithEnv locale_;
    int fd_;
    size_t read_ = 0;
};

inline bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

inline size_t count(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1)) ++n;
    return n;
}

inline std::vector<PointerReport> reports;
inline void collect(const PointerReport& r) {
    reports.push_back(r);
}

inline bool same(const PointerReport& a, const PointerReport& b) {
    return a.kind == b.kind && a.button == b.button && a.col == b.col && a.row == b.row;
}
