/*
 * Turns a driver file's text into a DriverConfig and compares a BLASTER text with the fields that
 * file asks for. parse_driver_file cuts the text into lines and split_words cuts those into words;
 * take_line then finds the first word in the kKeys table, and that row's reader checks the
 * arguments and returns a Setting, a closure that changes the config only once the line has passed
 * its checks. A Seen table carried from line to line catches repeated keys and, at the end,
 * missing ones. Both the blaster key and parse_blaster go through parse_fields, so the two sides
 * of a comparison follow one syntax.
 */
#include "platform/voice/voice_config.h"

#include <array>
#include <cctype>
#include <charconv>
#include <functional>
#include <limits>
#include <span>

namespace voice {
namespace {

// A newline is not a blank here. Driver file lines are already cut at it, and in a BLASTER text it
// stays inside a word, which parse_fields then refuses.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Splits one line into words; "..." keeps blanks inside a word and '#'
// outside quotes starts a comment. False on an unclosed quote.
bool split_words(std::string_view line, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (is_blank(c)) {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) return false;
            // The word may be empty (""), so readers cannot count on arguments having text. The
            // closing quote ends the word even with no blank after it: "a"b gives two words.
            words.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            // A bare word ends at a blank or '#', not at a quote: ab"c stays one word with the
            // quote in it, and hw#1 gives just hw.
            size_t start = i;
            while (i < line.size() && !is_blank(line[i]) && line[i] != '#') ++i;
            words.emplace_back(line.substr(start, i - start));
        }
    }
    return true;
}

// Accepts plain decimal digits only. A sign, a blank, trailing text, overflow or a value above max
// gives false and leaves out untouched.
bool to_uint(std::string_view s, unsigned max, unsigned& out) {
    if (s.empty()) return false;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v > max) return false;
    out = v;
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Compares without regard to case but otherwise as text: 33e equals 33E, while 220 and 0220
// differ.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Parses words as BLASTER fields.
bool parse_fields(std::span<const std::string> words, std::vector<BlasterField>& fields) {
    fields.clear();
    for (const std::string& w : words) {
        // The shortest field is a letter and one more character: A220 becomes {'A', "220"}, and a
        // lone A is refused.
        if (w.size() < 2 || !std::isalpha(static_cast<unsigned char>(w[0]))) return false;
        for (size_t k = 1; k < w.size(); ++k)
            if (!std::isalnum(static_cast<unsigned char>(w[k]))) return false;
        // The letter is put in upper case before the duplicate check, so "a220 A240" counts as the
        // same letter twice.
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        for (const auto& f : fields)
            if (f.first == letter) return false;
        fields.emplace_back(letter, w.substr(1));
    }
    return !fields.empty();
}

// One checked line of the driver file, ready to be applied.
using Setting = std::function<void(DriverConfig&)>;

// What a key's handler is given: the words after the key and, for a key that
// is given per recording source, that source's index (0 to 2).
struct Line {
    // A view of the current line's words, which are replaced at the next line. A Setting must
    // therefore copy what it needs instead of keeping this span.
    std::span<const std::string> args;
    int source;
    const std::string& base_dir;
};

// One row of the key table. take_line checks the argument count and the source number from it, so
// a reader has only the remaining arguments to check.
struct Key {
    std::string_view name;
    // Counted without the key but with the source number: "source 1 file a" has 3 arguments.
    size_t min_args, max_args;
    bool per_source;         // the first argument is a source 1, 2 or 3; once per source
    bool required;           // a file without this key is faulty
    std::string_view usage;  // the fault when the arguments do not fit
    // Checks the arguments; an empty Setting when they are faulty.
    Setting (*read)(const Line&);
};

