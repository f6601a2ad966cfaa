// What the tone decoders find, and how it is written: the lines of
// --decode-file, the CSV lines of --log and the rows of the panel.
#pragma once

#include <string>

namespace decode {

constexpr double kRate = 11000;  // the recording rate the decoders take

struct Event {
    enum Kind { DTMF, PAGE, LONGTONE } kind = DTMF;
    double start = 0;           // seconds from the start of the sound
    std::string digits;         // DTMF: the digits of one line
    double a_hz = 0, b_hz = 0;  // page: both tones; long tone: a_hz
    double a_s = 0, b_s = 0;    // durations in seconds, as the frequencies
    std::string name;           // the matching page of the pages file, or empty
};

// "12.340 dtmf 5551212#", "40.100 page 600.9/788.5 1.00/3.00 Station 4",
// "52.000 longtone 445.7 8.00".
std::string file_line(const Event& e);

// One CSV line without its line end: local time, kind, value, durations,
// name. `iso_time` is the event's local time, already formatted.
std::string csv_line(const Event& e, const std::string& iso_time);

// One row of the panel: "DTMF 5551212#", "Page 600.9 / 788.5 Hz  (Station 4)",
// "Long tone 445.7 Hz  8.00 s"; cut to `width` keeping the latest digits.
std::string panel_line(const Event& e, size_t width);
// The same after a time: "01:23:45 DTMF 15903#".
std::string panel_line(const Event& e, size_t width, const std::string& clock);

// One or two numbers printed by a printf format: fmt("%.1f/%.1f", a, b).
std::string fmt(const char* f, double a, double b = 0);
// A CSV field, quoted when it holds a separator or a quote.
std::string csv_field(const std::string& s);

// A time as local ISO 8601 with milliseconds and the offset:
// "2026-12-22T07:12:35.120+01:00".
std::string local_iso_time(double unix_seconds);
// The local time of day: "07:12:35".
std::string local_clock(double unix_seconds);

}  // namespace decode
