// The keyboard cursor on the channel list: a highlighted field of one record,
// shown from the first Tab on. Until then nothing of it is drawn.
#pragma once

#include <cstdint>

namespace list_cursor {

// The fields of a record row in the order Tab visits them.
enum Column { NUMBER, FREQUENCY, LOCKOUT, DELAY, COMMENT, COLUMN_COUNT };

struct ListCursorState {
    bool shown = false;
    int16_t index = 0;  // list position of the record
    Column column = FREQUENCY;
};

extern ListCursorState state;

// Screen column of a field's first cell and the cells it takes.
int first_column(Column c);
int width(Column c);

// Keeps the cursor on a row the list shows from `start` (of `num_channels`).
void keep_in_view(int16_t start, int16_t num_channels);
// Draws the highlight over the field, the list shown from `start`, when the
// cursor shows and no field is open, and puts the channel's details line in
// the notes rows; fill_scanner calls it after the rows.
void draw(int16_t start);
// Draws the field under the cursor in the list's normal colours again.
void erase(int16_t start);

}  // namespace list_cursor
