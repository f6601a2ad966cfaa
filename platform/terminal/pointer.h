// Our pointer device: answers the mouse driver's functions (reset, show, hide,
// position and buttons, move, limits, speed) from the terminal's mouse reports.
#pragma once

#include <cstdint>

// The registers of one mouse driver call: AX the function number on entry;
// BX, CX, DX arguments and results as each function says.
struct MouseRegs {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
};

using MouseEntry = void (*)(MouseRegs& regs);

// One mouse report from the terminal, at a character cell counted from 1.
struct PointerReport {
    enum Kind { Press, Release, Motion, Wheel };
    Kind kind = Motion;
    int button = 0;  // 0 left, 1 right, 2 middle (for Press and Release)
    int col = 1;
    int row = 1;
};

// The pointer device's entry, the stand-in for the mouse driver interrupt.
void pointer_driver(MouseRegs& regs);

// Called by the terminal layer for every mouse report it decodes. A report
// outside the 80 x 50 screen (a larger terminal's margin) does nothing; one
// on the screen's frame is pulled in to the limits. Wheel reports are
// ignored: the terminal layer turns them into keys.
void pointer_report(const PointerReport& report);

// True while a button change waits that no position read has seen yet.
bool pointer_busy();

// Back to the state of a freshly started program (for tests).
void pointer_reset();
