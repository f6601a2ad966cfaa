// The terminal side of the text console: shows the console's screen model on
// the user's terminal, and reads keys and mouse reports from it.
#pragma once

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

// Gives the terminal back if it was taken over (safe to call at any time,
// more than once, and from a signal handler).
void restore();

}  // namespace term
