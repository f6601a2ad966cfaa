// "Saved HH:MM:SS" in the information panel after F2 has written the file,
// until the next change or for five seconds, whichever comes first.
#pragma once

#include <chrono>

namespace saved_note {

constexpr std::chrono::seconds SHOWN_FOR{5};

using Clock = std::chrono::steady_clock;

struct SavedNoteState {
    bool shown = false;
    Clock::time_point since{};
};

extern SavedNoteState state;
// The clock the five seconds are measured on; tests replace it.
extern Clock::time_point (*now)();

// After a good save: the note with the time of day of the time field.
void show();
void clear();
// Every pass of the main loop: takes the note away once the table has
// changed or its time is up.
void tick();

}  // namespace saved_note
