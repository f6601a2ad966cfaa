// The screen and everything drawn on it as at a fresh start: the 80 x 50
// console, the screen state, the notes, the windows, the prompts, undo and
// the keyboard's state. The fixtures that drive keys and clicks start here.
#pragma once

#include "platform/terminal/console.h"
#include "share/input/keys.h"
#include "share/input/undo.h"
#include "share/screen/list_cursor.h"
#include "share/screen/notes.h"
#include "share/screen/quit_prompt.h"
#include "share/screen/saved_note.h"
#include "share/screen/screen.h"
#include "share/screen/windows/details.h"
#include "share/screen/windows/help.h"

inline void fresh_screen() {
    con::reset();
    con::textmode(con::C4350);
    screen = ScreenState{};
    notes::reset();
    help::state = help::HelpState{};
    details::state = details::DetailsState{};
    undo::reset();
    quit_prompt::reset();
    saved_note::state = saved_note::SavedNoteState{};
    list_cursor::state = list_cursor::ListCursorState{};
    keys_state = KeysState{};
}
