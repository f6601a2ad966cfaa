/*
 * Converts the text of single channel fields: a frequency to the scanner's units, a comment to a
 * name it accepts. Lost digits or characters are reported through a flag, not as a failure.
 */
#include "share/scanner/input_fields.h"

#include <cstdio>

namespace scanner {

bool mhz_to_units(const std::string& text, uint32_t* freq, bool* rounded) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string frac = point == std::string::npos ? "" : text.substr(point + 1);
    // "146." and ".5" pass; a lone point, empty text or a second point does not.
    if ((whole.empty() && frac.empty()) || frac.find('.') != std::string::npos) return false;
    auto digits = [](const std::string& s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(whole) || !digits(frac)) return false;
    // Leading zeros are not counted. Five digits at most keep the result within 999999999, which
    // fits 32 bits.
    const size_t lead = whole.find_first_not_of('0');
    if (lead != std::string::npos && whole.size() - lead > 5) return false;
    uint32_t f = 0;
    for (char ch : whole) f = f * 10 + uint32_t(ch - '0');
    for (size_t i = 0; i < 4; ++i) f = f * 10 + (i < frac.size() ? uint32_t(frac[i] - '0') : 0);
    *rounded = frac.size() > 4 && frac.find_first_not_of('0', 4) != std::string::npos;
    *freq = f;
    return true;
}

std::string name_from_comment(const std::string& comment, bool* cut) {
    std::string all = comment;
    while (!all.empty() && all.back() == ' ') all.pop_back();
    // Padding is already gone, so only real text counts as cut; the cut itself can leave new
    // trailing blanks, hence the second trim.
    std::string name = all.substr(0, kNameMax);
    *cut = name.size() < all.size();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& ch : name)
        if (ch < 0x20 || ch > 0x7E || ch == ',') ch = '?';
    return name;
}

std::string trim_blanks(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

}  // namespace scanner
