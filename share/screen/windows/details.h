// The details window over the channel list, drawn like the help window: one
// channel's classic fields and its details (mode, tone, delay time,
// priority, duplex, offset, tuning step). Up and Down choose a detail; Left
// and Right step it through its values, or typing replaces it (`114.8`,
// `D155`); Enter keeps the changes, ESC leaves without any. It says which
// details the table's file cannot keep.
#pragma once

#include <string>
#include <vector>

#include "share/screen/layout.h"
#include "share/table/scanner_file.h"

namespace details {

constexpr int LEFT = layout::HELP_WINDOW.left, TOP = layout::HELP_WINDOW.top;
constexpr int RIGHT = layout::HELP_WINDOW.right, BOTTOM = layout::HELP_WINDOW.bottom;

// The details the window changes, top to bottom.
enum Field { MODE, TONE, DELAY, PRIORITY, DUPLEX, OFFSET, TSTEP, FIELD_COUNT };

constexpr size_t TYPED_MAX = 12;

struct DetailsState {
    bool open = false;
    int record = -1;  // index into table.data: records never move
    ChannelDetails edit;
    int field = MODE;
    std::string typed;    // typed into the chosen detail, not yet taken
    std::string problem;  // why typed text was not taken
};

extern DetailsState state;

// Opens the window for `channel`, a record of table.data; a null or foreign
// pointer opens nothing.
void open(const channel_struct* channel);
bool is_open();
// Closes without keeping anything and draws the list again.
void close();

enum class Outcome {
    not_open,  // the key is not the window's
    handled,   // the window used it and stays open
    kept,      // Enter: the window closed; state.edit holds the details to keep
    left,      // ESC: the window closed, nothing to keep
};

// The main loop's key while the window is open (the second byte of an
// extended key is read too).
Outcome take_key(unsigned char ch);

// The record the window is open for; null when it is not open.
channel_struct* channel();

// The window's heading and body rows (26 to 49), 78 characters each, in the
// PC character set.
std::string heading();
std::vector<std::string> body();

}  // namespace details
