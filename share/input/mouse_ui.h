// Mouse interaction: the poll of every pass and the click targets.
#pragma once

#include <cstdint>

void update_mouse();
void process_click(int16_t mouse_x, int16_t mouse_y);
