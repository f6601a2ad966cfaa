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

// What the signal handlers may change; they touch nothing else.
struct SignalFlags {
    volatile sig_atomic_t taken_over = 0;
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t suspend = 0;    // a stop was asked for (SIGTSTP)
    volatile sig_atomic_t continued = 0;  // the program went on after a stop (SIGCONT)
    // The thread that draws (the one that took the terminal over): a stop
    // asked of another is passed on to it, to break its wait for a key.
    volatile sig_atomic_t drawing_thread = 0;
};

// The give-back, made ready at the take-over so that restore() can send it
// from a signal handler without allocating or formatting anything.
struct GiveBack {
    char bytes[256] = {};
    size_t len = 0;
    char note[512] = {};  // written to standard error once, after the give-back
    size_t note_len = 0;
    struct termios shell_mode {};  // the input terminal's mode before the take-over
    struct termios raw_mode {};    // ours, set again after a stop
    bool have_termios = false;
};

// The mouse reports asked for: the sequences that turn them on and off.
struct MouseSwitch {
    const char* on = "";
    const char* off = "";
};

// The terminal's state: where it draws and reads, the give-back, and what
// the terminal was last sent.
struct Terminal {
    Device device;
    SignalFlags flags;
    GiveBack back;
    MouseSwitch mouse;
    // A description of the input terminal of its own, non-blocking, so that
    // a read answers at once without a poll first; -1 when there is none.
    // The shell's description of the terminal stays blocking.
    int in_nb_fd = -1;
    Caps caps;
    Motions motions;
    Shadow shadow;
    OutState out_state;
    uint64_t bells_seen = 0;
    int cols = NEED_COLS, rows = NEED_ROWS;
    bool notice_shown = false;
    bool need_clear = false;
    std::string frame;  // built in place, kept from pass to pass
};

Terminal tty;

