#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keymap.h"

namespace term {

void (*mouse_sink)(const PointerReport& report) = nullptr;

namespace {

constexpr int NEED_COLS = con::COLS;
constexpr int NEED_ROWS = con::MAX_ROWS;
// How long the rest of a cut-off escape sequence may take to arrive.
constexpr int ESCAPE_DELAY_MS = 25;

const char SYNC_BEGIN[] = "\x1b[?2026h";
const char SYNC_END[] = "\x1b[?2026l";

// What the terminal description gives us, fetched once at take-over.
struct Caps {
    std::string smcup, rmcup, civis, cnorm, sgr0, clear, cup;
    std::string attr[16][8];      // the full attribute string of each colour pair
    std::string cuf, cuf1;        // cursor right by a count, by one; empty when absent
    bool colour = false;          // colours are set by setaf/setab
    bool bright_is_bold = false;  // only 8 foregrounds: the bright ones are bold
    std::string fg_attr[16];      // one colour set alone, keeping the other
    std::string bold;             // makes the foreground bright, with bright_is_bold
    std::string bg_attr[8];
    bool skip_last_cell = false;  // writing the bottom right cell would scroll
    MouseProtocol mouse = MouseProtocol::None;
};

// Signal-handler state.
volatile sig_atomic_t taken_over = 0;
volatile sig_atomic_t quit_flag = 0;
volatile sig_atomic_t resized = 0;
char restore_buf[256];
size_t restore_len = 0;
struct termios saved_termios;
bool have_termios = false;

int out_fd = STDOUT_FILENO;
int in_fd = STDIN_FILENO;
// A description of the input terminal of its own, non-blocking, so that a
// read answers at once without a poll first; -1 when there is none. The
// shell's description of the terminal stays blocking.
int in_nb_fd = -1;
int test_cols = 0, test_rows = 0;  // non-zero: fixed window size, any fd

Caps caps;
keymap::Decoder decoder;

// What the terminal shows, to send only what changed.
con::Cell shadow[NEED_ROWS][NEED_COLS];
bool shadow_valid = false;
uint64_t bells_seen = 0;
int term_cols = NEED_COLS, term_rows = NEED_ROWS;
bool notice_shown = false;
bool need_clear = false;

// The PC colour numbers in ANSI order (PC 1 is blue, ANSI 1 red).
constexpr int ANSI_OF_PC[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

MouseProtocol protocol_of(const keymap::Description& d) {
    std::string xm = d.str("XM");
    if (xm.find("1006") != std::string::npos) return MouseProtocol::SGR;
    std::string kmous = d.str("kmous");
    if (kmous.rfind("\x1b[<", 0) == 0) return MouseProtocol::SGR;
    if (kmous.rfind("\x1b[M", 0) == 0) return MouseProtocol::X10;
    return MouseProtocol::None;
}

Caps load_caps(const char* name) {
    Caps c;
    keymap::Description d;
    bool known = d.open(name);
    if (known) {
        c.smcup = d.str("smcup");
        c.rmcup = d.str("rmcup");
        c.civis = d.str("civis");
        c.cnorm = d.str("cnorm");
        c.sgr0 = d.str("sgr0");
        c.clear = d.str("clear");
        c.cup = d.str("cup");
        c.cuf = d.str("cuf");
        c.cuf1 = d.str("cuf1");
        c.mouse = protocol_of(d);
        c.skip_last_cell = d.flag("am") && !d.flag("xenl");
    }
    // Without cursor addressing in the description, the ANSI forms are the
    // best guess there is.
    if (c.cup.empty()) c.cup = "\x1b[%i%p1%d;%p2%dH";
    if (c.clear.empty()) c.clear = "\x1b[H\x1b[2J";
    if (c.sgr0.empty() && !known) c.sgr0 = "\x1b[m";

    int colors = d.num("colors");
    std::string setaf = d.str("setaf");
    std::string setab = d.str("setab");
    std::string bold = d.str("bold");
    std::string rev = d.str("rev");
    bool colour = colors >= 8 && !setaf.empty() && !setab.empty();
    c.colour = colour;
    c.bright_is_bold = colors < 16;
    c.bold = bold;
    if (colour) {
        for (int fg = 0; fg < 16; ++fg) {
            int f = ANSI_OF_PC[fg];
            if (c.bright_is_bold && f >= 8) f -= 8;
            c.fg_attr[fg] = keymap::tparm(setaf, f);
        }
        for (int bg = 0; bg < 8; ++bg) c.bg_attr[bg] = keymap::tparm(setab, ANSI_OF_PC[bg]);
    }
    for (int fg = 0; fg < 16; ++fg) {
        for (int bg = 0; bg < 8; ++bg) {
            std::string a = c.sgr0;
            if (colour) {
                int f = ANSI_OF_PC[fg];
                if (colors < 16 && f >= 8) {
                    a += bold;  // bright foregrounds as bold where only 8 exist
                    f -= 8;
                }
                a += keymap::tparm(setaf, f);
                a += keymap::tparm(setab, ANSI_OF_PC[bg]);
            } else {
                // Monochrome: bright text bold, light backgrounds reversed,
                // so that edit fields and the arrows still stand out.
                if (fg >= 8) a += bold;
                if (bg == 2 || bg == 3 || bg == 6 || bg == 7) a += rev;
            }
            c.attr[fg][bg] = a;
        }
    }
    return c;
}

std::string cursor_to(int row, int col) {
    return keymap::tparm(caps.cup, row, col);
}

// Cursor motions, formatted once per take-over: to every cell, and right by
// every count.
struct Motions {
    std::string to[NEED_ROWS][NEED_COLS];
    std::string right[NEED_COLS];
};
Motions motions;

void cache_motions() {
    for (int r = 0; r < NEED_ROWS; ++r)
        for (int c = 0; c < NEED_COLS; ++c) motions.to[r][c] = cursor_to(r, c);
    for (int n = 1; n < NEED_COLS; ++n)
        motions.right[n] = caps.cuf.empty() ? std::string() : keymap::tparm(caps.cuf, n);
    if (!caps.cuf1.empty() &&
        (motions.right[1].empty() || caps.cuf1.size() < motions.right[1].size()))
        motions.right[1] = caps.cuf1;
}

// What the terminal was last left with, kept from one flush to the next:
// its cursor (-1 when not known, also after the last column, where
// terminals differ) and its colours (-1 when not known).
struct OutState {
    int row = -1, col = -1;
    int fg = -1, bg = -1;
};
OutState out_state;

// The bytes that bring the cursor from where it is to (row, col).
const std::string& motion_to(int row, int col) {
    const std::string& to = motions.to[row][col];
    if (row == out_state.row && out_state.col >= 0 && col > out_state.col) {
        const std::string& right = motions.right[col - out_state.col];
        if (!right.empty() && right.size() < to.size()) return right;
    }
    return to;
}

// A blank shows no foreground: cells that differ only in that look alike,
// and a blank is written in whatever foreground the terminal has.
bool blank(const con::Cell& cell) {
    return cell.ch == ' ';
}
bool looks_same(const con::Cell& a, const con::Cell& b) {
    return a.ch == b.ch && a.bg == b.bg && (a.fg == b.fg || blank(a));
}
int shown_fg(const con::Cell& cell) {
    return blank(cell) && out_state.fg >= 0 ? out_state.fg : cell.fg & 15;
}

// Rewriting the unchanged cells from the cursor up to `col` costs fewer
// bytes than moving there, and needs no change of colour. The size of a
// glyph is estimated: one byte for printable ASCII, three for the rest.
bool fill_is_shorter(int row, int col) {
    if (row != out_state.row || out_state.col < 0 || col <= out_state.col) return false;
    const size_t limit = motion_to(row, col).size();
    size_t bytes = 0;
    for (int c = out_state.col; c < col; ++c) {
        const con::Cell& cell = con::console.cells[row][c];
        if (shown_fg(cell) != out_state.fg || (cell.bg & 7) != out_state.bg) return false;
        bytes += cell.ch >= 0x20 && cell.ch < 0x7F ? 1 : 3;
        if (bytes >= limit) return false;
    }
    return true;
}

// Sends only the colour that changed where the terminal can set one alone.
// With 8 colours a bright foreground is bold, which is added alone but only
// the full reset takes back.
void set_colours(std::string& out, int fg, int bg) {
    if (fg == out_state.fg && bg == out_state.bg) return;
    const bool to_bold = caps.bright_is_bold && fg >= 8 && out_state.fg < 8;
    const bool alone = out_state.fg >= 0 && caps.colour &&
                       (!caps.bright_is_bold || (fg >= 8) == (out_state.fg >= 8) ||
                        (to_bold && !caps.bold.empty()));
    if (!alone) {
        out += caps.attr[fg][bg];
    } else {
        if (to_bold) out += caps.bold;
        if (caps.fg_attr[fg] != caps.fg_attr[out_state.fg]) out += caps.fg_attr[fg];
        if (bg != out_state.bg) out += caps.bg_attr[bg];
    }
    out_state.fg = fg;
    out_state.bg = bg;
}

void write_all(const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = write(out_fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the terminal is gone; nothing to be done about it
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
}

void read_size() {
    if (test_cols > 0) {
        term_cols = test_cols;
        term_rows = test_rows;
        return;
    }
    struct winsize ws {};
    if (ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        term_cols = ws.ws_col;
        term_rows = ws.ws_row;
    } else {
        term_cols = NEED_COLS;  // unknown: assume it fits
        term_rows = NEED_ROWS;
    }
}

bool size_ok() {
    return term_cols >= NEED_COLS && term_rows >= NEED_ROWS;
}

void notice(std::string& out) {
    char line1[64], line2[96];
    std::snprintf(line1, sizeof line1, "tonegrid needs a terminal of %d x %d,", NEED_COLS,
                  NEED_ROWS);
    std::snprintf(line2, sizeof line2, "this one is %d x %d. Enlarge it, or press ESC to quit.",
                  term_cols, term_rows);
    out += caps.sgr0;
    out += caps.clear;
    out += cursor_to(0, 0);
    out += line1;
    out += cursor_to(1, 0);
    out += line2;
    out_state = OutState{};
}

void on_signal_quit(int) {
    quit_flag = 1;
}
void on_signal_winch(int) {
    resized = 1;
}
void on_signal_crash(int sig) {
    restore();
    // The handler was reset to the default on entry: this ends the program
    // as the signal would have.
    raise(sig);
}

void on_mode(int rows) {
    if (rows == NEED_ROWS) {
        take_over();
    } else {
        restore();
    }
}

void set_quit() {
    quit_flag = 1;
}
void forward_mouse(const PointerReport& r) {
    if (mouse_sink) mouse_sink(r);
}
const keymap::Output decoder_output{con::push_key, forward_mouse, set_quit};

}  // namespace

MouseProtocol mouse_protocol() {
    const char* name = std::getenv("TERM");
    if (name == nullptr || *name == '\0') return MouseProtocol::None;
    keymap::Description d;
    if (!d.open(name)) return MouseProtocol::None;
    return protocol_of(d);
}

void take_over() {
    if (taken_over) {
        shadow_valid = false;
        need_clear = true;
        out_state = OutState{};
        return;
    }
    bool tty = isatty(out_fd);
    if (!tty && test_cols == 0) return;  // no terminal to show the screen on

    const char* name = std::getenv("TERM");
    caps = load_caps(name);
    cache_motions();
    out_state = OutState{};
    keymap::clear_terminfo();
    keymap::load_terminfo(name);

    if (isatty(in_fd)) {
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", in_fd);
        in_nb_fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (isatty(in_fd) && tcgetattr(in_fd, &saved_termios) == 0) {
        have_termios = true;
        struct termios raw = saved_termios;
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(in_fd, TCSANOW, &raw);
    }

    const char* mouse_on = "";
    const char* mouse_off = "";
    // Reports would pile up unread in a terminal that is not our input (a
    // test's fake terminal counts as one).
    MouseProtocol mouse = isatty(in_fd) == 1 || test_cols > 0 ? caps.mouse : MouseProtocol::None;
    if (mouse == MouseProtocol::SGR) {
        mouse_on = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";
        mouse_off = "\x1b[?1006l\x1b[?1003l\x1b[?1000l";
    } else if (mouse == MouseProtocol::X10) {
        mouse_on = "\x1b[?1000h\x1b[?1003h";
        mouse_off = "\x1b[?1003l\x1b[?1000l";
    }

    // What restore() sends, ready before anything can go wrong; it first
    // ends a synchronized update that may have been cut off.
    // The last line end puts whatever follows (the shell's prompt, a
    // message) on a line of its own below the start-up lines.
    // Without an alternate screen the picture would stay under the shell's
    // output, so it is cleared, as leaving the PC's 50-line mode cleared it.
    std::string back = std::string(SYNC_END) + mouse_off + caps.sgr0 + caps.cnorm +
                       (caps.rmcup.empty() ? caps.clear : caps.rmcup + "\r\n");
    if (back.size() >= sizeof restore_buf) back.resize(sizeof restore_buf - 1);
    std::memcpy(restore_buf, back.data(), back.size());
    restore_len = back.size();

    read_size();
    std::string out = caps.smcup + caps.civis + caps.sgr0 + caps.clear + mouse_on;
    // Ask an xterm-like terminal to grow; the answer, if any, is a resize.
    if (!size_ok()) out += "\x1b[8;50;80t";
    shadow_valid = false;
    need_clear = false;
    notice_shown = false;
    bells_seen = con::console.bells;
    taken_over = 1;
    write_all(out.data(), out.size());
}

void restore() {
    if (!taken_over) return;
    taken_over = 0;
    const int saved_errno = errno;  // a signal handler may be running us
    write_all(restore_buf, restore_len);
    if (have_termios) {
        // Discards input not yet read, such as mouse reports still in
        // flight, so that none reaches the shell.
        tcsetattr(in_fd, TCSAFLUSH, &saved_termios);
        have_termios = false;
    }
    if (in_nb_fd >= 0) {
        close(in_nb_fd);
        in_nb_fd = -1;
    }
    errno = saved_errno;
}

void flush() {
    if (!taken_over) return;
    // The frame is built in place, in a buffer kept from pass to pass.
    static std::string out;
    out.assign(SYNC_BEGIN);
    if (resized) {
        resized = 0;
        read_size();
        // Terminals differ in what they keep on a resize: draw it all anew.
        need_clear = true;
        shadow_valid = false;
        notice_shown = false;
    }
    if (!size_ok()) {
        if (!notice_shown) {
            notice(out);
            notice_shown = true;
            need_clear = true;
            shadow_valid = false;
        }
    } else {
        if (need_clear) {
            out += caps.sgr0;
            out += caps.clear;
            need_clear = false;
            shadow_valid = false;
            out_state = OutState{};
        }
        int rows = con::console.rows < NEED_ROWS ? con::console.rows : NEED_ROWS;
        // A row not written since the last flush still matches the shadow.
        const uint64_t written = con::console.written_rows;
        con::console.written_rows = 0;
        for (int r = 0; r < rows; ++r) {
            if (shadow_valid && (written >> r & 1) == 0) continue;
            // Cells before this column are rewritten unchanged, in place of
            // a cursor motion (fill_is_shorter).
            int fill_until = 0;
            for (int c = 0; c < NEED_COLS; ++c) {
                const con::Cell& cell = con::console.cells[r][c];
                if (c >= fill_until) {
                    if (shadow_valid && looks_same(shadow[r][c], cell)) continue;
                    if (caps.skip_last_cell && r == NEED_ROWS - 1 && c == NEED_COLS - 1) {
                        shadow[r][c] = cell;
                        continue;
                    }
                    if (r != out_state.row || c != out_state.col) {
                        if (fill_is_shorter(r, c)) {
                            fill_until = c;
                            c = out_state.col - 1;
                            continue;
                        }
                        out += motion_to(r, c);
                    }
                    shadow[r][c] = cell;
                }
                set_colours(out, shown_fg(cell), cell.bg & 7);
                // Every byte as its glyph: no cell content can act as a
                // control code on the terminal.
                char glyph[4];
                out.append(glyph, cp437::utf8_encode(cp437::to_unicode(cell.ch), glyph));
                out_state.row = r;
                out_state.col = c + 1 < NEED_COLS ? c + 1 : -1;
            }
        }
        if (rows == NEED_ROWS) shadow_valid = true;
    }
    if (con::console.bells != bells_seen) {
        bells_seen = con::console.bells;
        out += '\a';
    }
    if (out.size() == sizeof SYNC_BEGIN - 1) return;  // nothing changed
    out += SYNC_END;
    write_all(out.data(), out.size());
}

void feed_input(const unsigned char* bytes, size_t n) {
    decoder.feed(bytes, n, decoder_output);
}

void input_timeout() {
    decoder.timeout(decoder_output);
}

bool quit_requested() {
    return quit_flag != 0;
}

void pump(bool wait) {
    if (wait) flush();
    // Without `wait`, a few reads at most: a stream of mouse reports must
    // not hold up the main loop.
    for (int reads = 0; wait || reads < 8; ++reads) {
        if (quit_flag) return;
        int timeout = decoder.pending() ? ESCAPE_DELAY_MS : wait ? -1 : 0;
        unsigned char buf[512];
        ssize_t n;
        if (timeout == 0 && in_nb_fd >= 0) {
            // Nothing to wait for: the non-blocking read alone answers.
            n = read(in_nb_fd, buf, sizeof buf);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        } else {
            struct pollfd p {
                in_fd, POLLIN, 0
            };
            int r = poll(&p, 1, timeout);
            if (r < 0) {
                if (errno != EINTR) {
                    quit_flag = 1;
                    return;
                }
                if (wait) flush();  // a resize while waiting
                continue;
            }
            if (r == 0) {
                if (decoder.pending()) {
                    input_timeout();
                    if (!wait || !con::console.keys.empty()) return;
                    continue;
                }
                return;  // nothing waiting (only without `wait`)
            }
            if (p.revents & POLLNVAL) {
                quit_flag = 1;
                return;
            }
            n = read(in_fd, buf, sizeof buf);
        }
        if (n > 0) {
            feed_input(buf, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            // End of input (or the terminal is gone): as a request to quit.
            if (decoder.pending()) input_timeout();
            quit_flag = 1;
            return;
        }
        if (decoder.pending()) continue;  // wait briefly for the rest
        if (!wait || !con::console.keys.empty()) return;
    }
}

void install() {
    static bool installed = false;
    con::Hooks hooks;
    hooks.on_mode = on_mode;
    hooks.pump = pump;
    con::set_hooks(hooks);
    if (installed) return;
    installed = true;
    std::atexit(restore);

    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_signal_crash;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);

    // Restarted system calls: other threads need not expect EINTR. The
    // input pump's poll() returns early all the same.
    sa.sa_handler = on_signal_quit;
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);

    sa.sa_handler = on_signal_winch;
    sigaction(SIGWINCH, &sa, nullptr);
}

void set_output_for_test(int fd, int cols, int rows) {
    if (fd >= 0) {
        out_fd = fd;
    } else if (fd == -1) {
        out_fd = STDOUT_FILENO;
    }
    test_cols = cols > 0 ? cols : 0;
    test_rows = cols > 0 ? rows : 0;
    if (taken_over) {
        read_size();
        resized = 1;
    }
}

void reset_input_for_test() {
    decoder.reset();
    quit_flag = 0;
}

}  // namespace term
