/*
 * Holds one pending yes/no question and the flag that tells the program to end. A request or a
 * caller's question fills the state and shows a note; the next key or click settles it. A null
 * callback marks the quit question, where yes sets the flag.
 */
#include "share/screen/quit_prompt.h"

#include <string>
#include <vector>
#include "platform/terminal/console.h"

#include "share/screen/notes.h"
#include "share/table/scanner_file.h"

namespace quit_prompt {

QuitState state;

namespace {

void take_back() {
    state.asking = false;
    state.yes = nullptr;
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
    state.yes = nullptr;
    notes::Rows rows;
    rows[1] = QUESTION_TEXT;
    notes::show(notes::QUESTION, rows);
}

void ask(const char* text, void (*yes)()) {
    state.asking = true;
    state.yes = yes;
    notes::Rows rows;
    std::vector<std::string> lines = notes::wrap(text, notes::WIDTH);
    for (size_t i = 0; i < lines.size() && i < rows.size(); ++i) rows[i] = lines[i];
    notes::show(notes::QUESTION, rows);
}

bool take_key(unsigned char ch) {
    if (!state.asking) return false;
    // Copied first because taking the question back clears it. The callback then runs with no
    // question pending, so it can ask a new one.
    void (*yes)() = state.yes;
    const bool said_yes = ch == 'y' || ch == 'Y';
    if (ch == 0) con::getch();  // the extended key's second byte
    take_back();
    if (said_yes && yes)
        yes();
    else if (said_yes)
        state.quit = true;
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
