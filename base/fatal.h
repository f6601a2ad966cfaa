// The program's one fatal exit. What it must undo before it ends (the sound
// card, the screen, unsaved edits) belongs to layers above the ones that
// fail, so the program registers those steps at start-up.
#pragma once

#include <string>

struct FatalSteps {
    // Before the report: the speaker off and the driver closed when it is
    // loaded, the normal text mode back.
    void (*stop_devices)() = nullptr;
    // After it: unsaved edits kept in a recovery file; `plain_report` says the
    // report had no line end of its own.
    void (*keep_edits)(bool plain_report) = nullptr;
};

extern FatalSteps fatal_steps;

// Reports `message` (through perror when `use_perror`, else as a plain line on
// standard output), runs the registered steps, and ends the program with
// `exit_code`. A non-empty `detail` follows the report on a line of its own on
// standard error (what a device said about the failure).
[[noreturn]] void fatal_exit(const char* message, int exit_code, bool use_perror = true,
                             const std::string& detail = "");
