// The weather alerts, their attention signals and the five-tone selective
// calls together: one stream of 8-bit sound at 11000 Hz in, their events
// out, and how each is written: a line of --decode-file, a CSV line of
// --log, a row of the panel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "decode/events.h"
#include "decode/pages.h"
#include "decode/same.h"
#include "decode/same_attention.h"
#include "decode/selcall.h"

namespace decode {

struct AlertEvent {
    enum Kind { SAME, SAME_EOM, ATTENTION, SELCALL } kind = SAME;
    double start = 0;    // seconds from the start of the sound
    double seconds = 0;  // attention: its length
    std::string text;    // SAME: the header; selcall: the digits; attention: "1050", "853+960"
    std::string name;    // SAME: the event's name; selcall: the system
    std::string listed;  // selcall: its name in the pages file, or empty
    SameHeader header;   // SAME
};

// "12.000 same ZCZC-WXR-TOR-048113+0030-3650000-KDFW/NWS- Tornado Warning",
// "30.500 same-eom", "16.000 attention 1050 8.0", "3.100 selcall ZVEI1 12345",
// "3.100 selcall ZVEI1 12345 Station 3" (its name in the pages file).
std::string alert_file_line(const AlertEvent& e);
// local time, kind, value, duration, name: "…,same,ZCZC-…-KDFW/NWS-,,Tornado
// Warning", "…,same-eom,NNNN,,", "…,attention,1050,8.00,", "…,selcall,ZVEI1
// 12345,,Station 3".
std::string alert_csv_line(const AlertEvent& e, const std::string& iso_time);
// "Tornado Warning  until 00:30  048113", "Alert ended", "Attention 1050 Hz
// 8.0 s", "Selcall ZVEI1 12345  (Station 3)"; after `clock` and a blank when it is not
// empty ("01:23:45 Selcall ZVEI1 12345"); cut to `width`.
std::string alert_panel_line(const AlertEvent& e, size_t width, const std::string& clock = "");

// The rows of the weather alert in force: "Tornado Warning  until 00:30
// 048113" on one row where it fits (with single blanks where only those
// fit), else the event's name above "until 00:30  048113 048439 +3", the
// locations that do not fit counted. A `clock` that is not empty comes
// first, before the name.
std::vector<std::string> alert_rows(const AlertEvent& e, size_t width,
                                    const std::string& clock = "");

// The alert's end by its purge time, in minutes of the day (UTC).
int same_until_minute(const SameHeader& h);

struct AlertDecoder {
    PageList pages;  // the five-tone calls known by name
    SameState same;
    AttentionState attention;
    SelcallState selcall;

    void feed(const uint8_t* s, size_t n);
    void finish();
    // The events found since the last call.
    std::vector<AlertEvent> take();
};

// The lines of --decode-file: both decoders' events by their start, the
// tone decoders' first where two start together. A page's name comes from
// the pages file: each line is escaped like any outside text.
void write_file_lines(const std::vector<Event>& events, const std::vector<AlertEvent>& alerts,
                      std::FILE* out);

}  // namespace decode
