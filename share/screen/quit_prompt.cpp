#include "share/screen/quit_prompt.h"

#include "platform/terminal/console.h"
#include "share/screen/notes.h"
#include "share/table/scanner_file.h"

namespace quit_prompt {

QuitState state;

namespace {

void take_back() {
    state.asking = false;
    notes::clear(notes::QUESTION);
}

}  // namespace

void reset() {
    state = QuitState{};
}

void request() {
    if (!table.changes_made) {
        state.quit = true;
        return;
    }
    state.asking = true;
    notes::Rows rows;
    rows[1] = QUESTION_TEXT;
    notes::show(notes::QUESTION, rows);
}

bool take_key(unsigned char ch) {
    if (!state.asking) return false;
    if (ch == 0) {
        con::getch();  // the extended key's second byte
    } else if (ch == 'y' || ch == 'Y') {
        state.quit = true;
    }
    take_back();
    return true;
}

bool take_click() {
    if (!state.asking) return false;
    take_back();
    return true;
}

bool quitting() {
    return state.quit;
}

}  // namespace quit_prompt
