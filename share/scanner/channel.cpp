/*
 * Checks channels, writes the scanner's comma-separated commands and reads its answers back,
 * translating tone codes and mode words through constant tables. A channel to be sent should first
 * get an empty answer from why_unwritable, because set_command formats whatever it is given. In
 * the other direction parse_channel applies the same name, tone and delay rules to each field. The
 * functions keep no state between calls.
 */
#include "share/scanner/channel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

#include "base/printable.h"
#include "share/table/channel_details.h"

namespace scanner {

namespace {

// The tones' codes: the place in the standard lists, from these on.
constexpr int kCtcssFirst = 64;
constexpr int kDcsFirst = 128;
// A code is the first code plus the position in the list, so the order of these lists is part of
// the protocol: moving an entry changes the tone that is sent.
const auto& kCtcss = channel_details::CTCSS_TONES;
const auto& kDcs = channel_details::DCS_CODES;

// The bands the scanner receives, in units of 100 Hz, ends included.
struct Band {
    uint32_t low, high;
};
// The refusal text in why_unwritable spells out these limits in MHz (250000 is 25 MHz), so both
// must change together.
constexpr std::array<Band, 4> kBands = {
    {{250000, 540000}, {1080000, 1740000}, {2250000, 3800000}, {4000000, 5120000}}};

// In the order of enum Mode: mode_word and parse_mode_word convert by position.
constexpr std::array<std::string_view, 4> kModeWords = {"AUTO", "AM", "FM", "NFM"};

bool valid_tone(int tq) {
    return tq == kToneNone || tq == kToneSearch || tq == kNoTone || ctcss_tenths(tq) >= 0 ||
           dcs_number(tq) >= 0;
}

// A comma would split the name in two and shift every field after it.
bool name_char_ok(char ch) {
    return ch >= 0x20 && ch < 0x7F && ch != ',';
}

// Empty fields are kept, so "a,,b" gives three and "" gives one; parse_channel relies on that
// count. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t comma = s.find(',', start);
        // On the last field comma is npos; the count is then huge and substr stops at the end of
        // the text.
        out.push_back(s.substr(start, comma - start));
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

// A whole field as a decimal integer with an optional minus sign.
bool to_int(std::string_view s, int* v) {
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    // Text left over, as in "12x", or a number too large for int fails, but *v may already have
    // been written in the first case.
    auto [p, ec] = std::from_chars(s.data(), end, *v);
    return ec == std::errc() && p == end;
}

bool to_flag(std::string_view s, bool* v) {
    if (s != "0" && s != "1") return false;
    *v = s == "1";
    return true;
}

// Exactly eight digits, so the value cannot overflow 32 bits: "01465200" gives 1465200, which is
// 146.52 MHz.
bool to_freq(std::string_view s, uint32_t* freq) {
    if (s.size() != 8) return false;
    uint32_t f = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        f = f * 10 + uint32_t(ch - '0');
    }
    *freq = f;
    return true;
}

}  // namespace

// Two empty channels match even when their numbers or names differ; otherwise every field counts,
// the index included.
bool same_content(const Channel& a, const Channel& b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    return a == b;
}

bool in_band(uint32_t freq) {
    return std::ranges::any_of(kBands,
                               [freq](const Band& b) { return freq >= b.low && freq <= b.high; });
}

bool valid_delay(int seconds) {
    return seconds == -10 || seconds == -5 || (seconds >= 0 && seconds <= 5);
}

int ctcss_tenths(int tq) {
    const int i = tq - kCtcssFirst;
    return i >= 0 && i < int(kCtcss.size()) ? kCtcss[size_t(i)] : -1;
}

int ctcss_code(int tenths) {
    for (size_t i = 0; i < kCtcss.size(); ++i)
        if (kCtcss[i] == tenths) return kCtcssFirst + int(i);
    return -1;
}

int dcs_number(int tq) {
    const int i = tq - kDcsFirst;
    return i >= 0 && i < int(kDcs.size()) ? kDcs[size_t(i)] : -1;
}

// Expects the octal digits read as decimal, so DCS 023 is looked up as 23, not as 19.
int dcs_code(int number) {
    for (size_t i = 0; i < kDcs.size(); ++i)
        if (kDcs[i] == number) return kDcsFirst + int(i);
    return -1;
}

// There is no range check: m must be one of the four enumerators.
std::string_view mode_word(Mode m) {
    return kModeWords[size_t(m)];
}

