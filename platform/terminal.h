// The terminal side of the text console: shows the console's screen model on
// the user's terminal, and reads keys and mouse reports from it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/pointer.h"

namespace term {

enum class MouseProtocol { None, X10, SGR };

// Which terminal description to draw with and which mouse reports to ask
// for. A name whose description this machine lacks but that belongs to a
// family known to speak the xterm protocols (xterm*, kitty, foot*, wezterm,
// alacritty, ghostty, contour, rxvt*, st*, vte*, gnome*, konsole*, and
// screen* and tmux* with their own base descriptions first) gets the
// xterm-256color description with SGR mouse reports. `mouse_setting` (the
// value of TONEGRID_MOUSE: sgr, x10 or none) overrides the mouse choice.
struct TerminalChoice {
    std::string entry;  // the description to load; empty when there is none
    MouseProtocol mouse = MouseProtocol::None;
    std::string note;  // lines for standard error after the give-back, or ""
};
TerminalChoice choose_terminal(const char* term_name, const char* mouse_setting);

// The mouse reports chosen for $TERM and $TONEGRID_MOUSE, decided before
// anything is sent to the terminal.
MouseProtocol mouse_protocol();

// Installs the console hooks: the 50-row mode takes over the terminal (raw
// input, the alternate screen, mouse reporting), the 25-row mode gives it
// back. Also arranges that the terminal is restored on every way out.
void install();

// Sends the cells that changed since the last flush to the terminal, as one
// write. Called once per main-loop pass.
void flush();

// Where decoded mouse reports go (the pointer device); null drops them.
// Wheel reports carry button 0 for up and 1 for down.
extern void (*mouse_sink)(const PointerReport& report);
// True while the sink holds a button change that no position read has seen
// yet (pointer_busy); null: never. Keys typed after such a change wait.
extern bool (*mouse_busy)();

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

// Gives the terminal back if it was taken over (safe to call at any time,
// more than once, and from a signal handler).
void restore();

// The pieces install() hooks into the console, callable on their own (tests
// drive the layer without its signal handlers): take_over() is what the
// 50-row mode does; pump() reads waiting input, or waits for a key when
// `wait` is true (returning early when input ends or the user quits).
void take_over();
void pump(bool wait);

// For tests: send the output to `fd` as if it were a terminal of
// `cols` x `rows` (a resize when already taken over). `fd` -1 goes back to
// standard output, any other negative `fd` keeps the output; `cols` 0 goes
// back to the real window size. reset_input_for_test() forgets decoded
// input state and the quit request.
void set_output_for_test(int fd, int cols, int rows);
void reset_input_for_test();

}  // namespace term
