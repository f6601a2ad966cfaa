/*
 * Feeds one stream of samples to three decoders, turns their separate reports into AlertEvents,
 * and words these for files, CSV and the panel. Callers feed sound as it comes, call finish at its
 * end, and collect with take, which empties the report lists so that each report is handed out
 * once. take groups events by kind, not by time; write_file_lines puts them in time order.
 */
#include "decode/same_alerts.h"

#include <algorithm>

#include "base/printable.h"

namespace decode {

namespace {

const char* kind_name(AlertEvent::Kind k) {
    switch (k) {
        case AlertEvent::SAME:
            return "same";
        case AlertEvent::SAME_EOM:
            return "same-eom";
        case AlertEvent::ATTENTION:
            return "attention";
        case AlertEvent::SELCALL:
            return "selcall";
    }
    return "";
}

std::string hh_mm(int minute_of_day) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", minute_of_day / 60 % 24, minute_of_day % 60);
    return buf;
}

AlertEvent from_same(SameReport&& r) {
    AlertEvent e;
    e.start = r.start;
    if (r.kind == SameReport::EOM) {
        e.kind = AlertEvent::SAME_EOM;
        e.text = "NNNN";
        return e;
    }
    e.kind = AlertEvent::SAME;
    // The text and the event code are read here, before the header is moved away below.
    e.text = r.header.text;
    e.name = same_event_name(r.header.event);
    e.header = std::move(r.header);
    return e;
}

}  // namespace

int same_until_minute(const SameHeader& h) {
    // Wraps past midnight: 23:30 plus 45 minutes is 1455, and 1455 % 1440 gives 15, or 00:15. The
    // day is lost, and no time zone shift is made.
    return (h.hour * 60 + h.minute + h.purge_minutes) % (24 * 60);
}

std::string alert_file_line(const AlertEvent& e) {
    std::string line = fmt("%.3f ", e.start) + kind_name(e.kind);
    switch (e.kind) {
        case AlertEvent::SAME:
            return line + " " + e.text + " " + e.name;
        case AlertEvent::SAME_EOM:
            return line;
        case AlertEvent::ATTENTION:
            return line + " " + e.text + fmt(" %.1f", e.seconds);
        case AlertEvent::SELCALL:
            return line + " " + e.name + " " + e.text + (e.listed.empty() ? "" : " " + e.listed);
    }
    return line;
}

std::string alert_csv_line(const AlertEvent& e, const std::string& iso_time) {
    // Only attention tones have a length; the other kinds leave the column empty, which keeps the
    // columns in place.
    const std::string length = e.kind == AlertEvent::ATTENTION ? fmt("%.2f", e.seconds) : "";
    const bool call = e.kind == AlertEvent::SELCALL;
    const std::string value = call ? e.name + " " + e.text : e.text;
    return iso_time + "," + kind_name(e.kind) + "," + csv_field(value) + "," + length + "," +
           csv_field(call ? e.listed : e.name);
}

std::string alert_panel_line(const AlertEvent& e, size_t width, const std::string& clock) {
    std::string line = clock.empty() ? "" : clock + " ";
    switch (e.kind) {
        case AlertEvent::SAME:
            line += e.name + "  until " + hh_mm(same_until_minute(e.header)) + " ";
            for (const std::string& l : e.header.locations) line += " " + l;
            break;
        case AlertEvent::SAME_EOM:
            line += "Alert ended";
            break;
        case AlertEvent::ATTENTION:
            line += "Attention " + e.text + " Hz" + fmt("  %.1f s", e.seconds);
            break;
        case AlertEvent::SELCALL:
            line += "Selcall " + e.name + " " + e.text;
            if (!e.listed.empty()) line += "  (" + e.listed + ")";
            break;
    }
    // A plain cut at the width, which may fall inside a location.
    if (line.size() > width) line.resize(width);
    return line;
}

