/*
 * Turns the text of a driver file into a DriverConfig, and compares a BLASTER string with the
 * fields that are wanted. parse_driver_file takes the text line by line: split_words cuts the
 * line, its first word picks the branch, and a valid line is stored once. Blaster fields from both
 * kinds of text go through parse_fields, so their letters are upper-case on both sides. Nothing is
 * thrown for bad text: the first message lands in cfg.error beside whatever was stored, so callers
 * must test error before using the rest.
 */
#include "platform/voice_config.h"

#include <cctype>
#include <charconv>

namespace voice {
namespace {

// '\r' counts as blank, so CRLF lines read like LF ones. '\n' does not: parse_driver_file has
// already cut the text there, and in parse_blaster it stays in a word, which parse_fields then
// refuses.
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
            // There is no escape: the next quote ends the word. "" gives an empty word, which the
            // mixer branch has to refuse itself.
            size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) return false;
            words.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            // Inside a bare word a quote is an ordinary character, but '#' ends the word even with
            // no blank before it.
            size_t start = i;
            while (i < line.size() && !is_blank(line[i]) && line[i] != '#') ++i;
            words.emplace_back(line.substr(start, i - start));
        }
    }
    return true;
}

// from_chars takes no sign or leading blank and reports overflow in ec; the test of p refuses a
// tail, as in "220x". On failure out keeps its old value.
bool to_uint(std::string_view s, unsigned max, unsigned& out) {
    if (s.empty()) return false;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v > max) return false;
    out = v;
    return true;
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Compares text, not numbers: "3f8" equals "3F8", but "0220" differs from "220".
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Parses the fields of words[first..] as BLASTER fields.
bool parse_fields(const std::vector<std::string>& words, size_t first,
                  std::vector<BlasterField>& fields) {
    // On failure this may still hold the fields before the bad one, so the result counts only when
    // true is returned.
    fields.clear();
    for (size_t i = first; i < words.size(); ++i) {
        const std::string& w = words[i];
        // "A220" becomes 'A' with "220"; a letter without a value is refused.
        if (w.size() < 2 || !std::isalpha(static_cast<unsigned char>(w[0]))) return false;
        for (size_t k = 1; k < w.size(); ++k)
            if (!std::isalnum(static_cast<unsigned char>(w[k]))) return false;
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        for (const auto& f : fields)
            if (f.first == letter) return false;
        fields.emplace_back(letter, w.substr(1));
    }
    // No field at all is a failure, so an empty string and a bare "blaster" line are both refused.
    return !fields.empty();
}

}  // namespace

// Splits at blanks alone. Quotes and '#' have no meaning here and make parse_fields fail.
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
    return parse_fields(words, 0, fields);
}

