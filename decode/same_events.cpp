/*
 * Checks a weather alert header field by field and turns event and originator codes into words.
 * One offset runs through the parse: each field must have its exact width and separator before the
 * offset moves past it, so the order of the reads is the order of the fields on the air. The
 * originator must be in its table, while an event code only has to be three capitals, because a
 * name can still be derived from its last letter. The tables are constant, and a header is handed
 * out only once every check has passed.
 */
#include "decode/same_events.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace decode {

namespace {

struct Code {
    const char* code;
    const char* name;
};

// 47 CFR 11.31(e), national codes first, then the state and local ones.
constexpr std::array<Code, 56> kEvents{{
    {"EAN", "National Emergency Message"},
    {"NIC", "National Information Center"},
    {"NPT", "Nationwide Test of the Emergency Alert System"},
    {"RMT", "Required Monthly Test"},
    {"RWT", "Required Weekly Test"},
    {"ADR", "Administrative Message"},
    {"AVW", "Avalanche Warning"},
    {"AVA", "Avalanche Watch"},
    {"BZW", "Blizzard Warning"},
    {"BLU", "Blue Alert"},
    {"CAE", "Child Abduction Emergency"},
    {"CDW", "Civil Danger Warning"},
    {"CEM", "Civil Emergency Message"},
    {"CFW", "Coastal Flood Warning"},
    {"CFA", "Coastal Flood Watch"},
    {"DSW", "Dust Storm Warning"},
    {"EQW", "Earthquake Warning"},
    {"EVI", "Evacuation Immediate"},
    {"EWW", "Extreme Wind Warning"},
    {"FRW", "Fire Warning"},
    {"FFW", "Flash Flood Warning"},
    {"FFA", "Flash Flood Watch"},
    {"FFS", "Flash Flood Statement"},
    {"FLW", "Flood Warning"},
    {"FLA", "Flood Watch"},
    {"FLS", "Flood Statement"},
    {"HMW", "Hazardous Materials Warning"},
    {"HWW", "High Wind Warning"},
    {"HWA", "High Wind Watch"},
    {"HUW", "Hurricane Warning"},
    {"HUA", "Hurricane Watch"},
    {"HLS", "Hurricane Statement"},
    {"LEW", "Law Enforcement Warning"},
    {"LAE", "Local Area Emergency"},
    {"NMN", "Network Message Notification"},
    {"TOE", "911 Telephone Outage Emergency"},
    {"NUW", "Nuclear Power Plant Warning"},
    {"DMO", "Practice/Demo Warning"},
    {"RHW", "Radiological Hazard Warning"},
    {"SVR", "Severe Thunderstorm Warning"},
    {"SVA", "Severe Thunderstorm Watch"},
    {"SVS", "Severe Weather Statement"},
    {"SPW", "Shelter in Place Warning"},
    {"SMW", "Special Marine Warning"},
    {"SPS", "Special Weather Statement"},
    {"SSA", "Storm Surge Watch"},
    {"SSW", "Storm Surge Warning"},
    {"TOR", "Tornado Warning"},
    {"TOA", "Tornado Watch"},
    {"TRW", "Tropical Storm Warning"},
    {"TRA", "Tropical Storm Watch"},
    {"TSW", "Tsunami Warning"},
    {"TSA", "Tsunami Watch"},
    {"VOW", "Volcano Warning"},
    {"WSW", "Winter Storm Warning"},
    {"WSA", "Winter Storm Watch"},
}};

// Codes on the air beside the table: the Weather Service's Snow Squall
// Warning, the newer Missing and Endangered Persons, and the Emergency Action
// Termination of older recordings.
constexpr std::array<Code, 3> kMoreEvents{{
    {"SQW", "Snow Squall Warning"},
    {"MEP", "Missing and Endangered Persons"},
    {"EAT", "Emergency Action Termination"},
}};

constexpr std::array<Code, 4> kOriginators{{
    {"EAS", "Broadcast station or cable system"},
    {"CIV", "Civil authorities"},
    {"WXR", "National Weather Service"},
    {"PEP", "Primary Entry Point System"},
}};

// An empty view counts as no number, so a true result means at least one digit.
bool digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

// Only for views that digits() has accepted: other characters would give a meaningless value. The
// longest part passed here has three digits, so the int cannot overflow.
int number(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

bool upper(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A sender's identification: printable, without the field separator.
bool sender_char(char c) {
    return c >= ' ' && c <= '~' && c != '-' && c != '+';
}

// Reads `n` characters ending in `sep` from `text` at `at`.
bool field(std::string_view text, size_t& at, size_t n, char sep, std::string_view& out) {
    // The size test counts the separator too and comes first, so text[at + n] is never read past
    // the end. On failure `at` and `out` stay as they were.
    if (at + n + 1 > text.size() || text[at + n] != sep) return false;
    out = text.substr(at, n);
    at += n + 1;
    return true;
}

// The locations, each PSSCCC, from `at` up to and including the '+'.
bool locations(std::string_view text, size_t& at, SameHeader& h) {
    while (h.locations.size() < kSameMaxLocations) {
        // Seven characters are six digits and their separator, which makes the read of text[at +
        // 6] below valid.
        if (at + 7 > text.size() || !digits(text.substr(at, 6))) return false;
        h.locations.emplace_back(text.substr(at, 6));
        const char sep = text[at + 6];
        at += 7;
        if (sep == '+') return true;
        if (sep != '-') return false;
    }
    // Reached when the last location allowed is followed by '-' instead of '+': the list is too
    // long and the header is refused.
    return false;
}

// Relies on the caller for the widths, four characters of purge time and seven of issue time.
// "0130" gives 1 * 60 + 30 = 90 minutes; "3650000" gives day 365, 00:00.
bool times(std::string_view purge, std::string_view issue, SameHeader& h) {
    if (!digits(purge) || !digits(issue)) return false;
    const int ph = number(purge.substr(0, 2)), pm = number(purge.substr(2));
    h.day = number(issue.substr(0, 3));
    h.hour = number(issue.substr(3, 2));
    h.minute = number(issue.substr(5));
    h.purge_minutes = ph * 60 + pm;
    // The purge hours have no limit of their own, so up to 99 pass. Day 366 passes in any year,
    // since the header carries none.
    return pm < 60 && h.day >= 1 && h.day <= 366 && h.hour < 24 && h.minute < 60;
}

}  // namespace

bool parse_same_header(std::string_view text, SameHeader& out) {
    // Filled locally, so a header refused halfway leaves the caller's `out` untouched.
    SameHeader h;
    size_t at = 0;
    std::string_view zczc, org, eee, purge, issue, sender;
    if (!field(text, at, 4, '-', zczc) || zczc != "ZCZC") return false;
    // An unknown originator's name is the empty string, whose first character is the terminating
    // zero and tests false.
    if (!field(text, at, 3, '-', org) || !same_originator_name(org)[0]) return false;
    if (!field(text, at, 3, '-', eee) || !upper(eee)) return false;
    if (!locations(text, at, h)) return false;
    if (!field(text, at, 4, '-', purge) || !field(text, at, 7, '-', issue)) return false;
    if (!field(text, at, 8, '-', sender)) return false;
    if (!std::all_of(sender.begin(), sender.end(), sender_char)) return false;
    if (!times(purge, issue, h)) return false;
    // `at` now stands just past the '-' after the sender, so the copy includes that dash and
    // nothing that follows.
    h.text = std::string(text.substr(0, at));
    h.originator = std::string(org);
    h.event = std::string(eee);
    h.sender = std::string(sender);
    out = std::move(h);
    return true;
}

std::string same_event_name(std::string_view code) {
    for (const Code& c : kEvents)
        if (code == c.code) return c.name;
    for (const Code& c : kMoreEvents)
        if (code == c.code) return c.name;
    // back() must not be called on an empty view; the blank stands in for it and falls through to
    // the default.
    switch (code.empty() ? ' ' : code.back()) {
        case 'W':
            return "Unknown Warning";
        case 'A':
            return "Unknown Watch";
        case 'E':
            return "Unknown Emergency";
        case 'S':
            return "Unknown Statement";
        default:
            return "Unknown Event";
    }
}

const char* same_originator_name(std::string_view code) {
    for (const Code& c : kOriginators)
        if (code == c.code) return c.name;
    // An empty string and not null, as parse_same_header() reads its first character unchecked.
    return "";
}

size_t same_event_count() {
    return kEvents.size() + kMoreEvents.size();
}

// `i` must be below same_event_count(). The second table follows the first: with 56 codes in
// kEvents, index 56 is kMoreEvents[0], "SQW".
std::string_view same_event_code(size_t i) {
    return i < kEvents.size() ? kEvents[i].code : kMoreEvents[i - kEvents.size()].code;
}

}  // namespace decode
