/*
 * Records edits to the channel table and moves the table back and forth through them. A change
 * holds its value before and after, so one routine can apply it in either direction. Steps below
 * `done` are in effect and those from `done` up wait for redo, until a new step cuts them off.
 * Text edits are bracketed: opening a field copies the texts, and closing compares against that
 * copy or cancelling writes it back. Flag and details changes are recorded after the caller has
 * altered the record.
 */
#include "share/input/undo.h"

#include <algorithm>
#include <cstring>

#include "share/screen/layout.h"
#include "share/screen/list_view.h"
#include "share/screen/screen.h"
#include "share/table/sort.h"

namespace undo {

UndoState state;

namespace {

constexpr size_t FREQ_LEN = 10, COMMENT_LEN = 47;

// Counts dropped steps too, so a number keeps meaning the same table state: a save at 7 is still 7
// when the oldest step goes and `done` falls to 6.
long position() {
    return state.dropped + static_cast<long>(state.done);
}

char* text_of(channel_struct& rec, Field field) {
    return field == Field::frequency ? rec.frequency : rec.comment;
}

size_t length_of(Field field) {
    return field == Field::frequency ? FREQ_LEN : COMMENT_LEN;
}

// Anything but lockout yields the delay flag, so callers must rule out text and details fields
// first.
int16_t& flag_of(channel_struct& rec, Field field) {
    return field == Field::lockout ? rec.lockout : rec.delay;
}

// The place in table.data, not in the list, so a step still finds its record after a sort.
int index_of(const channel_struct* record) {
    return static_cast<int>(record - table.data);
}

void push(Step step) {
    // A new change ends the redo branch; a save on that branch is then out of
    // reach.
    if (state.saved_at > position()) state.saved_at = -1;
    // With five steps and `done` 3, the two undone ones go and the new step takes index 3.
    state.steps.resize(state.done);
    state.steps.push_back(std::move(step));
    ++state.done;
    if (state.steps.size() > LIMIT) {
        state.steps.pop_front();
        --state.done;
        ++state.dropped;
    }
}

void apply(const Change& c, bool forward) {
    // An index beyond the current table is skipped instead of written out of bounds.
    if (c.record < 0 || c.record >= table.num_channels) return;
    channel_struct& rec = table.data[c.record];
    if (c.field == Field::frequency || c.field == Field::comment) {
        const std::string& text = forward ? c.text_after : c.text_before;
        std::memcpy(text_of(rec, c.field), text.data(), length_of(c.field));
        text_of(rec, c.field)[length_of(c.field)] = '\0';
    } else if (c.field == Field::details) {
        rec.details = forward ? c.details_after : c.details_before;
    } else {
        flag_of(rec, c.field) = forward ? c.flag_after : c.flag_before;
    }
}

// The same re-sort as the Enter that closed such an edit.
void sort_again(const Step& step) {
    // A frequency change sorts again under either order, a comment change only under the comment
    // order; flags and details move no row.
    bool frequency = false, comment = false;
    for (const Change& c : step) {
        frequency |= c.field == Field::frequency;
        comment |= c.field == Field::comment;
    }
    if (frequency) {
        if (screen.sort_freq == 1)
            sort_by_freq();
        else if (screen.sort_comment == 1)
            sort_by_comment();
    } else if (comment && screen.sort_comment == 1) {
        sort_by_comment();
    }
}

// The smallest move of the view that shows `record`.
int16_t showing(int record, int16_t loc, int16_t n) {
    const channel_struct* target = table.data + record;
    // Stays -1 when the record is not in the list; then `loc` is only clamped.
    int p = -1;
    for (int i = 0; i < n; ++i)
        if (table.sorted[i] == target) p = i;
    int top = loc;
    if (p >= 0 && p < top) top = p;
    // With 20 rows, say, a record at 30 and `loc` 5 give top 11, putting it on the last row.
    if (p > top + layout::LIST_ROWS - 1) top = p - (layout::LIST_ROWS - 1);
    if (top > n - layout::LIST_ROWS) top = n - layout::LIST_ROWS;
    // Must come last: a table shorter than the view makes the limit above negative.
    if (top < 0) top = 0;
    return static_cast<int16_t>(top);
}

int16_t step(bool forward, int16_t loc, int16_t n) {
    if (forward ? !can_redo() : !can_undo()) return loc;
    // Undo steps back before reading and redo moves on after applying, so steps[done] is the right
    // step both ways.
    if (!forward) --state.done;
    const Step& s = state.steps[state.done];
    if (forward) {
        for (const Change& c : s) apply(c, true);
    } else {
        // Backwards, so that of two changes to one value the earlier is restored last.
        for (auto it = s.rbegin(); it != s.rend(); ++it) apply(*it, false);
    }
    if (forward) ++state.done;
    table.changes_made = position() == state.saved_at ? 0 : 1;
    // Sorting comes before showing(), which looks the record up in the sorted list.
    sort_again(s);
    loc = s.empty() ? loc : showing(s.front().record, loc, n);
    fill_scanner(loc, n);
    return loc;
}

}  // namespace

void reset() {
    state = UndoState{};
}

// Call after the flag has flipped: the new value is read from the record.
void flag_toggled(const channel_struct* record, Field field, int16_t before) {
    Change c;
    c.record = index_of(record);
    c.field = field;
    c.flag_before = before;
    c.flag_after = field == Field::lockout ? record->lockout : record->delay;
    push({c});
}

void details_changed(const channel_struct* record, const ChannelDetails& before,
                     int16_t delay_before) {
    if (record->details == before && record->delay == delay_before) return;
    Change c;
    c.record = index_of(record);
    c.field = Field::details;
    c.details_before = before;
    c.details_after = record->details;
    Step step = {c};
    // A delay flag that moved along joins the same step, so one undo restores both.
    if (record->delay != delay_before) {
        Change flag;
        flag.record = c.record;
        flag.field = Field::delay;
        flag.flag_before = delay_before;
        flag.flag_after = record->delay;
        step.push_back(flag);
    }
    push(step);
}

void edit_opened(bool frequency) {
    if (table.sorted == nullptr || screen.edit_index < 0 || screen.edit_index >= table.num_channels)
        return;
    state.editing = true;
    state.edit_field = frequency ? Field::frequency : Field::comment;
    state.edit_record = index_of(table.sorted[screen.edit_index]);
    // Every record's text: a sort while the field is open puts another
    // record under the editor, and the keys then change that one.
    const size_t len = length_of(state.edit_field);
    state.snapshot.assign(size_t(table.num_channels), std::string());
    for (int i = 0; i < table.num_channels; ++i)
        state.snapshot[size_t(i)].assign(text_of(table.data[i], state.edit_field), len);
}

void edit_closed() {
    if (!state.editing) return;
    state.editing = false;
    const Field field = state.edit_field;
    const size_t len = length_of(field);
    Step changes;
    const int n = std::min<int>(table.num_channels, static_cast<int>(state.snapshot.size()));
    for (int i = 0; i < n; ++i) {
        std::string now(text_of(table.data[i], field), len);
        // Unchanged texts are left out; if none changed, nothing is pushed and redo stays
        // possible.
        if (now == state.snapshot[size_t(i)]) continue;
        Change c;
        c.record = i;
        c.field = field;
        c.text_before = state.snapshot[size_t(i)];
        c.text_after = now;
        // The record that was clicked first: the one the view goes to.
        if (i == state.edit_record)
            changes.insert(changes.begin(), c);
        else
            changes.push_back(c);
    }
    state.snapshot.clear();
    if (!changes.empty()) push(std::move(changes));
}

void edit_cancelled() {
    if (!state.editing) return;
    state.editing = false;
    const Field field = state.edit_field;
    const size_t len = length_of(field);
    const int n = std::min<int>(table.num_channels, static_cast<int>(state.snapshot.size()));
    for (int i = 0; i < n; ++i) {
        std::memcpy(text_of(table.data[i], field), state.snapshot[size_t(i)].data(), len);
        text_of(table.data[i], field)[len] = '\0';
    }
    state.snapshot.clear();
    // Opening the field may have marked the table changed; no step was added, so the position
    // tells whether it matches the last save.
    table.changes_made = position() == state.saved_at ? 0 : 1;
}

void saved() {
    state.saved_at = position();
}

int16_t undo_step(int16_t loc, int16_t num_channels) {
    return step(false, loc, num_channels);
}

int16_t redo_step(int16_t loc, int16_t num_channels) {
    return step(true, loc, num_channels);
}

bool can_undo() {
    return state.done > 0;
}

bool can_redo() {
    return state.done < state.steps.size();
}

}  // namespace undo