Setting read_version(const Line& l) {
    std::string_view v = l.args[0];
    size_t dot = v.find('.');
    unsigned major = 0, minor = 0;
    if (dot == std::string_view::npos || !to_uint(v.substr(0, dot), 255, major) ||
        !to_uint(v.substr(dot + 1), 255, minor))
        return {};
    // For "2.1" this gives 2 * 256 + 1 = 513. A text such as "1.2.3" has already failed, because
    // "2.3" is not a number to to_uint.
    auto version = static_cast<uint16_t>(major << 8 | minor);
    return [version](DriverConfig& c) { c.version = version; };
}

Setting read_type(const Line& l) {
    unsigned t = 0;
    if (!to_uint(l.args[0], 65535, t)) return {};
    return [t](DriverConfig& c) { c.type = static_cast<uint16_t>(t); };
}

Setting read_blaster(const Line& l) {
    std::vector<BlasterField> fields;
    if (!parse_fields(l.args, fields)) return {};
    return [fields](DriverConfig& c) { c.blaster = fields; };
}

// args[0] is the source number, which take_line has already turned into l.source, so the reading
// starts at args[1].
Setting read_source(const Line& l) {
    std::string kind = lower(l.args[1]);
    if (kind != "alsa" && kind != "file") return {};
    const std::string& p = l.args[2];
    SourceDesc::Kind k = kind == "alsa" ? SourceDesc::kAlsa : SourceDesc::kFile;
    // PCM names and absolute paths stay as written. Other paths, an empty one included, are joined
    // to base_dir with no separator added: "/snd/" and "a.raw" give "/snd/a.raw".
    std::string name = (k == SourceDesc::kAlsa || (!p.empty() && p[0] == '/')) ? p : l.base_dir + p;
    return [k, name, i = l.source](DriverConfig& c) {
        c.sources[i].kind = k;
        c.sources[i].name = name;
    };
}

Setting read_mixer(const Line& l) {
    // Quoted words can be empty, and an empty control name would make has_mixer() report that
    // there is no mixer setting.
    for (const std::string& a : l.args.subspan(1))
        if (a.empty()) return {};
    return [dev = l.args[1], ctl = l.args[2], val = l.args[3], i = l.source](DriverConfig& c) {
        c.sources[i].mixer_device = dev;
        c.sources[i].mixer_control = ctl;
        c.sources[i].mixer_value = val;
    };
}

// The table allows one or two arguments; which count goes with which word is settled here, so
// "none x" and a lone "alsa" are both refused.
Setting read_output(const Line& l) {
    std::string kind = lower(l.args[0]);
    if (kind == "none" && l.args.size() == 1)
        return [](DriverConfig& c) { c.output.kind = SourceDesc::kNone; };
    if (kind == "alsa" && l.args.size() == 2)
        return [name = l.args[1]](DriverConfig& c) {
            c.output.kind = SourceDesc::kAlsa;
            c.output.name = name;
        };
    return {};
}

constexpr size_t kAny = std::numeric_limits<size_t>::max();

// The keys in the order their absence is reported.
constexpr Key kKeys[] = {
    {"version", 1, 1, false, true, "version wants MAJOR.MINOR, each 0 to 255", read_version},
    {"type", 1, 1, false, true, "type wants a number from 0 to 65535", read_type},
    {"blaster", 1, kAny, false, false, "blaster wants fields such as A220 I5 D1, each letter once",
     read_blaster},
    {"source", 3, 3, true, false, "source wants 1, 2 or 3, then alsa PCM-NAME or file PATH",
     read_source},
    {"mixer", 4, 4, true, false, "mixer wants 1, 2 or 3, then DEVICE \"CONTROL\" VALUE",
     read_mixer},
    {"output", 1, 2, false, false, "output wants alsa PCM-NAME or none", read_output},
};

// Which keys (and, per source, which sources) have been set.
using Seen = std::array<std::array<bool, 3>, std::size(kKeys)>;

