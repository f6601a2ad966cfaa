// The terminal's input: its bytes decoded into keys and mouse reports, which
// wait in one queue in the order they were typed and go on to the console's
// keyboard queue and the pointer device in that order.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/terminal/keymap.h"
#include "platform/terminal/pointer.h"
#include "platform/terminal/term_caps.h"

namespace term {

// One decoded key byte or mouse report waiting to be handed on.
struct InputEvent {
    bool is_key = false;
    uint8_t key = 0;
    PointerReport report;
};

// The input's state. The program has one (input_state); tests build it
// fresh.
struct InputState {
    // Where decoded mouse reports go (the pointer device); null: there is
    // no pointer, and every report, the wheel's too, is read and dropped.
    // Wheel reports carry button 0 for up and 1 for down.
    void (*mouse_sink)(const PointerReport& report) = nullptr;
    // True while the sink holds a button change that no position read has
    // seen yet (pointer_busy); null: never. Keys typed after such a change
    // wait.
    bool (*mouse_busy)() = nullptr;
    keymap::Decoder decoder;
    // Decoded input in the order it arrived (see release_input).
    std::deque<InputEvent> arrived;
    // A terminal that signals each arrival: a pump reads only when input
    // came since the last read found nothing, and after some quiet pumps
    // anyway, so that a terminal gone without a word is still noticed.
    bool signalled_mode = false;
    int quiet_pumps = 0;
    bool picture_shown = true;
    // What the signal handlers may change; they touch nothing else.
    struct Flags {
        volatile sig_atomic_t quit = 0;
        volatile sig_atomic_t arrived = 1;  // input came since a read found nothing
    } flags;
};
extern InputState input_state;
// The pointer's two ends of the queue, where the program connects them.
inline auto& mouse_sink = input_state.mouse_sink;
inline auto& mouse_busy = input_state.mouse_busy;

// Decodes bytes as they came from the terminal into one queue of keys and
// mouse reports in the order they were typed, then hands on what may go
// (release_input). A sequence cut off at the end of `bytes` is kept until
// the next call.
void feed_input(const unsigned char* bytes, size_t n);

// Hands waiting input on in its order: keys to the console's keyboard queue
// as PC key bytes while `mouse_busy` is false, a mouse report to
// `mouse_sink` only once the keyboard queue is empty. The pump calls it on
// every call.
void release_input();

// Nothing more arrived within the escape delay after a cut-off sequence: a
// lone ESC is the ESC key, anything longer is dropped.
void input_timeout();

// True once the user asked the program to end from outside its keys: a
// hang-up, a termination request, Ctrl+C, or the end of the input.
bool quit_requested();
// Makes quit_requested() true; safe in a signal handler.
void request_quit();

// Decodes for the terminal description `entry` (its own key strings, none
// for "") whose keyboard types in `charset`. False when there is no such
// description.
bool set_input_terminal(const char* entry, const Charset& charset);

// Asks the terminal to signal this thread (SIGIO) whenever input arrives on
// `fd`, our own open description of it. When it can, a pump that needs not
// wait reads only when input came since its last read found nothing (and
// every so often anyway): a pass without input costs no system call.
// Directed at this thread, the signal never breaks the sound driver's waits.
void signal_arrivals(int fd);
// Whether arrivals are signalled (signal_arrivals sets it when it can);
// false: every pump reads, as before the take-over.
void set_input_signalled(bool on);

// Whether the picture is shown (false while the small-window notice stands
// in for it): mouse reports over no picture do nothing.
void set_picture_shown(bool shown);

// Reads what waits on `fd`, or waits for a key when `wait` is true
// (returning early when input ends or the user quits), and hands it on.
// `nb_fd`, when not -1, is a non-blocking description of the same input,
// read without a poll first. `redraw` runs when a signal (a resize) breaks
// a wait.
void pump_input(int fd, int nb_fd, bool wait, void (*redraw)());

}  // namespace term
