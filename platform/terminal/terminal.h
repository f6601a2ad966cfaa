// The terminal side of the text console: shows the console's screen model on
// the user's terminal, and reads keys and mouse reports from it. Here the
// take-over and give-back with their signal handling; the description and
// its strings in term_caps.h, the bytes of a frame in render.h, the input
// queue and pump in input.h.
#pragma once

#include <unistd.h>

#include "platform/terminal/input.h"
#include "platform/terminal/term_caps.h"

namespace term {

// Installs the console hooks: the 50-row mode takes over the terminal (raw
// input, the alternate screen, mouse reporting), the 25-row mode gives it
// back. Also arranges that the terminal is restored on every way out.
void install();

// Sends the cells that changed since the last flush to the terminal, as one
// write (render.h builds it). Called once per main-loop pass.
void flush();

// Gives the terminal back if it was taken over (safe to call at any time,
// more than once, and from a signal handler).
void restore();

// The pieces install() hooks into the console, callable on their own (tests
// drive the layer without its signal handlers): take_over() is what the
// 50-row mode does; pump() reads waiting input, or waits for a key when
// `wait` is true (returning early when input ends or the user quits).
void take_over();
void pump(bool wait);

// The terminal the layer draws on and reads from. The program's is its
// standard output and input, of the size the terminal reports; another
// (a pseudo-terminal, or a file standing in for a terminal) may be given,
// with the size of its window.
struct Device {
    int out_fd = STDOUT_FILENO;
    int in_fd = STDIN_FILENO;
    // The window's size now; null: asked of out_fd, which must then be a
    // terminal. Given, out_fd is drawn on whatever it is, and mouse reports
    // are asked for even when in_fd is no terminal.
    void (*window)(int& cols, int& rows) = nullptr;
};

// Starts afresh on `device`: gives the terminal back if it was taken over,
// then forgets all that was sent to it.
void attach(const Device& device);

// The window's size changed; the next flush draws it all anew. Safe in a
// signal handler.
void window_changed();

}  // namespace term
