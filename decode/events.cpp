/*
 * Turns decoded events into text and Unix times into local clock strings. The file and CSV lines
 * share two helpers that pick an event's value and durations by its kind, while the panel rows lay
 * out their own wording within a width. Numbers go through one printf wrapper. No state is kept
 * between calls, so a caller formats the time first and passes it in.
 */
#include "decode/events.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace decode {

namespace {

const char* kind_name(Event::Kind k) {
    switch (k) {
        case Event::DTMF:
            return "dtmf";
        case Event::PAGE:
            return "page";
        case Event::LONGTONE:
            return "longtone";
    }
    return "";
}

std::string value(const Event& e) {
    switch (e.kind) {
        case Event::DTMF:
            return e.digits;
        case Event::PAGE:
            return fmt("%.1f/%.1f", e.a_hz, e.b_hz);
        case Event::LONGTONE:
            return fmt("%.1f", e.a_hz);
    }
    return "";
}

std::string durations(const Event& e) {
    switch (e.kind) {
        case Event::DTMF:
            return fmt("%.2f", e.a_s);
        case Event::PAGE:
            return fmt("%.2f/%.2f", e.a_s, e.b_s);
        case Event::LONGTONE:
            return fmt("%.2f", e.a_s);
    }
    return "";
}

}  // namespace

std::string fmt(const char* f, double a, double b) {
    // Holds 63 characters and the terminator; snprintf cuts anything longer. A format with one
    // conversion simply ignores b.
    char buf[64];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        // A quote inside the field is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string file_line(const Event& e) {
    std::string line = fmt("%.3f ", e.start) + kind_name(e.kind) + " " + value(e);
    if (e.kind != Event::DTMF) {
        line += ' ';
        line += durations(e);
    }
    if (e.kind == Event::PAGE && !e.name.empty()) line += " " + e.name;
    return line;
}

std::string csv_line(const Event& e, const std::string& iso_time) {
    // An empty name still gets its comma, so each line has five fields.
    return iso_time + "," + kind_name(e.kind) + "," + csv_field(value(e)) + "," + durations(e) +
           "," + csv_field(e.name);
}

std::string panel_line(const Event& e, size_t width) {
    std::string line;
    switch (e.kind) {
        case Event::DTMF: {
            line = "DTMF ";
            std::string d = e.digits;
            // Drops digits from the front: at width 10, five places remain after the label, and
            // 5551212# becomes 1212#.
            if (line.size() + d.size() > width) d = d.substr(d.size() - (width - line.size()));
            return line + d;
        }
        case Event::PAGE:
            line = fmt("Page %.1f / %.1f Hz", e.a_hz, e.b_hz);
            if (!e.name.empty()) line += "  (" + e.name + ")";
            break;
        case Event::LONGTONE:
            line = fmt("Long tone %.1f Hz  %.2f s", e.a_hz, e.a_s);
            break;
    }
    // These rows lose their end instead, so a page's name goes before its frequencies.
    if (line.size() > width) line.resize(width);
    return line;
}

std::string panel_line(const Event& e, size_t width, const std::string& clock) {
    const std::string head = clock + " ";
    // Returning here keeps the unsigned subtraction below from wrapping. An eight-character clock
    // at width 38 leaves 29 for the event.
    if (head.size() >= width) return head.substr(0, width);
    return head + panel_line(e, width - head.size());
}

std::string local_clock(double unix_seconds) {
    // floor, unlike a bare cast, also rounds times before 1970 down: -0.5 gives -1.
    auto t = static_cast<std::time_t>(std::floor(unix_seconds));
    std::tm tm{};
    localtime_r(&t, &tm);
    char out[16];
    std::strftime(out, sizeof out, "%H:%M:%S", &tm);
    return out;
}

std::string local_iso_time(double unix_seconds) {
    double whole = std::floor(unix_seconds);
    auto t = static_cast<std::time_t>(whole);
    int ms = static_cast<int>((unix_seconds - whole) * 1000);
    // Keeps the field to three digits if the product rounds up to 1000.
    if (ms > 999) ms = 999;
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[32], zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    std::strftime(zone, sizeof zone, "%z", &tm);  // +hhmm
    char out[64];
    // Splits the zone around a colon: +0100 gives +01 and 00, written +01:00.
    std::snprintf(out, sizeof out, "%s.%03d%.3s:%.2s", date, ms, zone, zone + 3);
    return out;
}

}  // namespace decode
