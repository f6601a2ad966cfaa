/*
 * The interactive phase has an empty body here, so a call returns at once.
 */
#include "share/main_loop.h"

void run_interactive_phase() {}