// Takes one line's words (the key first) into cfg; returns the fault, or
// an empty text when the line was taken.
std::string take_line(const std::vector<std::string>& words, const std::string& base_dir,
                      Seen& seen, DriverConfig& cfg) {
    // Keys match in any case, while the fault text quotes the word as it was written.
    std::string name = lower(words[0]);
    const Key* key = nullptr;
    for (const Key& k : kKeys)
        if (k.name == name) key = &k;
    if (!key) return "unknown key \"" + words[0] + "\"";

    std::span<const std::string> args(words.begin() + 1, words.end());
    int source = 0;
    if (key->per_source && !args.empty()) {
        unsigned n = 0;
        // "2" becomes index 1. "0", "4" or "x" become -1, which fails the test below and so brings
        // up the key's usage text.
        source = (to_uint(args[0], 3, n) && n >= 1) ? static_cast<int>(n) - 1 : -1;
    }
    Setting set;
    // The count is tested before the reader is called, because readers index args without checking
    // its size.
    if (args.size() >= key->min_args && args.size() <= key->max_args && source >= 0)
        set = key->read(Line{args, source, base_dir});
    if (!set) return std::string(key->usage);

    // The row is the key's place in kKeys and the column the source index; keys that are not per
    // source use column 0. The index cannot be negative here, as set would be empty.
    bool& was_seen = seen[static_cast<size_t>(key - kKeys)][static_cast<size_t>(source)];
    if (was_seen)
        return std::string(key->name) + (key->per_source ? " " + args[0] : "") + " given twice";
    set(cfg);
    // Marked only after a line is accepted, so a faulty line does not block a correct one further
    // down, and a repeated key leaves the first accepted value in place.
    was_seen = true;
    return "";
}

// The fault of a file that lacks a required key; empty when none is missing.
std::string missing_key(const Seen& seen) {
    // Column 0 is enough, since the required keys in the table are not per source.
    for (size_t i = 0; i < std::size(kKeys); ++i)
        if (kKeys[i].required && !seen[i][0]) return "no " + std::string(kKeys[i].name) + " line";
    return "";
}

}  // namespace

// Splits at blanks only: quotes and '#' have no special meaning here and make parse_fields refuse
// the word.
bool parse_blaster(std::string_view text, std::vector<BlasterField>& fields) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        if (is_blank(text[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        words.emplace_back(text.substr(start, i - start));
    }
    return parse_fields(words, fields);
}

// Extra fields in the text are ignored, and with no wanted fields any well-formed text matches.
// For a wanted A220, "A220 I5" gives 0 and "I5" gives 2.
int match_blaster(std::string_view text, const std::vector<BlasterField>& wanted) {
    std::vector<BlasterField> given;
    if (!parse_blaster(text, given)) return 1;
    for (const auto& w : wanted) {
        bool found = false;
        for (const auto& g : given)
            if (g.first == w.first) found = same_text(g.second, w.second);
        if (!found) return 2;
    }
    return 0;
}

DriverConfig parse_driver_file(std::string_view text, const std::string& base_dir) {
    DriverConfig cfg;
    if (text.find('\0') != std::string_view::npos) {
        cfg.error = "line 1: binary data, not a text driver description";
        return cfg;
    }
    Seen seen{};
    std::vector<std::string> words;
    size_t line_no = 0, pos = 0;
    // pos may equal the size, so the text after the last newline is handled as a line even when
    // empty. The step to end + 1 then passes the size and ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        std::string why;
        if (!split_words(line, words))
            why = "unclosed quote";
        else if (!words.empty())
            why = take_line(words, base_dir, seen, cfg);
        // Faulty lines are skipped; the first fault is the one reported.
        if (!why.empty() && cfg.error.empty())
            cfg.error = "line " + std::to_string(line_no) + ": " + why;
    }
    // A missing key is reported only when no line was faulty, since a refused line may itself be
    // the missing one.
    if (cfg.error.empty()) cfg.error = missing_key(seen);
    return cfg;
}

}  // namespace voice
