// Device start-up, the main loop and the device shut-down.
#pragma once

#include <cstdint>
#include <memory>

#include "sndblstr/sndblstr.h"

constexpr long RECORD_LENGTH = 274;  // bytes per recording buffer

struct MainLoopState {
    unsigned char ch = 0;  // the last key read; kept through passes without a key
    std::unique_ptr<unsigned char[]> bufone, buftwo;
    unsigned char* bufin = nullptr;   // being recorded during this pass
    unsigned char* bufdsp = nullptr;  // analysed during this pass
    uint16_t sbSampleRate = 11000;
    bool mouse = true;  // false: keyboard only (--no-mouse), the pointer never asked
    bool sound = true;  // false: no driver and no recording (--no-sound)
};

extern MainLoopState main_loop;

// The status word the driver writes.
extern StatusWord sbStat;

// Runs from the mouse reset to the restored text screen; returns after the
// pass that read ESC (or after a hang-up or termination request).
void run_interactive_phase();

// The pieces of run_interactive_phase, for tests.
void start_devices();            // mouse, driver, diagnostics, buffers
void allocate_record_buffers();  // both buffers, filled with 1
void draw_initial_screen();      // text screen, frame, list
bool main_loop_pass();           // one pass; false when the loop should end
void stop_devices();             // speaker off, driver closed, text mode back
