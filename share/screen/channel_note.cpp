/*
 * Sets and clears two independent notes, sharing `state` between calls. The channel line follows
 * the pointer last given to show_channel, which refresh compares against. The other note is set by
 * saved_as_scanner_file and taken away by later calls of tick.
 */
#include "share/screen/channel_note.h"

#include <cstring>

#include "share/screen/notes.h"

namespace channel_note {

ChannelNoteState state;

namespace {

bool any_details() {
    for (int i = 0; table.data && i < table.num_channels; ++i)
        if (table.data[i].details != ChannelDetails{}) return true;
    return false;
}

}  // namespace

void show_channel(const channel_struct* channel) {
    const std::string line =
        channel == nullptr
            ? ""
            : channel_details::summary(
                  std::string(channel->number, strnlen(channel->number, sizeof channel->number)),
                  channel->details);
    // Kept even when the line is empty, so that refresh can bring the line up once this channel
    // gains details.
    state.shown = channel;
    if (line.empty()) {
        notes::clear(notes::CHANNEL);
        return;
    }
    notes::Rows rows;
    rows[1] = line;
    notes::show(notes::CHANNEL, rows);
}

void refresh(const channel_struct* channel) {
    if (channel != nullptr && channel == state.shown) show_channel(channel);
}

void clear_channel() {
    state.shown = nullptr;
    notes::clear(notes::CHANNEL);
}

void saved_as_scanner_file() {
    // A save with no details to lose returns before not_kept_said is set, leaving the note for a
    // later save.
    if (state.not_kept_said || !any_details()) return;
    state.not_kept_said = true;
    state.not_kept_shown = true;
    const std::vector<std::string> lines = notes::wrap(NOT_KEPT_TEXT, notes::WIDTH);
    notes::Rows rows;
    for (size_t i = 0; i < lines.size() && i + 1 < rows.size(); ++i) rows[i + 1] = lines[i];
    notes::show(notes::NOT_KEPT, rows);
}

void tick() {
    if (!state.not_kept_shown) return;
    const saved_note::Clock::time_point now = saved_note::now();
    if (!state.not_kept_seen) {
        // The ten seconds start at the first tick that finds this note winning, so time spent
        // waiting behind another does not count.
        if (notes::winner() != notes::NOT_KEPT) return;
        state.not_kept_seen = true;
        state.not_kept_since = now;
    }
    if (now - state.not_kept_since < NOT_KEPT_FOR) return;
    state.not_kept_shown = false;
    notes::clear(notes::NOT_KEPT);
}

void reset() {
    state = ChannelNoteState{};
}

}  // namespace channel_note
