// The details' tone tables and their text.
#include "share/table/channel_details.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace channel_details {

// Tones in tenths of a hertz, 670 being 67.0. The position is what tone_index stores and what the
// scanner code is built from, so reordering or inserting entries changes the meaning of stored
// details.
const std::array<uint16_t, 50> CTCSS_TONES = {
    670,  693,  719,  744,  770,  797,  825,  854,  885,  915,  948,  974,  1000,
    1035, 1072, 1109, 1148, 1188, 1230, 1273, 1318, 1365, 1413, 1462, 1514, 1567,
    1598, 1622, 1655, 1679, 1713, 1738, 1773, 1799, 1835, 1862, 1899, 1928, 1966,
    1995, 2035, 2065, 2107, 2181, 2257, 2291, 2336, 2418, 2503, 2541,
};

// The digits of each code read as a decimal number, so 23 is code 023. Positions matter here as in
// CTCSS_TONES.
const std::array<uint16_t, 104> DCS_CODES = {
    23,  25,  26,  31,  32,  36,  43,  47,  51,  53,  54,  65,  71,  72,  73,  74,  114, 115,
    116, 122, 125, 131, 132, 134, 143, 145, 152, 155, 156, 162, 165, 172, 174, 205, 212, 223,
    225, 226, 243, 244, 245, 246, 251, 252, 255, 261, 263, 265, 266, 271, 274, 306, 311, 315,
    325, 331, 332, 343, 346, 351, 356, 364, 365, 371, 411, 412, 413, 423, 431, 432, 445, 446,
    452, 454, 455, 462, 464, 465, 466, 503, 506, 516, 523, 526, 532, 546, 565, 606, 612, 624,
    627, 631, 632, 654, 662, 664, 703, 712, 723, 731, 732, 734, 743, 754,
};

// In units of 10 Hz: 625 is 6.25 kHz. Ascending, so that Right steps up.
const std::array<uint32_t, 11> TUNING_STEPS = {250,  500,  625,  1000, 1250, 1500,
                                               2000, 2500, 3000, 5000, 10000};

// Only the values that Left and Right step through; parse_delay also takes others, such as 10.
const std::array<int8_t, 8> DELAY_TIMES = {-10, -5, 0, 1, 2, 3, 4, 5};

namespace {

// A table position is added to its base: 114.8 at position 16 gives 80, and code 023 at position 0
// gives 128. The ranges are 64 to 113 and 128 to 231, clear of 127 and 240; a longer table could
// run into those.
constexpr int CTCSS_CODE_BASE = 64, DCS_CODE_BASE = 128;
constexpr int TONE_SEARCH_CODE = 127, NO_TONE_CODE = 240;
constexpr int CHANNELS_PER_BANK = 50;

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A decimal number with at most `decimals` places, in units of
// 10^-decimals; false for anything else.
bool parse_fixed(const std::string& text, int decimals, int64_t* value) {
    // "12.5" with two decimals collects whole 12 and frac 5 at one place, pads frac to 50 and
    // gives 12 * 100 + 50 = 1250. Signs and a second point fail the digit test.
    const std::string s = trim(text);
    int64_t whole = 0, frac = 0;
    int places = 0, digits = 0;
    bool point = false;
    for (char c : s) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        ++digits;
        if (!point) {
            if (whole > 1000000000000) return false;  // no overflow with six decimals
            whole = whole * 10 + (c - '0');
        } else if (places < decimals) {
            frac = frac * 10 + (c - '0');
            ++places;
        } else if (c != '0') {
            // A digit beyond the last place is refused, not rounded; zeros there pass, so with one
            // decimal 114.80 is taken and 114.85 is not.
            return false;
        }
    }
    // Catches empty text and a lone point, which would otherwise count as 0.
    if (digits == 0) return false;
    for (; places < decimals; ++places) frac *= 10;
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    *value = whole * scale + frac;
    return true;
}

int ctcss_place(int64_t tenths) {
    for (size_t i = 0; i < CTCSS_TONES.size(); ++i)
        if (CTCSS_TONES[i] == tenths) return int(i);
    return -1;
}

int dcs_place(long code) {
    for (size_t i = 0; i < DCS_CODES.size(); ++i)
        if (DCS_CODES[i] == code) return int(i);
    return -1;
}

}  // namespace

int scanner_tone_code(const Details& d) {
    switch (d.tone) {
        case ToneKind::ctcss:
            return CTCSS_CODE_BASE + d.tone_index;
        case ToneKind::dcs:
            return DCS_CODE_BASE + d.tone_index;
        case ToneKind::search:
            return TONE_SEARCH_CODE;
        case ToneKind::no_tone:
            return NO_TONE_CODE;
        case ToneKind::other:
            return -1;
        case ToneKind::none:
        case ToneKind::transmit:
            // A tone that is only transmitted shares code 0 with none, so reading the code back
            // gives none.
            break;
    }
    return 0;
}

