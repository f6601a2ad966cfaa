// The terminal side of the text console: shows the console's screen model on
// the user's terminal, and reads keys and mouse reports from it. Here the
// take-over and give-back with their signal handling; the description and
// its strings in term_caps.h, the bytes of a frame in render.h, the input
// queue and pump in input.h.
#pragma once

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

// For tests: send the output to `fd` as if it were a terminal of
// `cols` x `rows` (a resize when already taken over). `fd` -1 goes back to
// standard output, any other negative `fd` keeps the output; `cols` 0 goes
// back to the real window size.
void set_output_for_test(int fd, int cols, int rows);

}  // namespace term
