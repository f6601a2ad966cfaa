// The program's steps for the fatal exit: the card stopped, the screen given
// back, unsaved edits kept.
#pragma once

// Registers them with the fatal exit; called first thing at start-up.
void install_fatal_steps();
