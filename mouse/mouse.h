// The mouse driver calls and the button event word.
#pragma once

#include <cstdint>

#include "platform/terminal/pointer.h"

struct MouseState {
    MouseEntry driver = pointer_driver;  // the mouse driver interrupt
    int16_t oldbutton = 0;               // raw button state of the previous wheremouse
};

extern MouseState mouse;

int resetmouse();
void showmouse();
void hidemouse();
// B receives the button event word, x and y the position in mouse units.
void wheremouse(int16_t* B, int16_t* x, int16_t* y);
void movemouse(int x, int y);
void setmouselimits(int xmin, int xmax, int ymin, int ymax);
void setmousespeed(int x, int y);