// Fills a copy and assigns it at the end, so an unknown code such as 114 or 232 leaves *d
// untouched.
bool from_scanner_tone_code(int code, Details* d) {
    Details t = *d;
    t.tone_index = 0;
    if (code == 0) {
        t.tone = ToneKind::none;
    } else if (code == TONE_SEARCH_CODE) {
        t.tone = ToneKind::search;
    } else if (code == NO_TONE_CODE) {
        t.tone = ToneKind::no_tone;
    } else if (code >= CTCSS_CODE_BASE && code < CTCSS_CODE_BASE + int(CTCSS_TONES.size())) {
        t.tone = ToneKind::ctcss;
        t.tone_index = uint8_t(code - CTCSS_CODE_BASE);
    } else if (code >= DCS_CODE_BASE && code < DCS_CODE_BASE + int(DCS_CODES.size())) {
        t.tone = ToneKind::dcs;
        t.tone_index = uint8_t(code - DCS_CODE_BASE);
    } else {
        return false;
    }
    t.tone_known = true;
    *d = t;
    return true;
}

void set_priority(Details* d, bool on) {
    d->priority = on;
    d->priority_known = true;
}

int bank_of(long number) {
    // Subtracting 1 first puts channel 50 in bank 1 and 51 in bank 2; numbers below 1 have no bank
    // and give 0.
    return number < 1 ? 0 : int((number - 1) / CHANNELS_PER_BANK + 1);
}

std::string mode_text(Mode m) {
    switch (m) {
        case Mode::fm:
            return "FM";
        case Mode::nfm:
            return "NFM";
        case Mode::am:
            return "AM";
        case Mode::automatic:
            return "Auto";
        case Mode::other:
            return "other";
        case Mode::none:
            break;
    }
    return "";
}

bool parse_mode(const std::string& text, Mode* m) {
    const std::string s = lower(trim(text));
    static constexpr std::array<Mode, 4> MODES = {Mode::fm, Mode::nfm, Mode::am, Mode::automatic};
    // Matching against mode_text keeps one spelling for both directions, whatever the case;
    // Mode::other is not among the candidates, so "other" is refused.
    const auto* it = std::ranges::find_if(
        MODES, [&](Mode candidate) { return s == lower(mode_text(candidate)); });
    if (it == MODES.end()) return false;
    *m = *it;
    return true;
}

std::string ctcss_text(int index) {
    // The remainder keeps an index beyond the table from reading past its end: 50 gives the text
    // of entry 0.
    const unsigned t = CTCSS_TONES[size_t(index) % CTCSS_TONES.size()];
    return std::to_string(t / 10) + "." + std::to_string(t % 10);
}

std::string dcs_text(int index) {
    char buf[8];
    // %03u restores the leading zero that the table drops: 23 becomes 023.
    std::snprintf(buf, sizeof buf, "%03u", unsigned(DCS_CODES[size_t(index) % DCS_CODES.size()]));
    return buf;
}

std::string tone_text(const Details& d) {
    switch (d.tone) {
        case ToneKind::ctcss:
            return "TSQL " + ctcss_text(d.tone_index);
        case ToneKind::dcs:
            return "DTCS " + dcs_text(d.tone_index);
        case ToneKind::transmit:
            return "Tone " + ctcss_text(d.tone_index);
        case ToneKind::search:
            return "Search";
        case ToneKind::no_tone:
            return "No tone";
        case ToneKind::other:
            return "other";
        case ToneKind::none:
            break;
    }
    return "";
}

namespace {

// A typed tone other than a CTCSS tone: none, the scanner's own, or a DCS
// code; false when it is none of them.
bool parse_named_tone(const std::string& s, Details* t) {
    t->tone_index = 0;
    if (s.empty() || s == "none") {
        t->tone = ToneKind::none;
        return true;
    }
    if (s == "search") {
        t->tone = ToneKind::search;
        return true;
    }
    if (s == "no tone") {
        t->tone = ToneKind::no_tone;
        return true;
    }
    if (s[0] != 'd') return false;
    const std::string digits = trim(s.substr(1));
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Base 10 matches how the table stores its codes: D23, D023 and "D 023" all give 23, at place
    // 0.
    const int place = dcs_place(std::strtol(digits.c_str(), nullptr, 10));
    if (place < 0) return false;
    t->tone = ToneKind::dcs;
    t->tone_index = uint8_t(place);
    return true;
}

}  // namespace

bool parse_tone(const std::string& text, Details* d) {
    const std::string s = lower(trim(text));
    Details t = *d;
    // Named tones and DCS codes go first. Anything else must be a tone in the table: 114.8 becomes
    // 1148 at place 16, while 114.9 parses but has no place and is refused.
    if (!parse_named_tone(s, &t)) {
        int64_t tenths = 0;
        const int place = parse_fixed(s, 1, &tenths) ? ctcss_place(tenths) : -1;
        if (place < 0) return false;
        t.tone = ToneKind::ctcss;
        t.tone_index = uint8_t(place);
    }
    t.tone_known = true;
    *d = t;
    return true;
}

