// Outside text (a file name, a value from the environment) made safe to
// print on a terminal: control bytes (0x00 to 0x1F, 0x7F), the C1 controls
// (U+0080 to U+009F) and bytes that are no valid UTF-8 are written as \xNN,
// so that a name holding an escape sequence cannot retitle, move or query
// the terminal. Printable text comes out byte for byte as it went in.
#pragma once

#include <string>
#include <string_view>

inline std::string printable(std::string_view s) {
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    auto escape = [&out](unsigned char b) {
        out += "\\x";
        out += HEX[b >> 4];
        out += HEX[b & 15];
    };
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) {
            escape(b);
            ++i;
            continue;
        }
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // The length and the smallest code point of a sequence led by b.
        size_t len = 0;
        char32_t cp = 0, min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            min = 0x10000;
        }
        bool valid = len > 0 && i + len <= s.size();
        for (size_t k = 1; valid && k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                valid = false;
            else
                cp = cp << 6 | (c & 0x3F);
        }
        valid = valid && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) &&
                !(cp >= 0x80 && cp <= 0x9F);
        if (!valid) {
            // This byte escaped; the ones after it are looked at afresh.
            escape(b);
            ++i;
            continue;
        }
        out.append(s.substr(i, len));
        i += len;
    }
    return out;
}
