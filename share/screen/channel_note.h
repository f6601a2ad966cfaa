// Two notes about the channels' details: the mode, tone and priority of the
// channel under the keyboard cursor, and, once a run, after a scanner file
// was saved from a table whose channels have details, that it did not keep
// them.
#pragma once

#include <chrono>
#include <string>

#include "share/screen/saved_note.h"
#include "share/table/scanner_file.h"

namespace channel_note {

constexpr std::chrono::seconds NOT_KEPT_FOR{10};
constexpr const char* NOT_KEPT_TEXT = "Mode and tone are not kept in a scanner file";

struct ChannelNoteState {
    const channel_struct* shown = nullptr;  // the channel the line is for, shown or empty
    bool not_kept_said = false;             // the note has been set this run
    bool not_kept_shown = false;            // it is set
    bool not_kept_seen = false;             // the panel has shown it, since
    saved_note::Clock::time_point not_kept_since{};
};

extern ChannelNoteState state;

// The line of `channel` ("Ch 12  NFM  TSQL 114.8  Pri"), from now on for it;
// no line while it has no mode, tone or priority, or when `channel` is null.
void show_channel(const channel_struct* channel);
// Draws the line again when it is for `channel` (its details changed).
void refresh(const channel_struct* channel);
void clear_channel();

// After a good save as a scanner file.
void saved_as_scanner_file();
// Every pass of the main loop: takes the once-only note away when it has
// been on the panel for its time (a more urgent note, such as "Saved" or the
// scanner's outcome, may hold the panel first).
void tick();

// Forgets both (a fresh table).
void reset();

}  // namespace channel_note
