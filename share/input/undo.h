// Undo and redo of the table's changes: flag toggles, and field edits from
// the click that opens a field to the Enter that closes it, as one step each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "share/table/scanner_file.h"

namespace undo {

constexpr size_t LIMIT = 200;  // steps kept; the oldest go first

enum class Field { frequency, comment, lockout, delay, details };

// One field of one record, before and after.
struct Change {
    int record = 0;  // index into table.data: records never move
    Field field = Field::lockout;
    std::string text_before, text_after;      // frequency and comment
    int16_t flag_before = 0, flag_after = 0;  // lockout and delay
    ChannelDetails details_before, details_after;
};

using Step = std::vector<Change>;

struct UndoState {
    std::deque<Step> steps;
    size_t done = 0;    // steps[0, done) are applied; the rest can be redone
    long dropped = 0;   // steps dropped over the limit, oldest first
    long saved_at = 0;  // the step count at which the file held the table; -1 when
                        // no undo or redo can lead back there
    // An open field: its kind and every record's text of it at the click.
    bool editing = false;
    Field edit_field = Field::frequency;
    int edit_record = 0;
    std::vector<std::string> snapshot;
};

extern UndoState state;

// Forgets every step; the table as it is now is the file's contents.
void reset();

// A flag of `record` was just toggled from `before`.
void flag_toggled(const channel_struct* record, Field field, int16_t before);
// The details of `record` were just changed from `before`, and its delay
// flag from `delay_before` with them (the details window's Enter): one step,
// none when both are as they were.
void details_changed(const channel_struct* record, const ChannelDetails& before,
                     int16_t delay_before);
// The field of the record at list position screen.edit_index was just opened.
void edit_opened(bool frequency);
// The open field was closed (after Enter has put its text in its final form).
// An edit that left every text as it was is no step.
void edit_closed();
// The open field was left with ESC: every record's text of it gets back what
// it held when the field was opened, and no step is kept. changes_made then
// says again whether the table differs from the file.
void edit_cancelled();
// The file now holds the table.
void saved();

// Ctrl+Z and Ctrl+Y with no field open: undo or redo one step, sort again as
// Enter would when the active order depends on the changed field, and move
// the view so that the changed record shows. Returns the new list position;
// with nothing to undo or redo, `loc` unchanged and nothing drawn.
int16_t undo_step(int16_t loc, int16_t num_channels);
int16_t redo_step(int16_t loc, int16_t num_channels);

bool can_undo();
bool can_redo();

}  // namespace undo
