#include "decode/live.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/printable.h"
#include "base/safe_open.h"

namespace decode {

LiveState live;

namespace {

constexpr int kMinHoldMinutes = 2;

double unix_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void log_line(LiveState& s, const std::string& line) {
    if (!s.log) return;
    // A page's name comes from the pages file, so the line is escaped like
    // any outside text.
    if (std::fputs((printable(line) + "\n").c_str(), s.log) < 0 || std::fflush(s.log) != 0) {
        s.log_error = std::strerror(errno);
        std::fclose(s.log);
        s.log = nullptr;
    }
}

void log_event(LiveState& s, const Event& e) {
    // The sound's own clock places the event; the wall clock at its start
    // gives the time of day.
    if (s.log) log_line(s, csv_line(e, local_iso_time(s.wall_at_start + e.start)));
}

void log_alert(LiveState& s, const AlertEvent& e) {
    if (s.log) log_line(s, alert_csv_line(e, local_iso_time(s.wall_at_start + e.start)));
}

// The alert decoders' events: logged, shown, the alert in force set or
// ended.
void take_alerts(LiveState& s) {
    s.new_headers.clear();
    for (AlertEvent& e : s.alerts->take()) {
        log_alert(s, e);
        if (e.kind == AlertEvent::SAME) {
            // Shown while in force only, a new one in place of the one before.
            s.new_headers.push_back(e.text);
            s.alert = std::move(e);
            continue;
        }
        if (e.kind == AlertEvent::SAME_EOM) s.alert.reset();
        s.alerts_shown.push_back(std::move(e));
        if (s.alerts_shown.size() > 3) s.alerts_shown.pop_front();
    }
    // Its purge time counts from when it was heard, on the sound's clock;
    // it shows for its attention signal and message at least.
    if (s.alert &&
        s.decoder->seconds() >=
            s.alert->start + 60.0 * std::max(kMinHoldMinutes, s.alert->header.purge_minutes))
        s.alert.reset();
}

// With --times, the time of day of an event `start` seconds into the sound;
// else empty.
std::string clock_of(const LiveState& s, double start) {
    return s.times ? local_clock(s.wall_at_start + start) : std::string();
}

std::string event_row(const LiveState& s, const Event& e) {
    return s.times ? panel_line(e, s.width, clock_of(s, e.start)) : panel_line(e, s.width);
}

// The rows of the events below the alert in force, in the order they came;
// the alert decoders' among the others by their start.
std::vector<std::string> event_rows(const LiveState& s) {
    std::vector<std::pair<double, std::string>> all;
    for (const Event& e : s.shown) all.emplace_back(e.start, event_row(s, e));
    for (const AlertEvent& e : s.alerts_shown) {
        auto at =
            std::find_if(all.begin(), all.end(), [&](const auto& r) { return r.first > e.start; });
        all.insert(at, {e.start, alert_panel_line(e, s.width, clock_of(s, e.start))});
    }
    std::vector<std::string> rows;
    for (auto& r : all) rows.push_back(std::move(r.second));
    if (s.decoder)
        if (auto open = s.decoder->open_line()) rows.push_back(event_row(s, *open));
    return rows;
}

bool rows_changed(LiveState& s) {
    std::array<std::string, 3> rows = live_rows(s);
    std::string key = rows[0] + '\n' + rows[1] + '\n' + rows[2];
    if (key == s.rows_key) return false;
    s.rows_key = key;
    return true;
}

}  // namespace

std::array<std::string, 3> live_rows(const LiveState& s) {
    const std::vector<std::string> all = event_rows(s);
    std::array<std::string, 3> rows;
    size_t top = 0;
    if (s.alert)
        for (std::string& r : alert_rows(*s.alert, s.width, clock_of(s, s.alert->start)))
            rows[top++] = std::move(r);
    // A failed log keeps the bottom row for itself.
    const size_t room = (s.log_error.empty() ? 3 : 2) - top;
    const size_t from = all.size() > room ? all.size() - room : 0;
    for (size_t i = from; i < all.size(); ++i) rows[top + i - from] = all[i];
    if (!s.log_error.empty()) {
        rows[2] = "Log stopped: " + s.log_error;
        if (rows[2].size() > s.width) rows[2].resize(s.width);
    }
    return rows;
}

int start_live(const std::string& pages_path, const std::string& log_path, bool times) {
    LiveState s;
    s.on = true;
    s.times = times;
    s.decoder = std::make_unique<Decoder>();
    s.alerts = std::make_unique<AlertDecoder>();
    if (!pages_path.empty()) {
        std::string err;
        if (!read_pages(pages_path, s.decoder->pages, err)) {
            std::fprintf(stderr, "tonegrid: pages file %s\n", err.c_str());
            return 1;
        }
        s.alerts->pages = s.decoder->pages;
    }
    if (!log_path.empty()) {
        std::string why;
        s.log = open_log(log_path, why);
        if (!s.log) {
            std::fprintf(stderr, "tonegrid: cannot open log file %s: %s\n",
                         printable(log_path).c_str(), why.c_str());
            return 1;
        }
        s.log_path = log_path;
    }
    live = std::move(s);
    return -1;
}

bool live_pass(const unsigned char* buffer, size_t n, bool recorded) {
    LiveState& s = live;
    if (!s.on || !recorded) return false;
    if (s.decoder->samples == 0) s.wall_at_start = unix_now() - double(n) / kRate;
    s.decoder->feed(buffer, n);
    s.alerts->feed(buffer, n);
    for (Event& e : s.decoder->take()) {
        log_event(s, e);
        s.shown.push_back(std::move(e));
        if (s.shown.size() > 3) s.shown.pop_front();
    }
    take_alerts(s);
    return rows_changed(s);
}

void stop_live() {
    LiveState& s = live;
    if (!s.on) return;
    // A page whose tone B has ended is logged, and the touch-tone line still
    // collecting is closed: a tone cut off by the end of the run is no
    // finished page.
    tones_give_waiting(s.decoder->tones);
    for (const Event& e : s.decoder->take()) log_event(s, e);
    if (auto open = s.decoder->open_line()) log_event(s, *open);
    // The bursts of a header heard are voted on without waiting for the
    // rest; an attention signal or a call still sounding is cut off, none.
    same_finish(s.alerts->same);
    for (const AlertEvent& e : s.alerts->take()) log_alert(s, e);
    if (s.log) std::fclose(s.log);
    s.log = nullptr;
    s.on = false;
}

}  // namespace decode
