// The text of CSV fields: messages, quoting, the code page and UTF-8,
// frequencies, and a record's fields.
#include "share/table/chirp_csv_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cp437.h"
#include "base/printable.h"

namespace chirp_csv::detail {

namespace msg {

std::string shown(const std::string& text) {
    return printable(text);
}

// Only the file name goes through shown here. The reason goes in as it is, so a value taken from a
// file has to pass through quoted before it becomes part of one.
std::string at_line(const std::string& file, long line, const std::string& reason) {
    return shown(file) + ", line " + std::to_string(line) + ": " + reason;
}

std::string in_file(const std::string& file, const std::string& reason) {
    return shown(file) + ": " + reason;
}

std::string quoted(const std::string& value) {
    std::string q = "\"";
    q += shown(value);
    q += '"';
    return q;
}

std::string written(int count, const std::string& out, int names_cut) {
    std::string line = std::to_string(count) + (count == 1 ? " channel" : " channels") +
                       " written to " + shown(out);
    if (names_cut > 0)
        line += "; " + std::to_string(names_cut) + (names_cut == 1 ? " Name" : " Names") +
                " cut to the comment's 47 characters";
    return line;
}

}  // namespace msg

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::string csv_field(const std::string& value) {
    // Blanks alone do not bring quotes. A quote inside is doubled, so a"b becomes "a""b".
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Nothing is quoted here: the fields have to be in CSV form already, as a RawRow's are, which is
// why an unchanged row comes out with its own bytes.
std::string join(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        out += fields[i];
    }
    return out;
}

// ---------------------------------------------------------------------------
// Text between the code page and UTF-8.

std::string to_pc(const std::string& utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        size_t k = cp437::decode_utf8(utf8.data() + i, utf8.size() - i, &cp);
        if (k == 0) {  // cut off at the end
            // One '?' for each byte left, the count utf8_offset_of relies on.
            out.append(utf8.size() - i, '?');
            break;
        }
        i += k;
        if (cp == cp437::MALFORMED) {
            out.append(k, '?');
            continue;
        }
        int b = (cp < 0x20 || cp == 0x7F) ? -1 : cp437::from_unicode(cp);
        // Some code page glyphs have the byte values 10 and 13, so this test is needed even though
        // control characters were turned away above.
        if (b < 0 || b == '\n' || b == '\r') b = '?';
        out += char(b);
    }
    return out;
}

// Counts just as to_pc writes: one for a decoded character of any length, one for each byte that
// does not decode. A change to either has to be made in both, or a Name would be split in the
// wrong place. An index past the end gives utf8.size().
size_t utf8_offset_of(const std::string& utf8, size_t index) {
    size_t i = 0, n = 0;
    while (i < utf8.size() && n < index) {
        char32_t cp = 0;
        size_t k = cp437::decode_utf8(utf8.data() + i, utf8.size() - i, &cp);
        if (k == 0 || cp == cp437::MALFORMED) {
            // Each byte of it is a '?' of its own.
            size_t bytes = std::min(k == 0 ? utf8.size() - i : k, index - n);
            i += bytes;
            n += bytes;
            continue;
        }
        i += k;
        ++n;
    }
    return i;
}

std::string to_utf8(const char* pc, size_t n) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < n; ++i)
        out.append(buf, cp437::utf8_encode(cp437::to_unicode(uint8_t(pc[i])), buf));
    return out;
}

std::string field_text(const char* f, size_t width) {
    // The field may fill its whole width without a NUL, so the search for one stops at width.
    size_t n = strnlen(f, width);
    while (n > 0 && f[n - 1] == ' ') --n;
    return std::string(f, n);
}

std::string comment_utf8(const channel_struct& r) {
    std::string c = field_text(r.comment, kCommentLen);
    return to_utf8(c.data(), c.size());
}

// ---------------------------------------------------------------------------
// Frequencies.

bool is_decimal(const std::string& s) {
    // "5." and ".5" pass; "", "." and anything with a sign, blank or exponent do not.
    int points = 0, digits = 0;
    for (char c : s) {
        if (c == '.')
            ++points;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            return false;
    }
    return digits > 0 && points <= 1;
}

bool fit_frequency(std::string s, std::string* out) {
    // Without a point the zeros at the end are part of the value. With one, just enough go:
    // "146.52000000" becomes "146.520000". On failure *out is left alone.
    if (s.find('.') != std::string::npos)
        while (s.size() > size_t(kFreqLen) && s.back() == '0') s.pop_back();
    if (s.size() > size_t(kFreqLen)) return false;
    *out = s;
    return true;
}

// Works on digits, not floating point, so nothing is rounded: "146.52" gives 146 and "520000",
// hence 146520000. *hz is set only on success; not_kept relies on that and starts from 0.
bool mhz_to_hz(const std::string& s, int64_t* hz) {
    if (!is_decimal(s)) return false;
    size_t point = s.find('.');
    std::string whole = s.substr(0, point);
    std::string frac = point == std::string::npos ? "" : s.substr(point + 1);
    while (frac.size() > 6 && frac.back() == '0') frac.pop_back();
    if (frac.size() > 6) return false;
    frac.resize(6, '0');
    // Zeros in front do not count towards the nine-digit limit, which keeps the product within
    // int64_t. An empty whole part, as in ".5", becomes "0".
    size_t lead = whole.find_first_not_of('0');
    whole = lead == std::string::npos ? "0" : whole.substr(lead);
    if (whole.size() > 9) return false;
    *hz = std::strtoll(whole.c_str(), nullptr, 10) * 1000000 +
          std::strtoll(frac.c_str(), nullptr, 10);
    return true;
}

std::string hz_to_mhz(int64_t hz) {
    char buf[32];
    // The remainder needs its leading zeros: 5000 Hz is "0.005000". Expects hz not to be negative.
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%06" PRId64, hz / 1000000, hz % 1000000);
    return buf;
}

void set_text(char* field, size_t size, size_t width, const std::string& text) {
    // The bytes from width up to size stay NUL, which ends the text when size is larger than
    // width. Longer text is cut at width bytes.
    std::memset(field, 0, size);
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), std::min(text.size(), width));
}

void set_number(channel_struct* r, long number) {
    const std::string digits = std::to_string(number);
    std::memset(r->number, 0, sizeof r->number);
    // Four digits are enough for kMaxChannels; a longer number would keep just its first four.
    std::memcpy(r->number, digits.data(), std::min(digits.size(), size_t(kNumberLen)));
}

}  // namespace chirp_csv::detail
