#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keymap.h"
#include "share/printable.h"

namespace term {

void (*mouse_sink)(const PointerReport& report) = nullptr;
bool (*mouse_busy)() = nullptr;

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
    std::string smacs, rmacs, enacs, acsc;  // the alternate character set
    cp437::TerminalAbilities glyphs;        // how screen bytes are sent
    std::string attr[16][8];                // the full attribute string of each colour pair
    std::string cuf, cuf1;                  // cursor right by a count, by one; empty when absent
    bool colour = false;                    // colours are set by setaf/setab
    bool bright_is_bold = false;            // only 8 foregrounds: the bright ones are bold
    std::string fg_attr[16];                // one colour set alone, keeping the other
    std::string bold;                       // makes the foreground bright, with bright_is_bold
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
char note_buf[512];  // written to standard error once, after the give-back
size_t note_len = 0;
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

// Families of terminals that speak the xterm protocols (SGR mouse reports,
// 256 colours, the alternate screen) whose descriptions servers often lack.
// A family name matches itself and itself followed by '-', '.', '+' or a
// digit: "st" takes st-256color but not stupid.
bool xterm_like(const std::string& name) {
    static const char* const FAMILIES[] = {"xterm",   "kitty",   "foot",   "wezterm", "alacritty",
                                           "ghostty", "contour", "rxvt",   "st",      "vte",
                                           "gnome",   "konsole", "screen", "tmux"};
    for (const char* f : FAMILIES) {
        const size_t n = std::strlen(f);
        if (name.compare(0, n, f) != 0) continue;
        if (name.size() == n) return true;
        const char next = name[n];
        if (std::strchr("-.+", next) || (next >= '0' && next <= '9')) return true;
        if (n == 5 && std::strcmp(f, "xterm") == 0) return true;  // xtermc, xterms...
    }
    return false;
}

bool has_description(const char* name) {
    keymap::Description d;
    return d.open(name);
}

}  // namespace

TerminalChoice choose_terminal(const char* term_name, const char* mouse_setting) {
    TerminalChoice c;
    const std::string name = term_name ? term_name : "";
    keymap::Description d;
    if (!name.empty() && d.open(name.c_str())) {
        c.entry = name;
        c.mouse = protocol_of(d);
    } else if (xterm_like(name)) {
        std::vector<const char*> bases;
        if (name.rfind("tmux", 0) == 0) bases = {"tmux-256color", "tmux"};
        if (name.rfind("screen", 0) == 0 || name.rfind("tmux", 0) == 0) {
            bases.push_back("screen-256color");
            bases.push_back("screen");
        }
        bases.push_back("xterm-256color");
        bases.push_back("xterm");
        for (const char* b : bases) {
            if (has_description(b)) {
                c.entry = b;
                break;
            }
        }
        c.mouse = MouseProtocol::SGR;
        c.note = "tonegrid: no terminal description for TERM=" + printable(name) + "; used " +
                 (c.entry.empty() ? std::string("ANSI defaults") : c.entry) +
                 " with SGR mouse reports\n";
    }
    const std::string setting = mouse_setting ? mouse_setting : "";
    std::string lower;
    for (char ch : setting)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "sgr") {
        c.mouse = MouseProtocol::SGR;
    } else if (lower == "x10") {
        c.mouse = MouseProtocol::X10;
    } else if (lower == "none") {
        c.mouse = MouseProtocol::None;
    } else if (!lower.empty()) {
        c.note += "tonegrid: TONEGRID_MOUSE=" + printable(setting) +
                  " not understood (sgr, x10 or none); ignored\n";
    }
    return c;
}

