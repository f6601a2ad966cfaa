// Runs a program inside a real terminal emulator (a detached tmux server of
// its own, 80x50) and reads back what the terminal shows.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

struct CommandResult {
    int status = -1;
    std::string out;
};

// Runs a shell command, returning its exit status and standard output.
inline CommandResult run_command(const std::string& cmd) {
    CommandResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class TmuxSession {
  public:
    // `command` runs through sh in `dir`; its exit status is written to a
    // file so that tests can read it after the program ended.
    TmuxSession(const std::string& dir, const std::string& command,
                const std::string& term = "tmux-256color") {
        static std::atomic<int> counter{0};
        socket_ = "tg-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        exit_file_ = dir + "/." + socket_ + ".exit";
        std::remove(exit_file_.c_str());
        std::string inner = "cd " + shell_quote(dir) + " && " + command + "; echo $? > " +
                            shell_quote(exit_file_) + "; sleep 30";
        // A UTF-8 locale whatever the test's own: the program draws with the
        // code page's glyphs only in one (a command may set LC_ALL itself).
        tmux("-f /dev/null new-session -d -x 80 -y 50 -s t " +
             shell_quote("TERM=" + term + " LC_ALL=C.UTF-8 exec sh -c " + shell_quote(inner)));
        tmux("set-option -t t status off");
    }
    ~TmuxSession() {
        tmux("kill-server");
        std::remove(exit_file_.c_str());
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    CommandResult tmux(const std::string& args) const {
        return run_command("tmux -L " + socket_ + " " + args + " 2>&1");
    }

    // The screen as text, one line per row (trailing blanks kept off).
    std::string capture() const { return tmux("capture-pane -p -t t").out; }
    // The screen with its colour escape sequences.
    std::string capture_escapes() const { return tmux("capture-pane -p -e -t t").out; }

    // What the pane shows, cell by cell, one line per row: each glyph with
    // its foreground, boldness and background, a blank with its background
    // only, since its foreground shows nothing (the renderer may leave any
    // foreground under a blank).
    std::string visible() const {
        const std::string all = capture_escapes();
        std::string out, fg = "39", bg = "49";
        bool bold = false;
        for (size_t i = 0; i < all.size();) {
            if (all[i] == '\x1b' && i + 1 < all.size() && all[i + 1] == '[') {
                const size_t end = all.find('m', i + 2);
                if (end == std::string::npos) break;
                std::vector<std::string> params;
                std::istringstream in(all.substr(i + 2, end - i - 2));
                for (std::string p; std::getline(in, p, ';');)
                    params.push_back(p.empty() ? "0" : p);
                if (params.empty()) params.push_back("0");
                for (size_t k = 0; k < params.size(); ++k) {
                    const int n = std::atoi(params[k].c_str());
                    if (n == 0) {
                        fg = "39", bg = "49", bold = false;
                    } else if (n == 1) {
                        bold = true;
                    } else if (n == 22) {
                        bold = false;
                    } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97) || n == 39) {
                        fg = params[k];
                    } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107) || n == 49) {
                        bg = params[k];
                    } else if ((n == 38 || n == 48) && k + 1 < params.size()) {
                        // 38;5;N or 38;2;R;G;B, and the same for backgrounds.
                        const size_t len = params[k + 1] == "5" ? 2 : 4;
                        std::string colour;
                        for (size_t j = k; j <= k + len && j < params.size(); ++j)
                            colour += params[j] + ":";
                        (n == 38 ? fg : bg) = colour;
                        k += len;
                    }
                }
                i = end + 1;
                continue;
            }
            if (all[i] == '\n') {
                out += '\n';
                ++i;
                continue;
            }
            const auto lead = static_cast<unsigned char>(all[i]);
            const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            const std::string glyph = all.substr(i, len);
            i += len;
            out += glyph == " " ? "[ /" + bg + "]"
                                : "[" + glyph + "/" + fg + (bold ? "b" : "") + "/" + bg + "]";
        }
        return out;
    }

    // One row of the screen (1-based), as UTF-8.
    std::string row(int r) const {
        std::istringstream in(capture());
        std::string line;
        for (int i = 1; std::getline(in, line); ++i)
            if (i == r) return line;
        return "";
    }

    // Sends key names as tmux knows them (Escape, F2, NPage, C-NPage, ...).
    void keys(const std::string& names) const { tmux("send-keys -t t " + names); }
    // Sends text literally.
    void text(const std::string& s) const { tmux("send-keys -t t -l " + shell_quote(s)); }
    // Sends raw bytes, e.g. a mouse report.
    void bytes(const std::string& s) const {
        std::string hex;
        char b[4];
        for (unsigned char c : s) {
            std::snprintf(b, sizeof b, "%02x ", c);
            hex += b;
        }
        tmux("send-keys -t t -H " + hex);
    }
    // A left click (press and release) at screen column col, row row, in
    // the SGR encoding.
    void click(int col, int row) const {
        std::string p = std::to_string(col) + ";" + std::to_string(row);
        bytes("\x1b[<0;" + p + "M");
        bytes("\x1b[<0;" + p + "m");
    }
    // Moves the pointer (SGR motion report with no button).
    void move(int col, int row) const {
        bytes("\x1b[<35;" + std::to_string(col) + ";" + std::to_string(row) + "M");
    }

    // Waits until `pred` holds for the captured screen, up to `seconds`.
    bool wait_for(const std::function<bool(const std::string&)>& pred, double seconds = 10) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (pred(capture())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return pred(capture());
    }
    bool wait_text(const std::string& needle, double seconds = 10) const {
        return wait_for([&](const std::string& s) { return s.find(needle) != std::string::npos; },
                        seconds);
    }

    // The program's exit status once it has ended, or -1 after `seconds`.
    int wait_exit(double seconds = 10) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::string s = read_file(exit_file_);
            if (!s.empty() && s.back() == '\n') return std::stoi(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    // Appends everything the program sends to the terminal from now on to
    // `path`, byte for byte.
    void record_output(const std::string& path) const {
        tmux("pipe-pane -t t -o " + shell_quote("cat >> " + shell_quote(path)));
    }
    // Gives the window a new size, as a user dragging its corner.
    void resize(int cols, int rows) const {
        tmux("resize-window -t t -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    }

    // The process id of the program running in the pane's shell.
    std::string pane_pid() const { return tmux("display-message -p -t t '#{pane_pid}'").out; }

  private:
    std::string socket_;
    std::string exit_file_;
};

}  // namespace e2e
