// The notes in the information panel's empty rows 8 to 10. Several parts of
// the program have something to say there; this is the one place that
// decides which note is shown: the most urgent one that is set.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "share/screen/layout.h"

namespace notes {

// In order of precedence, the most urgent first. The last four stand for
// long stretches (the channel under the keyboard cursor, another tonegrid
// has the file, no sound, unsaved changes): one row each, they share the
// panel when one of them shows, and any note above them covers them all.
enum Kind {
    QUESTION,
    FIELD_REFUSED,
    SAVE_FAILURE,
    SOUND_LOST,
    SCANNER,  // the scanner's progress and outcome (F5, F6)
    SAVED,
    NOT_KEPT,
    TONES,
    CHANNEL,
    ALSO_OPEN,
    NO_SOUND,
    UNSAVED,
    KIND_COUNT
};
constexpr int FIRST_STANDING = CHANNEL;

constexpr int LEFT = layout::NOTES_WINDOW.left, RIGHT = layout::NOTES_WINDOW.right;
constexpr int TOP = layout::NOTES_WINDOW.top, BOTTOM = layout::NOTES_WINDOW.bottom;
constexpr int TEXT_LEFT = LEFT + 1;
constexpr int WIDTH = RIGHT - TEXT_LEFT + 1;  // characters a row holds
constexpr int ROWS = BOTTOM - TOP + 1;

// Rows 8, 9 and 10 of a note, in the PC character set; each cut to WIDTH.
using Rows = std::array<std::string, ROWS>;

struct NotesState {
    std::array<std::optional<Rows>, KIND_COUNT> notes;
    int shown = -1;  // the kind on the panel; -1 while the rows are empty
    Rows shown_rows;
};

extern NotesState state;

// Sets (or replaces) the note of `kind` and redraws the panel when what it
// should show changed.
void show(Kind kind, const Rows& rows);
void clear(Kind kind);
bool is_set(Kind kind);
// The rows the panel shows now: the note of the most urgent kind that is set.
std::optional<Kind> winner();

// Forgets every note without drawing (a fresh screen starts empty).
void reset();

// Breaks text at blanks into lines of at most `width` characters.
std::vector<std::string> wrap(const std::string& text, size_t width);

// A one-row message on the middle row, or a heading on the top row with the
// reason wrapped below it when the whole does not fit on one row.
Rows heading_and_reason(const std::string& heading, const std::string& reason);

}  // namespace notes
