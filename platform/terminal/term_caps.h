// Which terminal description to draw with and what it gives: the strings
// the take-over, give-back and renderer send, the mouse reports to ask for,
// and the character set the user's locale types and shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/cp437.h"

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

// The capabilities of the description `name`; ANSI guesses for the cursor
// addressing, clearing and reset where it has none (or there is none).
// `glyphs` is left as UTF-8: the locale decides (see Charset).
Caps load_caps(const char* name);

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), read
// without making the locale the process's own: whether it is UTF-8, and for
// any other, the code page byte each byte 0x80-0xFF typed in it stands for
// (0: not printable there, or not in the code page; ignored). A locale this
// machine lacks is judged by its name, its bytes >= 0x80 ignored.
struct Charset {
    bool utf8 = true;
    std::array<uint8_t, 128> typed{};
};
Charset user_charset();

}  // namespace term
