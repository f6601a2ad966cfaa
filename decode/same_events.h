// The words of a weather alert header (SAME, as 47 CFR 11.31 lays it out):
// ZCZC-ORG-EEE-PSSCCC-PSSCCC+TTTT-JJJHHMM-LLLLLLLL- with the names of the
// originators and of the event codes, the FCC's table and the National
// Weather Service's additions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace decode {

struct SameHeader {
    std::string text;                    // as received, "ZCZC-" to the last '-'
    std::string originator;              // "WXR"
    std::string event;                   // "TOR"
    std::vector<std::string> locations;  // "048113": part of county, state, county
    int purge_minutes = 0;               // +TTTT: how long the alert holds
    int day = 0, hour = 0, minute = 0;   // JJJHHMM: the issue time, UTC
    std::string sender;                  // "KDFW/NWS"
};

// The most locations one header carries.
constexpr size_t kSameMaxLocations = 31;
// The longest header: ZCZC-ORG-EEE- with 31 locations, +TTTT-JJJHHMM-LLLLLLLL-.
constexpr size_t kSameMaxHeader = 13 + 7 * kSameMaxLocations + 23;

// Reads a header from the start of `text`; what follows its last '-' is
// ignored. False when the start is no header: a field of the wrong form, an
// unknown originator, a time out of range.
bool parse_same_header(std::string_view text, SameHeader& out);

// "Tornado Warning". A code the tables do not hold is named by its last
// letter as receivers are told to treat it ("Unknown Warning"; W warning,
// A watch, E emergency, S statement), else "Unknown Event".
std::string same_event_name(std::string_view code);
// "National Weather Service", or empty for a code the table does not hold.
const char* same_originator_name(std::string_view code);

// The number of event codes the table holds, and the i-th (for tests).
size_t same_event_count();
std::string_view same_event_code(size_t i);

}  // namespace decode
