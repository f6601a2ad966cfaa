// tonegrid --decode: the decoders on the sound the spectrum sees, their
// last events in the information panel and, with --log, in a CSV file.
#pragma once

#include <array>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/same_alerts.h"

namespace decode {

struct LiveState {
    bool on = false;
    std::unique_ptr<Decoder> decoder;
    std::FILE* log = nullptr;
    std::string log_path;
    std::string log_error;          // why the log stopped, once it failed
    std::deque<Event> shown;        // the closed events on the panel, the newest last
    std::string rows_key = "\n\n";  // what the panel shows now; nothing at first
    size_t width = 38;              // characters a row of the notes rows holds
    double wall_at_start = 0;       // unix time when the first recorded sound came
    bool times = false;             // each row starts with its event's time of day
    // Weather alerts, attention signals and selective calls.
    std::unique_ptr<AlertDecoder> alerts;
    std::deque<AlertEvent> alerts_shown;  // their last events, the newest last
    // The weather alert in force: it keeps the top rows until its end of
    // message, or its purge time (two minutes at least) after it was heard.
    std::optional<AlertEvent> alert;
    std::vector<std::string> new_headers;  // the alerts the last pass found
};

extern LiveState live;

// Readies live decoding: reads the pages file (when named) and opens the
// log (when named) for appending; `times` starts each row of the panel with
// its event's time of day. Returns -1 when decoding is ready, else the exit
// status after one line on standard error.
int start_live(const std::string& pages_path, const std::string& log_path, bool times = false);

// One recording buffer of the main loop; `recorded` is false for the buffer
// of the first pass, which holds no sound. True when the panel's rows
// (live_rows) changed.
bool live_pass(const unsigned char* buffer, size_t n, bool recorded);

// The end of the run: the open touch-tone line and the bursts of a header
// still being heard are logged, the log closed.
void stop_live();

// The panel's rows for the last events (the oldest at the top), the
// weather alert in force above them.
std::array<std::string, 3> live_rows(const LiveState& s);

}  // namespace decode