void write_all(const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = write(tty.device.out_fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the terminal is gone; nothing to be done about it
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
}

bool size_ok() {
    return tty.cols >= NEED_COLS && tty.rows >= NEED_ROWS;
}

void read_size() {
    struct winsize ws {};
    if (tty.device.window) {
        tty.device.window(tty.cols, tty.rows);
    } else if (ioctl(tty.device.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        tty.cols = ws.ws_col;
        tty.rows = ws.ws_row;
    } else {
        tty.cols = NEED_COLS;  // unknown: assume it fits
        tty.rows = NEED_ROWS;
    }
    set_picture_shown(size_ok());
}

void on_signal_quit(int) {
    request_quit();
}
void on_signal_winch(int) {
    window_changed();
}
void on_signal_crash(int sig) {
    restore();
    // The handler was reset to the default on entry: this ends the program
    // as the signal would have.
    raise(sig);
}

// Stops the program as SIGTSTP does without a handler of ours, and returns
// once it goes on. Safe in a signal handler.
void stop_here() {
    const int saved_errno = errno;
    struct sigaction stop {};
    struct sigaction ours {};
    sigemptyset(&stop.sa_mask);
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    errno = saved_errno;
}

// A stop while the terminal is ours waits for the drawing thread, which
// gives the terminal back first (suspend); its wait for a key is broken by
// passing the signal on to it.
void on_signal_stop(int) {
    if (!tty.flags.taken_over) {
        stop_here();
        return;
    }
    tty.flags.suspend = 1;
    const pid_t drawing = tty.flags.drawing_thread;
    if (drawing != 0 && drawing != gettid()) {
        const int saved_errno = errno;
        tgkill(getpid(), drawing, SIGTSTP);
        errno = saved_errno;
    }
}

void on_signal_continue(int) {
    tty.flags.continued = 1;
}

void on_mode(int rows) {
    if (rows == NEED_ROWS) {
        take_over();
    } else {
        restore();
    }
}

// The description to draw with, the input decoded for it, and the note to
// show after the give-back.
void choose_description() {
    const TerminalChoice choice =
        choose_terminal(std::getenv("TERM"), std::getenv("TONEGRID_MOUSE"));
    tty.caps = load_caps(choice.entry.c_str());
    tty.caps.mouse = choice.mouse;
    format_motions(tty.caps, tty.motions);
    tty.out_state = OutState{};
    const Charset charset = user_charset();
    set_input_terminal(choice.entry.c_str(), charset);
    if (!charset.utf8)
        tty.caps.glyphs = cp437::narrow_abilities(
            tty.caps.acsc, !tty.caps.smacs.empty() && !tty.caps.rmacs.empty());
    tty.back.note_len = std::min(choice.note.size(), sizeof tty.back.note);
    std::memcpy(tty.back.note, choice.note.data(), tty.back.note_len);
}

// The input terminal's mode now is the shell's, given back later; ours is
// raw.
void enter_raw_mode() {
    const int in_fd = tty.device.in_fd;
    if (isatty(in_fd) && tcgetattr(in_fd, &tty.back.shell_mode) == 0) {
        tty.back.have_termios = true;
        struct termios& raw = tty.back.raw_mode;
        raw = tty.back.shell_mode;
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(in_fd, TCSANOW, &raw);
    }
}

// Raw input: no echo, no line editing, no signals from keys, 8-bit bytes,
// read through a non-blocking description of our own.
void raw_input() {
    const int in_fd = tty.device.in_fd;
    if (isatty(in_fd)) {
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", in_fd);
        tty.in_nb_fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (tty.in_nb_fd >= 0) signal_arrivals(tty.in_nb_fd);
    }
    enter_raw_mode();
}

MouseSwitch mouse_switch() {
    // Reports would pile up unread in a terminal that is not our input (a
    // given window counts as one).
    const bool reads_input = isatty(tty.device.in_fd) == 1 || tty.device.window != nullptr;
    const MouseProtocol mouse = reads_input ? tty.caps.mouse : MouseProtocol::None;
    if (mouse == MouseProtocol::SGR)
        return {"\x1b[?1000h\x1b[?1003h\x1b[?1006h", "\x1b[?1006l\x1b[?1003l\x1b[?1000l"};
    if (mouse == MouseProtocol::X10) return {"\x1b[?1000h\x1b[?1003h", "\x1b[?1003l\x1b[?1000l"};
    return {};
}

// What restore() sends, ready before anything can go wrong; it first ends a
// synchronized update that may have been cut off. The last line end puts
// whatever follows (the shell's prompt, a message) on a line of its own
// below the start-up lines. Without an alternate screen the picture would
// stay under the shell's output, so it is cleared, as leaving the PC's
// 50-line mode cleared it.
void prepare_give_back() {
    const Caps& caps = tty.caps;
    std::string back = std::string(SYNC_END) + tty.mouse.off +
                       (caps.glyphs.utf8 ? "" : caps.rmacs) + caps.sgr0 + caps.cnorm +
                       (caps.rmcup.empty() ? caps.clear : caps.rmcup + "\r\n");
    if (back.size() >= sizeof tty.back.bytes) back.resize(sizeof tty.back.bytes - 1);
    std::memcpy(tty.back.bytes, back.data(), back.size());
    tty.back.len = back.size();
}

// A frame of the small-window notice, when it is not shown yet.
void notice_frame(std::string& out) {
    if (tty.notice_shown) return;
    render_notice(tty.caps, tty.cols, tty.rows, tty.out_state, out);
    tty.notice_shown = true;
    tty.need_clear = true;
    tty.shadow.valid = false;
}

// A frame of the picture: the cells that changed, or all after a clear.
void picture_frame(std::string& out) {
    if (tty.need_clear) {
        out += tty.caps.sgr0;
        out += tty.caps.clear;
        tty.need_clear = false;
        tty.shadow.valid = false;
        tty.out_state = OutState{};
    }
    render(con::console, tty.caps, tty.motions, tty.shadow, tty.out_state, out);
    // What the frame sent now matches the shadow.
    con::console.written_rows = 0;
}

// Sends what turns the terminal into ours (the alternate screen, no
// cursor, mouse reports) and readies a full picture for the next flush.
void show_screen() {
    read_size();
    const Caps& caps = tty.caps;
    std::string out = caps.smcup + caps.civis + caps.sgr0 + caps.clear + tty.mouse.on;
    if (!caps.glyphs.utf8) out += caps.enacs;
    // Ask an xterm-like terminal to grow; the answer, if any, is a resize.
    if (!size_ok()) out += "\x1b[8;50;80t";
    tty.shadow.valid = false;
    tty.need_clear = false;
    tty.notice_shown = false;
    tty.out_state = OutState{};
    tty.bells_seen = con::console.bells;
    write_all(out.data(), out.size());
}

// The give-back as at the end, but keeping what the take-over opened: the
// terminal goes back to the shell for a while.
void lend_terminal() {
    write_all(tty.back.bytes, tty.back.len);
    if (tty.back.have_termios) tcsetattr(tty.device.in_fd, TCSAFLUSH, &tty.back.shell_mode);
}

// Asked to stop: the terminal goes back to the shell as it would at the
// end, then the program stops until it is continued.
void suspend() {
    tty.flags.suspend = 0;
    lend_terminal();
    stop_here();
    tty.flags.continued = 1;
}

// Going on after a stop: the terminal is taken over again and the whole
// picture drawn anew, as after a resize, since the shell may have changed
// the terminal's mode, screen and size meanwhile. The shell's mode given
// back stays the one found at the take-over: after a stop that was not
// ours the terminal may still be in our mode.
void resume() {
    tty.flags.continued = 0;
    if (tty.back.have_termios) tcsetattr(tty.device.in_fd, TCSANOW, &tty.back.raw_mode);
    show_screen();
    tty.need_clear = true;
}

}  // namespace

void take_over() {
    if (tty.flags.taken_over) {
        tty.shadow.valid = false;
        tty.need_clear = true;
        tty.out_state = OutState{};
        return;
    }
    if (!isatty(tty.device.out_fd) && !tty.device.window) return;  // nowhere to show the screen

    choose_description();
    raw_input();
    tty.flags.suspend = 0;  // a stop or a return before now is no concern of the picture
    tty.flags.continued = 0;
    tty.mouse = mouse_switch();
    prepare_give_back();
    tty.flags.drawing_thread = gettid();
    tty.flags.taken_over = 1;
    show_screen();
}

void restore() {
    if (!tty.flags.taken_over) return;
    tty.flags.taken_over = 0;
    const int saved_errno = errno;  // a signal handler may be running us
    write_all(tty.back.bytes, tty.back.len);
    if (tty.back.have_termios) {
        // Discards input not yet read, such as mouse reports still in
        // flight, so that none reaches the shell.
        tcsetattr(tty.device.in_fd, TCSAFLUSH, &tty.back.shell_mode);
        tty.back.have_termios = false;
    }
    if (tty.in_nb_fd >= 0) {
        set_input_signalled(false);
        close(tty.in_nb_fd);
        tty.in_nb_fd = -1;
    }
    if (tty.back.note_len > 0) {
        // What the user should know about the terminal, once the screen is
        // back so that it stays readable.
        [[maybe_unused]] ssize_t n = write(STDERR_FILENO, tty.back.note, tty.back.note_len);
        tty.back.note_len = 0;
    }
    errno = saved_errno;
}

void flush() {
    if (!tty.flags.taken_over) return;
    if (tty.flags.suspend) suspend();
    if (tty.flags.continued) resume();
    std::string& out = tty.frame;
    out.assign(SYNC_BEGIN);
    if (tty.flags.resized) {
        tty.flags.resized = 0;
        read_size();
        // Terminals differ in what they keep on a resize: draw it all anew.
        tty.need_clear = true;
        tty.shadow.valid = false;
        tty.notice_shown = false;
    }
    if (size_ok()) {
        picture_frame(out);
    } else {
        notice_frame(out);
    }
    if (con::console.bells != tty.bells_seen) {
        tty.bells_seen = con::console.bells;
        out += '\a';
    }
    if (out.size() == sizeof SYNC_BEGIN - 1) return;  // nothing changed
    out += SYNC_END;
    write_all(out.data(), out.size());
}

void pump(bool wait) {
    if (wait) flush();
    // The notice's size test of arriving reports needs the size of now.
    if (tty.flags.resized) read_size();
    pump_input(tty.device.in_fd, tty.in_nb_fd, wait, flush);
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
    sa.sa_handler = on_signal_stop;
    sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = on_signal_continue;
    sigaction(SIGCONT, &sa, nullptr);
}

void attach(const Device& device) {
    restore();
    tty = Terminal{};
    tty.device = device;
}

void window_changed() {
    tty.flags.resized = 1;
}

}  // namespace term