namespace {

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
        c.smacs = d.str("smacs");
        c.rmacs = d.str("rmacs");
        c.enacs = d.str("enacs");
        c.acsc = d.str("acsc");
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

std::string lower_case(const char* s) {
    std::string out;
    for (; s != nullptr && *s; ++s)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
    return out;
}

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), read
// without making the locale the process's own: whether it is UTF-8, and for
// any other, the code page byte each byte 0x80-0xFF typed in it stands for
// (0: not printable there, or not in the code page; ignored). A locale this
// machine lacks is judged by its name, its bytes >= 0x80 ignored.
struct Charset {
    bool utf8 = true;
    std::array<uint8_t, 128> typed{};
};

Charset user_charset() {
    Charset c;
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) {
        std::string name;
        for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            name = lower_case(std::getenv(var));
            if (!name.empty()) break;
        }
        c.utf8 = name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
        return c;
    }
    const std::string codeset = lower_case(nl_langinfo_l(CODESET, loc));
    c.utf8 = codeset == "utf-8" || codeset == "utf8";
    if (!c.utf8) {
        const locale_t before = uselocale(loc);
        for (int b = 0x80; b < 0x100; ++b) {
            const char byte = static_cast<char>(b);
            wchar_t wc = 0;
            mbstate_t state{};
            if (mbrtowc(&wc, &byte, 1, &state) != 1 || !iswprint(static_cast<wint_t>(wc))) continue;
            const int cp = cp437::from_unicode(static_cast<char32_t>(wc));
            if (cp >= 0x80 || cp == 0x7F) c.typed[b - 0x80] = static_cast<uint8_t>(cp);
        }
        uselocale(before);
    }
    freelocale(loc);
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

// Keys and mouse reports come from one byte stream, but the program reads
// them from two devices: at most one key per pass, and the mouse poll sees at
// most one button change. So that neither overtakes the other, decoded input
// waits here in the order it arrived and is handed on from the front:
// - a key goes to the keyboard queue only while the pointer holds no button
//   change that a poll has not yet seen: a key typed after a click is handled
//   after that click;
// - a mouse report goes to the pointer only once the keyboard queue is empty:
//   a click after keys is handled after them.
// Motion waits in line like any report; it holds up no key.
struct InputEvent {
    bool is_key = false;
    uint8_t key = 0;
    PointerReport report;
};
std::deque<InputEvent> arrived;
// A program that never reads must not make the queue grow without bound:
// beyond this many the oldest is handed on at once.
constexpr size_t MAX_ARRIVED = 8192;

void deliver(const InputEvent& e) {
    if (e.is_key) {
        con::push_key(e.key);
    } else if (mouse_sink) {
        mouse_sink(e.report);
    }
}

// `waiting`: the caller blocks until a key comes and cannot poll the pointer
// meanwhile, so keys do not wait for it.
void hand_on(bool waiting) {
    while (arrived.size() > MAX_ARRIVED) {
        deliver(arrived.front());
        arrived.pop_front();
    }
    while (!arrived.empty()) {
        const InputEvent& e = arrived.front();
        if (e.is_key) {
            if (!waiting && mouse_busy && mouse_busy()) return;
        } else if (!con::console.keys.empty()) {
            return;
        }
        deliver(e);
        arrived.pop_front();
    }
}

void arrive_key(uint8_t byte) {
    InputEvent e;
    e.is_key = true;
    e.key = byte;
    arrived.push_back(e);
}

// While the small-window notice stands in for the picture, the pointer is
// over nothing of it: clicks, drags, motion and the wheel there do nothing.
// A wheel notch over the picture is a cursor key in line with the typed
// ones, so that a pass still takes one key at most: Up for the wheel turned
// up, Down for down. With no field open they scroll the list a line as '-'
// and '+' do; an open field ignores them rather than taking in characters.
void arrive_mouse(const PointerReport& r) {
    if (!size_ok()) return;
    if (r.kind == PointerReport::Wheel) {
        if (r.col > NEED_COLS || r.row > NEED_ROWS) return;
        arrive_key(0);
        arrive_key(r.button == 0 ? keymap::scan::UP : keymap::scan::DOWN);
        return;
    }
    InputEvent e;
    e.report = r;
    arrived.push_back(e);
}

