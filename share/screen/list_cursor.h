// The keyboard cursor on the channel list: a highlighted field of one record,
// shown from the first Tab on. Until then nothing of it is drawn.
#pragma once

#include <cstdint>

#include "platform/terminal/console.h"

namespace list_cursor {

// The fields of a record row in the order Tab visits them.
enum Column { NUMBER, FREQUENCY, LOCKOUT, DELAY, COMMENT, COLUMN_COUNT };

struct ListCursorState {
    bool shown = false;
    int16_t index = 0;  // list position of the record
    Column column = FREQUENCY;
    // Where the marks beside a flag stand: the list window's row (0: none)
    // and the flag's screen column; the two cells as they were before.
    int marked_row = 0;
    int marked_column = 0;
    con::Cell under[2];
};

extern ListCursorState state;

// Screen column of a field's first cell and the cells it takes.
int first_column(Column c);
int width(Column c);

// Keeps the cursor on a row the list shows from `start` (of `num_channels`).
void keep_in_view(int16_t start, int16_t num_channels);
// Draws the highlight over the field, the list shown from `start`, when the
// cursor shows and no field is open, and puts the channel's details line in
// the notes rows; fill_scanner calls it after the rows. On a flag the flag
// keeps its own look, so that it reads the same on a terminal without
// colour, and the cells either side point at it.
void draw(int16_t start);
// Draws the field under the cursor in the list's normal colours again.
void erase(int16_t start);

}  // namespace list_cursor
