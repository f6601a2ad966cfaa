// Device start-up, the main loop and the device shut-down.
#pragma once

// Runs from the mouse reset to the restored text screen; returns after the
// pass that read ESC (or after a hang-up or termination request).
void run_interactive_phase();
