// The information panel's note while the recording's device is lost and
// being opened again.
#pragma once

#include "share/screen/notes.h"

// The note's text. The panel shows code page 437, which has no ellipsis
// character: three full stops stand for it.
inline constexpr const char* SOUND_LOST_TEXT = "Sound input lost, retrying...";

// Shows the note while lost, clears it once the input is back. Drawing, so
// only from the main loop's thread.
void update_sound_lost_note(bool lost);