std::vector<std::string> alert_rows(const AlertEvent& e, size_t width, const std::string& clock) {
    const std::string name = clock.empty() ? e.name : clock + " " + e.name;
    const std::string until = "until " + hh_mm(same_until_minute(e.header));
    std::string all;
    for (const std::string& l : e.header.locations) all += (all.empty() ? "" : " ") + l;
    // Tries one row with wide gaps, then with narrow ones. A name of 20, an until text of 11 and
    // one location of 6 take 41 or 39 columns, so a width of 40 gets the narrow row.
    for (const char* gap : {"  ", " "}) {
        const std::string row = name + gap + until + gap + all;
        if (row.size() <= width) return {row};
    }
    std::string second = until + " ";
    const size_t count = e.header.locations.size();
    for (size_t i = 0; i < count; ++i) {
        // Counts this location and those after it. With width 26, "until 00:15 " (12) and three
        // locations of 6, the first needs 12+1+6+4 = 23 and fits; the second needs 19+1+6+4 = 30,
        // so the row ends in "+2".
        const std::string more = " +" + std::to_string(count - i);
        const std::string& l = e.header.locations[i];
        // The last location needs no room for the count after it.
        const size_t need = second.size() + 1 + l.size() + (i + 1 < count ? more.size() + 1 : 0);
        if (need > width) {
            second += more;
            break;
        }
        second += " " + l;
    }
    std::string first = name;
    if (first.size() > width) first.resize(width);
    if (second.size() > width) second.resize(width);
    return {first, second};
}

void AlertDecoder::feed(const uint8_t* s, size_t n) {
    same_feed(same, s, n);
    attention_feed(attention, s, n);
    selcall_feed(selcall, s, n);
}

// Ending the sound can complete further reports, so a last take belongs after this.
void AlertDecoder::finish() {
    same_finish(same);
    attention_finish(attention);
    selcall_finish(selcall);
}

std::vector<AlertEvent> AlertDecoder::take() {
    std::vector<AlertEvent> out;
    for (SameReport& r : same.reports) out.push_back(from_same(std::move(r)));
    same.reports.clear();
    for (const AttentionReport& r : attention.reports) {
        AlertEvent e;
        e.kind = AlertEvent::ATTENTION;
        e.start = r.start;
        e.seconds = r.seconds;
        e.text = r.dual ? "853+960" : "1050";
        out.push_back(std::move(e));
    }
    attention.reports.clear();
    for (SelcallReport& r : selcall.reports) {
        AlertEvent e;
        e.kind = AlertEvent::SELCALL;
        e.start = r.start;
        e.text = std::move(r.digits);
        e.name = std::move(r.system);
        // Looks up by the event's own fields, as the report's strings have been moved out. With no
        // match, listed stays empty.
        if (const NamedCall* c = match_call(pages, e.name, e.text)) e.listed = c->name;
        out.push_back(std::move(e));
    }
    selcall.reports.clear();
    return out;
}

void write_file_lines(const std::vector<Event>& events, const std::vector<AlertEvent>& alerts,
                      std::FILE* out) {
    std::vector<const AlertEvent*> sorted;
    for (const AlertEvent& a : alerts) sorted.push_back(&a);
    // Sorts pointers, leaving the caller's vector alone; alerts with equal starts keep their
    // order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AlertEvent* a, const AlertEvent* b) { return a->start < b->start; });
    size_t j = 0;
    for (const Event& e : events) {
        // Merges the two lists; events are not sorted here and must come in order of start. An
        // alert that starts together with an event is written after it.
        for (; j < sorted.size() && sorted[j]->start < e.start; ++j)
            std::fprintf(out, "%s\n", printable(alert_file_line(*sorted[j])).c_str());
        std::fprintf(out, "%s\n", printable(file_line(e)).c_str());
    }
    // The alerts left over start no earlier than the last event, or there were no events.
    for (; j < sorted.size(); ++j)
        std::fprintf(out, "%s\n", printable(alert_file_line(*sorted[j])).c_str());
}

}  // namespace decode
