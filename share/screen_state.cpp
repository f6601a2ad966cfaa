#include "share/screen.h"

ScreenState screen;
