/*
 * Shows the time of a save as a note and records the moment, so that a repeated tick can remove
 * it.
 */
#include "share/screen/saved_note.h"

#include <cstdio>

#include "share/screen/notes.h"
#include "share/screen/screen.h"
#include "share/table/scanner_file.h"

namespace saved_note {

SavedNoteState state;

namespace {

Clock::time_point steady_now() {
    return Clock::now();
}

}  // namespace

Clock::time_point (*now)() = steady_now;

void show() {
    const ClockReading t = read_clock();
    char text[32];
    std::snprintf(text, sizeof text, "Saved %02d:%02d:%02d", t.hour, t.minute, t.second);
    notes::Rows rows;
    rows[1] = text;
    notes::show(notes::SAVED, rows);
    state.shown = true;
    state.since = now();
}

void clear() {
    if (!state.shown) return;
    state.shown = false;
    notes::clear(notes::SAVED);
}

void tick() {
    if (!state.shown) return;
    // The default clock is steady, so setting the system time neither shortens nor prolongs the
    // note.
    if (table.changes_made != 0 || now() - state.since >= SHOWN_FOR) clear();
}

}  // namespace saved_note
