// The help window that F1 opens over the channel list: every key and mouse
// action, the file name and the channel count. Any key or click closes it
// and does nothing else; the list then shows exactly as before.
#pragma once

#include <string>
#include <vector>

#include "share/screen/layout.h"

namespace help {

// Screen rows and columns the window covers: the channel list's area.
constexpr int LEFT = layout::HELP_WINDOW.left, TOP = layout::HELP_WINDOW.top;
constexpr int RIGHT = layout::HELP_WINDOW.right, BOTTOM = layout::HELP_WINDOW.bottom;

struct HelpState {
    bool open = false;
    bool scanner_keys = false;  // F5 and F6 are on (a scanner was given)
};

extern HelpState state;

void open();
void close();
bool is_open();

// The main loop's key while the window is open: the second byte of an
// extended key is read too, the window closed. False when it is not open.
bool take_key(unsigned char ch);
// A click while the window is open closes it. False when it is not open.
bool take_click();

// The text of the window's rows 26 to 49, each 78 characters, in the PC
// character set (the heading is drawn separately).
std::vector<std::string> body();
std::string heading();

}  // namespace help
