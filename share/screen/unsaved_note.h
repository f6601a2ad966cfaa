// The information panel's steady notes: that the table holds changes the file
// does not, and that the program runs without a sound input.
#pragma once

#include "share/screen/notes.h"

// The panel shows code page 437, which has no em dash: its horizontal line
// (0xC4) stands for it.
inline constexpr const char* UNSAVED_TEXT = "Unsaved changes \xC4 F2 saves";
inline constexpr const char* NO_SOUND_TEXT = "No sound input (--no-sound)";

// Every pass of the main loop: the note while `changed`, none once saved.
void update_unsaved_note(bool changed);
// Once at the start of a run without the sound card.
void show_no_sound_note();
