// Keyboard handling and field editing.
#pragma once

#include <cstdint>

int16_t process_char(unsigned char ch, int16_t loc, int16_t num_channels);
int16_t negate(int16_t boolean);

// A key while the details window is open: the window's, and Enter keeps its
// changes as one undo step. False when the window is not open.
bool take_details_key(unsigned char ch);
