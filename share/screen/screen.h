// The screen frame and its status widgets.
#pragma once

#include <cstdint>
#include <string>

// Many callers draw the list with the frame and read the shared state.
#include "share/screen/list_view.h"
#include "share/screen/screen_state.h"

// The clock the time and date fields show; tests replace it.
struct ClockReading {
    int hour = 0, minute = 0, second = 0;
    int year = 1970, month = 1, day = 1;
    bool operator==(const ClockReading&) const = default;
};
extern ClockReading (*read_clock)();

void init_text_screen();
void create_screen();
// The note that another tonegrid had the file open at start, when one had.
void show_also_open();
void update_time();
void update_date();
void update_buttons();
// The spectrum panel's scale: 100 to 0 for the classic bars, 0 to -60 for
// the level view's dBFS.
void draw_scale_labels(bool dbfs);
void reset_textscreen();

// The information panel's note that a save failed, for `reason`, with a bell.
void show_save_failure(const std::string& reason);
