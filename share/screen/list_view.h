// The channel list: its heading and scroll bar, the record rows for a list
// position, and the look of a field being edited.
#pragma once

#include <cstdint>

void display_scanner();
void fill_scanner(int16_t start, int16_t num_channels);
// The scroll thumb at window position (78, scursor_y), in the current window
// and colours; nothing while scursor_y is off the track (rows 2 to 23).
void draw_thumb();
void draw_freq_entry();
void draw_comment();
// The editing cursor past a full field's last character, where a field
// opened from the keyboard puts it, leaves that cell as it was before.
void clear_past_field();
