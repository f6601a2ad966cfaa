/*
 * Puts one-line texts into row 1 of a note. The unsaved note is drawn or cleared only when its
 * state changes, the no-sound note on every call.
 */
#include "share/screen/unsaved_note.h"

namespace {

notes::Rows middle_row(const char* text) {
    notes::Rows rows;
    rows[1] = text;
    return rows;
}

}  // namespace

void update_unsaved_note(bool changed) {
    if (changed == notes::is_set(notes::UNSAVED)) return;
    if (changed)
        notes::show(notes::UNSAVED, middle_row(UNSAVED_TEXT));
    else
        notes::clear(notes::UNSAVED);
}

void show_no_sound_note() {
    notes::show(notes::NO_SOUND, middle_row(NO_SOUND_TEXT));
}
