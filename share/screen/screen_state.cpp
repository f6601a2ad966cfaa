/*
 * Gives the header's extern its one definition, starting from the defaults.
 */
#include "share/screen/screen_state.h"

ScreenState screen;
