// F10: quit without saving. With unsaved changes the information panel asks
// first; `y` ends the program leaving the file as it is, any other key (or a
// click) takes the question back.
#pragma once

namespace quit_prompt {

constexpr const char* QUESTION_TEXT = "Quit without saving? (y/n)";

struct QuitState {
    bool asking = false;
    bool quit = false;  // the loop ends after this pass; nothing is saved
};

extern QuitState state;

void reset();

// F10 with no field open.
void request();
// The main loop's key while the question is asked: the second byte of an
// extended key is read too. False when no question is asked.
bool take_key(unsigned char ch);
// A click while the question is asked takes it back. False when none is.
bool take_click();

// The program ends without saving: no write, no recovery file.
bool quitting();

}  // namespace quit_prompt
