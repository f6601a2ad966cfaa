#include "platform/terminal/pointer.h"

#include <algorithm>
#include <deque>

#include "platform/terminal/term_caps.h"

namespace {

constexpr int UNITS_PER_CELL = 8;
// The whole 80 x 50 screen: the top left corners of its first and last cells.
constexpr int FULL_XMAX = 79 * UNITS_PER_CELL;
constexpr int FULL_YMAX = 49 * UNITS_PER_CELL;
constexpr int SCREEN_COLS = 80, SCREEN_ROWS = 50;
// A program that never polls must not make the queue grow without bound;
// beyond this many waiting reports the oldest is applied at once.
constexpr size_t MAX_QUEUED = 4096;

struct PointerDevice {
    int x = FULL_XMAX / 2 / UNITS_PER_CELL * UNITS_PER_CELL;
    int y = FULL_YMAX / 2 / UNITS_PER_CELL * UNITS_PER_CELL;
    int xmin = 0, xmax = FULL_XMAX;
    int ymin = 0, ymax = FULL_YMAX;
    uint16_t buttons = 0;             // bit 0 left, bit 1 right, bit 2 middle
    std::deque<PointerReport> queue;  // reports not yet seen by a position read
};

PointerDevice dev;

void clamp_position() {
    dev.x = std::clamp(dev.x, dev.xmin, dev.xmax);
    dev.y = std::clamp(dev.y, dev.ymin, dev.ymax);
}

void move_to_cell(const PointerReport& r) {
    // Cells far outside any screen are pulled in before the arithmetic.
    const int col = std::clamp(r.col, 1, 1000);
    const int row = std::clamp(r.row, 1, 1000);
    dev.x = UNITS_PER_CELL * (col - 1);
    dev.y = UNITS_PER_CELL * (row - 1);
    clamp_position();
}

uint16_t button_bit(const PointerReport& r) {
    return (r.button >= 0 && r.button <= 2) ? static_cast<uint16_t>(1u << r.button) : uint16_t{0};
}

// The button state after the report; unchanged for motion and the wheel.
uint16_t buttons_after(const PointerReport& r) {
    switch (r.kind) {
        case PointerReport::Press:
            return dev.buttons | button_bit(r);
        case PointerReport::Release:
            return dev.buttons & static_cast<uint16_t>(~button_bit(r));
        default:
            return dev.buttons;
    }
}

// Applies one report; true when it changed the button state.
bool apply(const PointerReport& r) {
    if (r.kind == PointerReport::Wheel) return false;
    move_to_cell(r);
    const uint16_t after = buttons_after(r);
    const bool changed = after != dev.buttons;
    dev.buttons = after;
    return changed;
}

// Brings the device up to date for one position read: every waiting report
// up to and including the first that changes the buttons, so that a press
// and its release are seen by two successive reads, each at its own place.
void catch_up() {
    while (!dev.queue.empty()) {
        const PointerReport r = dev.queue.front();
        dev.queue.pop_front();
        if (apply(r)) break;
    }
}

}  // namespace

void pointer_report(const PointerReport& report) {
    if (report.col > SCREEN_COLS || report.row > SCREEN_ROWS) return;
    if (report.kind == PointerReport::Wheel) return;  // the terminal made it a key
    if (report.kind == PointerReport::Motion && !dev.queue.empty() &&
        dev.queue.back().kind == PointerReport::Motion) {
        dev.queue.back() = report;  // only the latest of a run of motions matters
        return;
    }
    if (dev.queue.size() >= MAX_QUEUED) {
        apply(dev.queue.front());
        dev.queue.pop_front();
    }
    dev.queue.push_back(report);
}

bool pointer_busy() {
    return std::any_of(dev.queue.begin(), dev.queue.end(), [](const PointerReport& r) {
        return r.kind == PointerReport::Press || r.kind == PointerReport::Release;
    });
}

void pointer_driver(MouseRegs& regs) {
    switch (regs.ax) {
        case 0:  // reset: presence, button count; full-screen limits, pointer centred
            if (term::mouse_protocol() == term::MouseProtocol::None) {
                regs.ax = 0;
                regs.bx = 0;
                return;
            }
            dev.xmin = 0;
            dev.xmax = FULL_XMAX;
            dev.ymin = 0;
            dev.ymax = FULL_YMAX;
            dev.x = PointerDevice{}.x;
            dev.y = PointerDevice{}.y;
            regs.ax = 0xFFFF;
            regs.bx = 3;
            return;
        case 1:  // show: the terminal draws its own pointer
        case 2:  // hide
            return;
        case 3:  // position and buttons
            catch_up();
            regs.bx = dev.buttons;
            regs.cx = static_cast<uint16_t>(dev.x);
            regs.dx = static_cast<uint16_t>(dev.y);
            return;
        case 4:  // set position, until the next report moves it
            dev.x = static_cast<int16_t>(regs.cx);
            dev.y = static_cast<int16_t>(regs.dx);
            clamp_position();
            return;
        case 7:    // horizontal range
        case 8: {  // vertical range
            const int a = static_cast<int16_t>(regs.cx);
            const int b = static_cast<int16_t>(regs.dx);
            int& lo = regs.ax == 7 ? dev.xmin : dev.ymin;
            int& hi = regs.ax == 7 ? dev.xmax : dev.ymax;
            lo = std::min(a, b);
            hi = std::max(a, b);
            clamp_position();
            return;
        }
        case 15:  // speed: the terminal reports whole cells, nothing to scale
            return;
        default:
            return;
    }
}

void pointer_reset() {
    dev = PointerDevice{};
}