const keymap::Output decoder_output{arrive_key, arrive_mouse, set_quit};

}  // namespace

MouseProtocol mouse_protocol() {
    return choose_terminal(std::getenv("TERM"), std::getenv("TONEGRID_MOUSE")).mouse;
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

    const TerminalChoice choice =
        choose_terminal(std::getenv("TERM"), std::getenv("TONEGRID_MOUSE"));
    caps = load_caps(choice.entry.c_str());
    caps.mouse = choice.mouse;
    cache_motions();
    out_state = OutState{};
    keymap::clear_terminfo();
    keymap::load_terminfo(choice.entry.c_str());
    const Charset charset = user_charset();
    if (charset.utf8) {
        decoder.set_utf8();
    } else {
        caps.glyphs =
            cp437::narrow_abilities(caps.acsc, !caps.smacs.empty() && !caps.rmacs.empty());
        decoder.set_eight_bit(charset.typed);
    }
    note_len = std::min(choice.note.size(), sizeof note_buf);
    std::memcpy(note_buf, choice.note.data(), note_len);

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
    std::string back = std::string(SYNC_END) + mouse_off + (caps.glyphs.utf8 ? "" : caps.rmacs) +
                       caps.sgr0 + caps.cnorm +
                       (caps.rmcup.empty() ? caps.clear : caps.rmcup + "\r\n");
    if (back.size() >= sizeof restore_buf) back.resize(sizeof restore_buf - 1);
    std::memcpy(restore_buf, back.data(), back.size());
    restore_len = back.size();

    read_size();
    std::string out = caps.smcup + caps.civis + caps.sgr0 + caps.clear + mouse_on;
    if (!caps.glyphs.utf8) out += caps.enacs;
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
    if (note_len > 0) {
        // What the user should know about the terminal, once the screen is
        // back so that it stays readable.
        [[maybe_unused]] ssize_t n = write(STDERR_FILENO, note_buf, note_len);
        note_len = 0;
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
        bool in_acs = false;  // the alternate character set selected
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
                const int fg = shown_fg(cell), bg = cell.bg & 7;
                if (in_acs && (fg != out_state.fg || bg != out_state.bg)) {
                    // Not every sgr0 leaves the alternate set.
                    out += caps.rmacs;
                    in_acs = false;
                }
                set_colours(out, fg, bg);
                // Every byte as its glyph: no cell content can act as a
                // control code on the terminal.
                const cp437::TerminalGlyph glyph = cp437::terminal_glyph(cell.ch, caps.glyphs);
                if (glyph.acs != in_acs) {
                    out += glyph.acs ? caps.smacs : caps.rmacs;
                    in_acs = glyph.acs;
                }
                out.append(glyph.bytes, glyph.len);
                out_state.row = r;
                out_state.col = c + 1 < NEED_COLS ? c + 1 : -1;
            }
        }
        if (in_acs) out += caps.rmacs;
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
    hand_on(false);
}

void input_timeout() {
    decoder.timeout(decoder_output);
    hand_on(false);
}

void release_input() {
    hand_on(false);
}

bool quit_requested() {
    return quit_flag != 0;
}

void pump(bool wait) {
    if (wait) flush();
    // The notice's size test of arriving reports needs the size of now.
    if (resized) read_size();
    const size_t queued = con::console.keys.size();
    hand_on(wait);
    if (wait && con::console.keys.size() > queued) return;  // a key that had waited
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
                    decoder.timeout(decoder_output);
                    hand_on(wait);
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
            decoder.feed(buf, static_cast<size_t>(n), decoder_output);
            hand_on(wait);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            // End of input (or the terminal is gone): as a request to quit.
            if (decoder.pending()) decoder.timeout(decoder_output);
            hand_on(wait);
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
    decoder.set_utf8();
    arrived.clear();
    quit_flag = 0;
}

}  // namespace term
