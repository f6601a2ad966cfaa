/*
 * Gives the global screen object its storage for the whole run.
 */
#include "share/screen_state.h"

ScreenState screen;