void step_tone(Details* d, int by) {
    // Places in the one list: 0 none, then the CTCSS tones, then the DCS codes.
    const int ctcss = int(CTCSS_TONES.size()), total = 1 + ctcss + int(DCS_CODES.size());
    // Search, no tone, transmit and other have no place of their own, so they step as if from
    // none.
    int place = 0;
    if (d->tone == ToneKind::ctcss) place = 1 + d->tone_index;
    if (d->tone == ToneKind::dcs) place = 1 + ctcss + d->tone_index;
    // With 155 places, Left from 0 gives -1 % 155 = -1, and adding 155 gives 154, DCS code 754.
    // The second remainder brings sums of 155 and more back into range.
    place = ((place + by) % total + total) % total;
    d->tone_known = true;
    if (place == 0) {
        d->tone = ToneKind::none;
        d->tone_index = 0;
    } else if (place <= ctcss) {
        d->tone = ToneKind::ctcss;
        d->tone_index = uint8_t(place - 1);
    } else {
        d->tone = ToneKind::dcs;
        d->tone_index = uint8_t(place - 1 - ctcss);
    }
}

std::string duplex_text(Duplex x) {
    switch (x) {
        case Duplex::plus:
            return "+";
        case Duplex::minus:
            return "-";
        case Duplex::split:
            return "split";
        case Duplex::off:
            return "off";
        case Duplex::none:
            break;
    }
    return "";
}

bool parse_duplex(const std::string& text, Duplex* x) {
    const std::string s = lower(trim(text));
    static constexpr std::array<Duplex, 5> ALL = {Duplex::none, Duplex::plus, Duplex::minus,
                                                  Duplex::split, Duplex::off};
    const auto* it =
        std::ranges::find_if(ALL, [&](Duplex candidate) { return s == duplex_text(candidate); });
    if (it == ALL.end()) return false;
    *x = *it;
    return true;
}

std::string offset_text(int64_t hz) {
    char buf[32];
    // Expects 0 or more, since a negative remainder would bring its own sign; 600000 Hz gives
    // 0.600000.
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%06" PRId64, hz / 1000000, hz % 1000000);
    return buf;
}

bool parse_offset(const std::string& text, int64_t* hz) {
    int64_t v = 0;
    if (!parse_fixed(text, 6, &v) || v > int64_t(100000) * 1000000) return false;
    *hz = v;
    return true;
}

std::string step_text(uint32_t step_10hz) {
    if (step_10hz == 0) return "";
    char buf[24];
    // In 10 Hz units the remainder by 100 is the two decimals in kHz: 1250 gives 12.50.
    std::snprintf(buf, sizeof buf, "%u.%02u", step_10hz / 100, step_10hz % 100);
    return buf;
}

bool parse_step(const std::string& text, uint32_t* step_10hz) {
    int64_t v = 0;
    // 0 is refused because it stands for a step that was not given; the limit of 100000 is 1000
    // kHz.
    if (!parse_fixed(text, 2, &v) || v <= 0 || v > 100000) return false;
    *step_10hz = uint32_t(v);
    return true;
}

std::string delay_text(const Details& d) {
    return d.delay_known ? std::to_string(d.delay_seconds) + " s" : "";
}

bool parse_delay(const std::string& text, Details* d) {
    std::string s = trim(text);
    // One trailing s is dropped, so "2 s", as delay_text writes it, reads back as 2. A lone s is
    // kept and then fails as a number.
    if (s.size() > 1 && (s.back() == 's' || s.back() == 'S')) s = trim(s.substr(0, s.size() - 1));
    // Blank text is a valid answer here: it marks the delay as not given.
    if (s.empty()) {
        d->delay_known = false;
        d->delay_seconds = 0;
        return true;
    }
    const bool negative = s[0] == '-';
    int64_t v = 0;
    if (!parse_fixed(negative ? s.substr(1) : s, 0, &v) || v > 30) return false;
    d->delay_known = true;
    d->delay_seconds = int8_t(negative ? -v : v);
    return true;
}

std::string summary(const std::string& number, const Details& d) {
    std::string parts;
    auto add = [&](const std::string& s) {
        if (!s.empty()) parts += "  " + s;
    };
    add(mode_text(d.mode));
    add(tone_text(d));
    if (d.priority) add("Pri");
    // With FM, 114.8 and priority, channel 7 gives "Ch 7  FM  TSQL 114.8  Pri"; with no parts even
    // the number is left out.
    return parts.empty() ? "" : "Ch " + number + parts;
}

}  // namespace channel_details
