#include "platform/terminal/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cp437.h"
#include "platform/terminal/console.h"
#include "platform/terminal/render.h"

namespace term {

namespace {

constexpr int NEED_COLS = con::COLS;
constexpr int NEED_ROWS = con::MAX_ROWS;

const char SYNC_BEGIN[] = "\x1b[?2026h";
const char SYNC_END[] = "\x1b[?2026l";

// Signal-handler state.
volatile sig_atomic_t taken_over = 0;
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
Motions motions;
Shadow shadow;
OutState out_state;
uint64_t bells_seen = 0;
int term_cols = NEED_COLS, term_rows = NEED_ROWS;
bool notice_shown = false;
bool need_clear = false;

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

bool size_ok() {
    return term_cols >= NEED_COLS && term_rows >= NEED_ROWS;
}

void read_size() {
    struct winsize ws {};
    if (test_cols > 0) {
        term_cols = test_cols;
        term_rows = test_rows;
    } else if (ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        term_cols = ws.ws_col;
        term_rows = ws.ws_row;
    } else {
        term_cols = NEED_COLS;  // unknown: assume it fits
        term_rows = NEED_ROWS;
    }
    set_picture_shown(size_ok());
}

void on_signal_quit(int) {
    request_quit();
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

void on_signal_input(int) {
    input_arrived();
}

// Asks the terminal to signal this thread (SIGIO) whenever input arrives on
// `fd`, our own open description of it, so that passes need not read to
// learn that nothing came. Directed at this thread, the signal never breaks
// the sound driver's waits.
void signal_arrivals(int fd) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = on_signal_input;
    sigaction(SIGIO, &sa, nullptr);
    const f_owner_ex owner{F_OWNER_TID, gettid()};
    const int flags = fcntl(fd, F_GETFL);
    set_input_signalled(flags >= 0 && fcntl(fd, F_SETOWN_EX, &owner) == 0 &&
                        fcntl(fd, F_SETFL, flags | O_ASYNC) == 0);
}

void on_mode(int rows) {
    if (rows == NEED_ROWS) {
        take_over();
    } else {
        restore();
    }
}

}  // namespace

void take_over() {
    if (taken_over) {
        shadow.valid = false;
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
    format_motions(caps, motions);
    out_state = OutState{};
    const Charset charset = user_charset();
    set_input_terminal(choice.entry.c_str(), charset);
    if (!charset.utf8)
        caps.glyphs =
            cp437::narrow_abilities(caps.acsc, !caps.smacs.empty() && !caps.rmacs.empty());
    note_len = std::min(choice.note.size(), sizeof note_buf);
    std::memcpy(note_buf, choice.note.data(), note_len);

    if (isatty(in_fd)) {
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", in_fd);
        in_nb_fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (in_nb_fd >= 0) signal_arrivals(in_nb_fd);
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
    shadow.valid = false;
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
        set_input_signalled(false);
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
        shadow.valid = false;
        notice_shown = false;
    }
    if (!size_ok()) {
        if (!notice_shown) {
            render_notice(caps, term_cols, term_rows, out_state, out);
            notice_shown = true;
            need_clear = true;
            shadow.valid = false;
        }
    } else {
        if (need_clear) {
            out += caps.sgr0;
            out += caps.clear;
            need_clear = false;
            shadow.valid = false;
            out_state = OutState{};
        }
        render(con::console, caps, motions, shadow, out_state, out);
        // What the frame sent now matches the shadow.
        con::console.written_rows = 0;
    }
    if (con::console.bells != bells_seen) {
        bells_seen = con::console.bells;
        out += '\a';
    }
    if (out.size() == sizeof SYNC_BEGIN - 1) return;  // nothing changed
    out += SYNC_END;
    write_all(out.data(), out.size());
}

void pump(bool wait) {
    if (wait) flush();
    // The notice's size test of arriving reports needs the size of now.
    if (resized) read_size();
    pump_input(in_fd, in_nb_fd, wait, flush);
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
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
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

}  // namespace term
