// The terminal side of the text console: shows the console's screen model on
// the user's terminal, and reads keys and mouse reports from it.
#pragma once

#include <cstddef>

#include "platform/pointer.h"

namespace term {

enum class MouseProtocol { None, X10, SGR };

// The mouse reports the terminal description of $TERM offers, decided from
// the description alone, before anything is sent to the terminal.
MouseProtocol mouse_protocol();

// Installs the console hooks: the 50-row mode takes over the terminal (raw
// input, the alternate screen, mouse reporting), the 25-row mode gives it
// back. Also arranges that the terminal is restored on every way out.
void install();

// Sends the cells that changed since the last flush to the terminal, as one
// write. Called once per main-loop pass.
void flush();

// Where decoded mouse reports go (the pointer device); null drops them.
extern void (*mouse_sink)(const PointerReport& report);

// Decodes bytes as they came from the terminal: keys go to the console's
// keyboard queue as PC key bytes, mouse reports to `mouse_sink`. A sequence
// cut off at the end of `bytes` is kept until the next call.
void feed_input(const unsigned char* bytes, size_t n);

// True once the user asked the program to end from outside its keys: a
// hang-up, a termination request, Ctrl+C, or the end of the input.
bool quit_requested();

// Gives the terminal back if it was taken over (safe to call at any time,
// more than once, and from a signal handler).
void restore();

}  // namespace term
