/*
 * Draws only when lost differs from the note already set, so repeated calls change nothing.
 */
#include "share/screen/sound_note.h"

void update_sound_lost_note(bool lost) {
    if (lost == notes::is_set(notes::SOUND_LOST)) return;
    if (lost) {
        notes::Rows rows;
        rows[1] = SOUND_LOST_TEXT;
        notes::show(notes::SOUND_LOST, rows);
    } else {
        notes::clear(notes::SOUND_LOST);
    }
}
