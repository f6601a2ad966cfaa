#include "decode/live.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/printable.h"
#include "base/safe_open.h"

namespace decode {

LiveState live;

namespace {

double unix_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void log_event(LiveState& s, const Event& e) {
    if (!s.log) return;
    // The sound's own clock places the event; the wall clock at its start
    // gives the time of day. A page's name comes from the pages file, so the
    // line is escaped like any outside text.
    std::string line = printable(csv_line(e, local_iso_time(s.wall_at_start + e.start))) + "\n";
    if (std::fputs(line.c_str(), s.log) < 0 || std::fflush(s.log) != 0) {
        s.log_error = std::strerror(errno);
        std::fclose(s.log);
        s.log = nullptr;
    }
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
    std::vector<Event> all(s.shown.begin(), s.shown.end());
    if (s.decoder)
        if (auto open = s.decoder->open_line()) all.push_back(*open);
    // A failed log keeps the bottom row for itself.
    const size_t room = s.log_error.empty() ? 3 : 2;
    const size_t from = all.size() > room ? all.size() - room : 0;
    std::array<std::string, 3> rows;
    for (size_t i = from; i < all.size(); ++i) {
        const Event& e = all[i];
        rows[i - from] = s.times ? panel_line(e, s.width, local_clock(s.wall_at_start + e.start))
                                 : panel_line(e, s.width);
    }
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
    if (!pages_path.empty()) {
        std::string err;
        if (!read_pages(pages_path, s.decoder->pages, err)) {
            std::fprintf(stderr, "tonegrid: pages file %s\n", err.c_str());
            return 1;
        }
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
    for (Event& e : s.decoder->take()) {
        log_event(s, e);
        s.shown.push_back(std::move(e));
        if (s.shown.size() > 3) s.shown.pop_front();
    }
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
    if (s.log) std::fclose(s.log);
    s.log = nullptr;
    s.on = false;
}

}  // namespace decode
