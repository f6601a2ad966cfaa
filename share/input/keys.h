// Keyboard handling and field editing.
#pragma once

#include <cstdint>

struct KeysState {
    bool typed = false;  // a key has reached the open field since it was opened
};

extern KeysState keys_state;

int16_t process_char(unsigned char ch, int16_t loc, int16_t num_channels);
int16_t negate(int16_t boolean);
// A field has just been opened (by a click or by Enter on the cursor).
void field_opened();
// The program ends with a field open (a signal): what it holds is kept as
// Enter keeps it, unless it is no frequency, which gets back the text the
// field had when it was opened, so that no file is saved with it.
void settle_open_field();

// A key while the details window is open: the window's, and Enter keeps its
// changes as one undo step. False when the window is not open.
bool take_details_key(unsigned char ch);