// Returns 0 on a match, 1 when the text does not parse, 2 when a wanted field is missing or
// differs. Extra fields are ignored: "A220 I5 D1" matches a wanted A220 I5.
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
    // Separate flags, because 0 is a valid type and 0.0 a valid version. They are set when a line
    // is stored, so a faulty line does not turn a later one into a duplicate.
    bool seen_version = false, seen_type = false, seen_blaster = false, seen_output = false;
    bool seen_source[3] = {false, false, false}, seen_mixer[3] = {false, false, false};
    std::vector<std::string> w;
    // Parsing goes on after a fault, but the first message is kept.
    auto fault = [&](size_t line_no, const std::string& why) {
        if (cfg.error.empty()) cfg.error = "line " + std::to_string(line_no) + ": " + why;
    };
    if (text.find('\0') != std::string_view::npos) {
        cfg.error = "line 1: binary data, not a text driver description";
        return cfg;
    }
    // The parts are joined as they are, so base_dir must end with its own '/'.
    auto resolve = [&](const std::string& p) {
        return (!p.empty() && p[0] == '/') ? p : base_dir + p;
    };
    // A source number word: 1, 2 or 3; returns its index or -1.
    auto source_index = [](const std::string& s) {
        unsigned n = 0;
        return (to_uint(s, 3, n) && n >= 1) ? static_cast<int>(n) - 1 : -1;
    };

    size_t line_no = 0, pos = 0;
    // With <=, empty text and the stretch after a last '\n' still count as one empty line; pos
    // then becomes size + 1 and ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (!split_words(line, w)) {
            fault(line_no, "unclosed quote");
            continue;
        }
        if (w.empty()) continue;
        std::string key = lower(w[0]);
        if (key == "version") {
            unsigned major = 0, minor = 0;
            // A wrong word count gives npos, and the || below then stops before w[1] is touched.
            // "1.2.3" fails because "2.3" is no number.
            size_t dot = w.size() == 2 ? w[1].find('.') : std::string::npos;
            if (dot == std::string::npos ||
                !to_uint(std::string_view(w[1]).substr(0, dot), 255, major) ||
                !to_uint(std::string_view(w[1]).substr(dot + 1), 255, minor)) {
                fault(line_no, "version wants MAJOR.MINOR, each 0 to 255");
            } else if (seen_version) {
                fault(line_no, "version given twice");
            } else {
                // Major goes in the high byte: 4.5 gives 4 * 256 + 5 = 1029.
                cfg.version = static_cast<uint16_t>(major << 8 | minor);
                seen_version = true;
            }
        } else if (key == "type") {
            unsigned t = 0;
            if (w.size() != 2 || !to_uint(w[1], 65535, t)) {
                fault(line_no, "type wants a number from 0 to 65535");
            } else if (seen_type) {
                fault(line_no, "type given twice");
            } else {
                cfg.type = static_cast<uint16_t>(t);
                seen_type = true;
            }
        } else if (key == "blaster") {
            std::vector<BlasterField> fields;
            if (!parse_fields(w, 1, fields)) {
                fault(line_no, "blaster wants fields such as A220 I5 D1, each letter once");
            } else if (seen_blaster) {
                fault(line_no, "blaster given twice");
            } else {
                cfg.blaster = std::move(fields);
                seen_blaster = true;
            }
        } else if (key == "source") {
            int idx = w.size() == 4 ? source_index(w[1]) : -1;
            std::string kind = w.size() == 4 ? lower(w[2]) : "";
            if (idx < 0 || (kind != "alsa" && kind != "file")) {
                fault(line_no, "source wants 1, 2 or 3, then alsa PCM-NAME or file PATH");
            } else if (seen_source[idx]) {
                fault(line_no, "source " + w[1] + " given twice");
            } else {
                SourceDesc& s = cfg.sources[idx];
                s.kind = kind == "alsa" ? SourceDesc::kAlsa : SourceDesc::kFile;
                // A PCM name is kept as written; a file path is taken relative to base_dir unless
                // it starts with '/'.
                s.name = kind == "alsa" ? w[3] : resolve(w[3]);
                seen_source[idx] = true;
            }
        } else if (key == "mixer") {
            int idx = w.size() == 5 ? source_index(w[1]) : -1;
            if (idx < 0 || w[2].empty() || w[3].empty() || w[4].empty()) {
                fault(line_no, "mixer wants 1, 2 or 3, then DEVICE \"CONTROL\" VALUE");
            } else if (seen_mixer[idx]) {
                fault(line_no, "mixer " + w[1] + " given twice");
            } else {
                // Shares its entry with the source line of the same number but writes other
                // members, so the two lines may come in either order.
                SourceDesc& s = cfg.sources[idx];
                s.mixer_device = w[2];
                s.mixer_control = w[3];
                s.mixer_value = w[4];
                seen_mixer[idx] = true;
            }
        } else if (key == "output") {
            std::string kind = w.size() >= 2 ? lower(w[1]) : "";
            if (!((kind == "alsa" && w.size() == 3) || (kind == "none" && w.size() == 2))) {
                fault(line_no, "output wants alsa PCM-NAME or none");
            } else if (seen_output) {
                fault(line_no, "output given twice");
            } else {
                cfg.output.kind = kind == "alsa" ? SourceDesc::kAlsa : SourceDesc::kNone;
                if (kind == "alsa") cfg.output.name = w[2];
                seen_output = true;
            }
        } else {
            fault(line_no, "unknown key \"" + w[0] + "\"");
        }
    }
    // Checked last and only without an earlier fault, so a malformed version line is not reported
    // as a missing one.
    if (cfg.error.empty()) {
        if (!seen_version)
            cfg.error = "no version line";
        else if (!seen_type)
            cfg.error = "no type line";
    }
    return cfg;
}

}  // namespace voice
