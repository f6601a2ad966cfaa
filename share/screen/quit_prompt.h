// F10: quit without saving. With unsaved changes the information panel asks
// first; `y` ends the program leaving the file as it is, any other key (or a
// click) takes the question back. Other yes/no questions (F2 over a file
// that changed on disk) are asked the same way.
#pragma once

namespace quit_prompt {

constexpr const char* QUESTION_TEXT = "Quit without saving? (y/n)";
constexpr const char* OVERWRITE_TEXT = "The file changed since it was opened. Overwrite? (y/n)";

struct QuitState {
    bool asking = false;
    bool quit = false;        // the loop ends after this pass; nothing is saved
    void (*yes)() = nullptr;  // what `y` does instead of quitting
};

extern QuitState state;

void reset();

// F10 with no field open.
void request();
// Asks `text` (wrapped over the rows); `y` runs `yes`, anything else does
// nothing.
void ask(const char* text, void (*yes)());
// The main loop's key while the question is asked: the second byte of an
// extended key is read too. False when no question is asked.
bool take_key(unsigned char ch);
// A click while the question is asked takes it back. False when none is.
bool take_click();

// The program ends without saving: no write, no recovery file.
bool quitting();

}  // namespace quit_prompt
