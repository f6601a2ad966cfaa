// The keyboard cursor's keys. Nothing here acts before the first Tab; from
// then on the list's keys move the cursor, and Space, Enter and a few letters
// do what a click on the cursor's field or on a button does.
#pragma once

#include <cstdint>

// One key with no field open: `ch` its first byte, `ext` the second byte of
// an extended key (ch 0). True when the cursor took it; `loc`, the list
// position of the top row, may then have moved.
bool cursor_key(unsigned char ch, uint8_t ext, int16_t& loc, int16_t num_channels);

// A click took the cursor away: its field is drawn as the list shows it.
void hide_list_cursor();

// Enter on a channel number (and F4 on the cursor): the details window of
// the channel at that list position.
void open_channel_details(int16_t list_position);
