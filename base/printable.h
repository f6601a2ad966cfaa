// Outside text (a file name, a device, a page's name, a value from the
// environment) made safe to print on a terminal or in a line of output:
// ESC is written as \e, the other control bytes (0x00 to 0x1F, 0x7F), the
// C1 controls (U+0080 to U+009F) and bytes that are no valid UTF-8 as \xNN,
// so that a name holding an escape sequence cannot retitle, move or query
// the terminal. Printable text comes out byte for byte as it went in, a
// backslash too: the escapes are for the eye, and a name is never read back
// from a message.
#pragma once

#include <string>
#include <string_view>

namespace printable_detail {

inline void escape(std::string& out, unsigned char b) {
    static const char HEX[] = "0123456789abcdef";
    if (b == 0x1B) {
        out += "\\e";
        return;
    }
    out += "\\x";
    out += HEX[b >> 4];
    out += HEX[b & 15];
}

// The length of the valid, printable UTF-8 sequence led by a byte of 0x80
// or above at s[i]; 0 when there is none (the byte is then escaped and the
// ones after it are looked at afresh).
inline size_t sequence_length(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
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
    if (len == 0 || i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    const bool valid = cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) &&
                       !(cp >= 0x80 && cp <= 0x9F);
    return valid ? len : 0;
}

}  // namespace printable_detail

inline std::string printable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t len = b < 0x80 ? 1 : printable_detail::sequence_length(s, i);
        if (b < 0x20 || b == 0x7F || len == 0) {
            printable_detail::escape(out, b);
            ++i;
            continue;
        }
        out.append(s.substr(i, len));
        i += len;
    }
    return out;
}
