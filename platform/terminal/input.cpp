#include "platform/terminal/input.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "platform/terminal/console.h"

namespace term {

InputState input_state;

namespace {

// How long the rest of a cut-off escape sequence may take to arrive.
constexpr int ESCAPE_DELAY_MS = 25;

// Pumps that need not wait read after this many calls without a signal of
// input anyway: a terminal gone without a word is noticed within a second
// or so.
constexpr int QUIET_PUMPS = 40;

InputState& in = input_state;

void set_quit() {
    in.flags.quit = 1;
}

void on_signal_input(int) {
    in.flags.arrived = 1;
}

// Keys and mouse reports come from one byte stream, but the program reads
// them from two devices: at most one key per pass, and the mouse poll sees at
// most one button change. So that neither overtakes the other, decoded input
// waits in one queue (InputState::arrived) in the order it arrived and is
// handed on from the front:
// - a key goes to the keyboard queue only while the pointer holds no button
//   change that a poll has not yet seen: a key typed after a click is handled
//   after that click;
// - a mouse report goes to the pointer only once the keyboard queue is empty:
//   a click after keys is handled after them.
// Motion waits in line like any report; it holds up no key.
// A program that never reads must not make the queue grow without bound:
// beyond this many the oldest is handed on at once.
constexpr size_t MAX_ARRIVED = 8192;

void deliver(const InputEvent& e) {
    if (e.is_key) {
        con::push_key(e.key);
    } else if (in.mouse_sink) {
        in.mouse_sink(e.report);
    }
}

// `waiting`: the caller blocks until a key comes and cannot poll the pointer
// meanwhile, so keys do not wait for it.
void hand_on(bool waiting) {
    while (in.arrived.size() > MAX_ARRIVED) {
        deliver(in.arrived.front());
        in.arrived.pop_front();
    }
    while (!in.arrived.empty()) {
        const InputEvent& e = in.arrived.front();
        if (e.is_key) {
            if (!waiting && in.mouse_sink && in.mouse_busy && in.mouse_busy()) return;
        } else if (!con::console.keys.empty()) {
            return;
        }
        deliver(e);
        in.arrived.pop_front();
    }
}

void arrive_key(uint8_t byte) {
    InputEvent e;
    e.is_key = true;
    e.key = byte;
    in.arrived.push_back(e);
}

// With no pointer (keyboard only) a report that comes anyway is read and
// dropped, the wheel's too: nothing would ever take it off the queue, and
// the keys behind it would wait for good.
// While the small-window notice stands in for the picture, the pointer is
// over nothing of it: clicks, drags, motion and the wheel there do nothing.
// A wheel notch over the picture is a cursor key in line with the typed
// ones, so that a pass still takes one key at most: Up for the wheel turned
// up, Down for down. With no field open they scroll the list a line as '-'
// and '+' do; an open field ignores them rather than taking in characters.
void arrive_mouse(const PointerReport& r) {
    if (!in.mouse_sink || !in.picture_shown) return;
    if (r.kind == PointerReport::Wheel) {
        if (r.col > con::COLS || r.row > con::MAX_ROWS) return;
        arrive_key(0);
        arrive_key(r.button == 0 ? keymap::scan::UP : keymap::scan::DOWN);
        return;
    }
    InputEvent e;
    e.report = r;
    in.arrived.push_back(e);
}

const keymap::Output decoder_output{arrive_key, arrive_mouse, set_quit};

// What a step of the pump leaves to do: return, begin the next read, or go
// on with what was read.
enum class Step { Done, Again, Go };

// One read of the terminal: its result and errno as read() left them.
struct Read {
    unsigned char buf[512];
    ssize_t n = 0;
    int error = 0;
};

void read_into(int fd, Read& got) {
    got.n = read(fd, got.buf, sizeof got.buf);
    got.error = got.n < 0 ? errno : 0;
}

// Reads the non-blocking description, when input may have come since the
// last read that found nothing.
Step read_at_once(int nb_fd, Read& got) {
    if (in.signalled_mode && !in.flags.arrived && ++in.quiet_pumps < QUIET_PUMPS) return Step::Done;
    in.quiet_pumps = 0;
    in.flags.arrived = 0;  // cleared first: what arrives during the read signals again
    read_into(nb_fd, got);
    if (got.n < 0 && (got.error == EAGAIN || got.error == EWOULDBLOCK)) return Step::Done;
    if (got.n > 0) in.flags.arrived = 1;  // more may wait: the next call reads again
    return Step::Go;
}

// Nothing came within the wait: a sequence cut off ends here.
Step nothing_came(bool wait) {
    if (!in.decoder.pending()) return Step::Done;  // nothing waiting (only without `wait`)
    in.decoder.timeout(decoder_output);
    hand_on(wait);
    return !wait || !con::console.keys.empty() ? Step::Done : Step::Again;
}

// Waits up to `timeout` ms (-1: for ever) for input on `fd`, then reads it.
Step wait_and_read(int fd, int timeout, bool wait, void (*redraw)(), Read& got) {
    struct pollfd p {
        fd, POLLIN, 0
    };
    const int r = poll(&p, 1, timeout);
    if (r < 0) {
        if (errno != EINTR) {
            in.flags.quit = 1;
            return Step::Done;
        }
        if (wait && redraw) redraw();  // a resize while waiting
        return Step::Again;
    }
    if (r == 0) return nothing_came(wait);
    if (p.revents & POLLNVAL) {
        in.flags.quit = 1;
        return Step::Done;
    }
    read_into(fd, got);
    return Step::Go;
}

// Decodes what a read gave and hands it on.
Step take_read(const Read& got, bool wait) {
    if (got.n > 0) {
        in.decoder.feed(got.buf, static_cast<size_t>(got.n), decoder_output);
        hand_on(wait);
        return Step::Go;
    }
    if (got.n == 0 || (got.error != EINTR && got.error != EAGAIN)) {
        // End of input (or the terminal is gone): as a request to quit.
        if (in.decoder.pending()) in.decoder.timeout(decoder_output);
        hand_on(wait);
        in.flags.quit = 1;
        return Step::Done;
    }
    return Step::Go;
}

}  // namespace

void feed_input(const unsigned char* bytes, size_t n) {
    in.decoder.feed(bytes, n, decoder_output);
    hand_on(false);
}

void input_timeout() {
    in.decoder.timeout(decoder_output);
    hand_on(false);
}

void release_input() {
    hand_on(false);
}

bool quit_requested() {
    return in.flags.quit != 0;
}

void request_quit() {
    in.flags.quit = 1;
}

bool set_input_terminal(const char* entry, const Charset& charset) {
    if (charset.utf8) {
        in.decoder.set_utf8();
    } else {
        in.decoder.set_eight_bit(charset.typed);
    }
    return in.decoder.load_terminfo(entry);
}

void set_input_signalled(bool on) {
    in.signalled_mode = on;
    in.flags.arrived = 1;
    in.quiet_pumps = 0;
}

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

void set_picture_shown(bool shown) {
    in.picture_shown = shown;
}

void pump_input(int fd, int nb_fd, bool wait, void (*redraw)()) {
    const size_t queued = con::console.keys.size();
    hand_on(wait);
    if (wait && con::console.keys.size() > queued) return;  // a key that had waited
    // Without `wait`, a few reads at most: a stream of mouse reports must
    // not hold up the main loop.
    for (int reads = 0; wait || reads < 8; ++reads) {
        if (in.flags.quit) return;
        const int timeout = in.decoder.pending() ? ESCAPE_DELAY_MS : wait ? -1 : 0;
        Read got;
        // Nothing to wait for: the non-blocking read alone answers.
        const Step step = timeout == 0 && nb_fd >= 0
                              ? read_at_once(nb_fd, got)
                              : wait_and_read(fd, timeout, wait, redraw, got);
        if (step == Step::Done) return;
        if (step == Step::Again) continue;
        if (take_read(got, wait) == Step::Done) return;
        if (in.decoder.pending()) continue;  // wait briefly for the rest
        if (!wait || !con::console.keys.empty()) return;
    }
}

}  // namespace term