bool parse_mode_word(std::string_view w, Mode* m) {
    for (size_t i = 0; i < kModeWords.size(); ++i)
        if (kModeWords[i] == w) {
            *m = Mode(i);
            return true;
        }
    return false;
}

std::string freq_mhz(uint32_t freq) {
    char buf[24];
    // The remainder is padded to four digits: 1550050 gives "155.0050", where a plain %u would
    // give "155.50".
    std::snprintf(buf, sizeof buf, "%u.%04u", unsigned(freq / 10000), unsigned(freq % 10000));
    return buf;
}

// Gives the first reason found. The index is checked even for an empty channel, since clearing
// needs a valid number too; its other fields do not matter.
std::string why_unwritable(const Channel& c) {
    if (c.index < 1 || c.index > kChannels) return "the scanner has channels 1 to 500 only";
    if (c.empty()) return "";
    if (!in_band(c.freq))
        return freq_mhz(c.freq) +
               " MHz is outside the scanner's bands (25-54, 108-174, 225-380, 400-512 MHz)";
    if (!valid_tone(c.tone)) return "tone code " + std::to_string(c.tone) + " is not in the tables";
    if (!valid_delay(c.delay))
        return "a delay of " + std::to_string(c.delay) + " s (the scanner has -10, -5, 0 to 5)";
    if (c.name.size() > kNameMax) return "the name is longer than 16 characters";
    for (char ch : c.name)
        if (!name_char_ok(ch)) return "the name holds a character the scanner lacks";
    return "";
}

std::string read_command(int index) {
    return "CIN," + std::to_string(index);
}

// Writes the nine fields in the order parse_channel reads them. Channel 7 named FIRE on 146.52 MHz
// FM, with the other fields at their defaults, gives "CIN,7,FIRE,01465200,FM,0,2,0,0".
std::string set_command(const Channel& c) {
    char freq[16];
    std::snprintf(freq, sizeof freq, "%08u", unsigned(c.freq));
    return "CIN," + std::to_string(c.index) + "," + c.name + "," + freq + "," +
           std::string(mode_word(c.mode)) + "," + std::to_string(c.tone) + "," +
           std::to_string(c.delay) + "," + (c.lockout ? "1" : "0") + "," + (c.priority ? "1" : "0");
}

std::string clear_command(int index) {
    return "DCH," + std::to_string(index);
}

bool parse_channel(std::string_view answer, int index, Channel* c) {
    const std::vector<std::string_view> f = split(answer);
    // Filled field by field and copied out only at the end, so *c is untouched when the answer is
    // refused.
    Channel r;
    // The count is tested first; it keeps every later index into f within bounds.
    if (f.size() != 9 || f[0] != "CIN" || !to_int(f[1], &r.index) || r.index != index) return false;
    if (f[2].size() > kNameMax) return false;
    for (char ch : f[2])
        if (!name_char_ok(ch)) return false;
    r.name = std::string(f[2]);
    // The band is not checked here. A frequency of 00000000 reads as an empty channel, but its
    // remaining fields must still be valid.
    if (!to_freq(f[3], &r.freq) || !parse_mode_word(f[4], &r.mode)) return false;
    if (!to_int(f[5], &r.tone) || !valid_tone(r.tone)) return false;
    if (!to_int(f[6], &r.delay) || !valid_delay(r.delay)) return false;
    if (!to_flag(f[7], &r.lockout) || !to_flag(f[8], &r.priority)) return false;
    *c = r;
    return true;
}

std::string tone_words(int tq) {
    if (const int t = ctcss_tenths(tq); t >= 0) {
        char buf[32];
        // Tenths are split without floating point: 1000 becomes "100.0".
        std::snprintf(buf, sizeof buf, "CTCSS %d.%d Hz", t / 10, t % 10);
        return buf;
    }
    if (const int d = dcs_number(tq); d >= 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "DCS %03d", d);
        return buf;
    }
    if (tq == kToneSearch) return "tone search";
    if (tq == kNoTone) return "no tone";
    return "";
}

std::string describe(const Channel& c) {
    if (c.empty()) return "empty";
    std::string out = freq_mhz(c.freq) + " MHz " + std::string(mode_word(c.mode));
    if (const std::string t = tone_words(c.tone); !t.empty()) out += " " + t;
    out += " delay " + std::to_string(c.delay) + " s";
    if (c.lockout) out += " locked out";
    if (c.priority) out += " priority";
    out += " \"" + printable(c.name) + "\"";
    return out;
}

}  // namespace scanner
