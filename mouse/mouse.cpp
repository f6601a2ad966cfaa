#include "mouse/mouse.h"

MouseState mouse;

namespace {

// One driver call: the function number in AX, the arguments in the other
// registers; the registers as the driver left them.
MouseRegs call(uint16_t ax, int cx = 0, int dx = 0) {
    MouseRegs regs;
    regs.ax = ax;
    regs.cx = static_cast<uint16_t>(cx);
    regs.dx = static_cast<uint16_t>(dx);
    mouse.driver(regs);
    return regs;
}

}  // namespace

// The driver's status: 0 when no mouse is present.
int resetmouse() {
    return static_cast<int16_t>(call(0).ax);
}

void showmouse() {
    call(1);
}

void hidemouse() {
    call(2);
}

void wheremouse(int16_t* B, int16_t* x, int16_t* y) {
    const MouseRegs regs = call(3);
    *B = static_cast<int16_t>(regs.bx);
    *x = static_cast<int16_t>(regs.cx);
    *y = static_cast<int16_t>(regs.dx);

    const unsigned b = regs.bx;
    const unsigned o = static_cast<uint16_t>(mouse.oldbutton);
    const unsigned pressed = b & ~o & 7;
    const unsigned released = ~b & o & 7;
    const unsigned down = b & 7;
    const unsigned up = ~b & 7;
    *B = static_cast<int16_t>(pressed | released << 3 | down << 6 | up << 9);
    mouse.oldbutton = static_cast<int16_t>(regs.bx);
}

void movemouse(int x, int y) {
    call(4, x, y);
}

void setmouselimits(int xmin, int xmax, int ymin, int ymax) {
    call(7, xmin, xmax);
    call(8, ymin, ymax);
}

void setmousespeed(int x, int y) {
    call(15, x, y);
}
