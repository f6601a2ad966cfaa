/*
 * Keeps at most one note per kind and paints the rows that result. Setting or clearing a note
 * changes the stored table first, then a shared refresh picks the lowest-numbered kind that is
 * set, composes its rows and redraws only on a difference. The text helpers at the end build rows
 * or lines and touch no state.
 */
#include "share/screen/notes.h"

#include <cstdint>

#include "platform/terminal/console.h"

namespace notes {

NotesState state;

namespace {

void draw(const std::optional<Rows>& rows) {
    // This window and the colours stay in force afterwards, so whatever draws next must set its
    // own.
    con::window(LEFT, TOP, RIGHT, BOTTOM);
    con::colours(con::WHITE, con::BLUE);
    con::clrscr();
    if (!rows) return;
    // Put straight into the cleared cells: written text would scroll the
    // panel when a line reaches its last column.
    for (int r = 0; r < ROWS; ++r) {
        const std::string& line = (*rows)[static_cast<size_t>(r)];
        for (size_t i = 0; i < line.size() && i < static_cast<size_t>(WIDTH); ++i)
            con::pokech(TEXT_LEFT + static_cast<int>(i), TOP + r, static_cast<uint8_t>(line[i]));
    }
}

// The winner's rows. Standing notes share the panel, one row each from the
// middle row down (from the top when all three are set), so that none hides
// another for good.
Rows composed(Kind kind) {
    Rows rows = *state.notes[size_t(kind)];
    if (kind < FIRST_STANDING) return rows;
    std::vector<std::string> lines;
    for (int k = FIRST_STANDING; k < KIND_COUNT; ++k) {
        if (!state.notes[size_t(k)]) continue;
        for (const std::string& line : *state.notes[size_t(k)])
            if (!line.empty()) {
                lines.push_back(line);
                break;
            }
    }
    // A standing note that is alone keeps all its own rows; sharing cuts each note to its first
    // non-empty line.
    if (lines.size() < 2) return rows;
    rows = Rows{};
    // Two lines start at 3 / 2 = 1, the middle row; three start at 0.
    const size_t first = lines.size() >= size_t(ROWS) ? 0 : size_t(ROWS / 2);
    for (size_t i = 0; i < lines.size() && first + i < size_t(ROWS); ++i)
        rows[first + i] = lines[i];
    return rows;
}

void refresh() {
    std::optional<Kind> w = winner();
    int kind = w ? *w : -1;
    const Rows rows = w ? composed(*w) : Rows{};
    // The rows are compared too, because a standing note behind the winner can change them while
    // the kind stays the same.
    if (kind == state.shown && state.shown_rows == rows) return;
    draw(w ? std::optional<Rows>(rows) : std::nullopt);
    state.shown = kind;
    state.shown_rows = rows;
}

}  // namespace

void show(Kind kind, const Rows& rows) {
    state.notes[size_t(kind)] = rows;
    refresh();
}

void clear(Kind kind) {
    if (!state.notes[size_t(kind)]) return;
    state.notes[size_t(kind)].reset();
    refresh();
}

bool is_set(Kind kind) {
    return state.notes[size_t(kind)].has_value();
}

std::optional<Kind> winner() {
    for (int k = 0; k < KIND_COUNT; ++k)
        if (state.notes[size_t(k)]) return static_cast<Kind>(k);
    return std::nullopt;
}

void reset() {
    state = NotesState{};
}

std::vector<std::string> wrap(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (pos >= text.size()) break;
        size_t end = pos + width;
        if (end >= text.size()) {
            lines.push_back(text.substr(pos));
            break;
        }
        // The search includes the position just past the line, so "hello world" at width 5 splits
        // into "hello" and "world".
        size_t cut = text.rfind(' ', end);
        // A word longer than the width is cut hard. The width must be above zero, or pos would not
        // advance.
        if (cut == std::string::npos || cut <= pos) cut = end;
        lines.push_back(text.substr(pos, cut - pos));
        pos = cut;
    }
    return lines;
}

Rows heading_and_reason(const std::string& heading, const std::string& reason) {
    Rows rows;
    const std::string whole = heading + " " + reason;
    if (whole.size() <= static_cast<size_t>(WIDTH)) {
        rows[1] = whole;
    } else {
        rows[0] = heading;
        std::vector<std::string> lines = wrap(reason, WIDTH);
        for (size_t i = 0; i < lines.size() && i + 1 < rows.size(); ++i) rows[i + 1] = lines[i];
    }
    return rows;
}

}  // namespace notes
