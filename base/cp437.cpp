#include "base/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace cp437 {

namespace {

// Glyphs of 0x00-0x1F and 0x7F-0xFF; 0x20-0x7E are ASCII.
constexpr char32_t LOW[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};

constexpr char32_t HIGH[129] = {
    0x2302,                                                          // 7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Code points that look like a glyph of the code page and are typed for it.
constexpr std::pair<char32_t, uint8_t> ALIASES[] = {
    {0x03B2, 0xE1},  // Greek beta for sharp s
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // ohm sign for omega
    {0x2208, 0xEE},  // element of for epsilon
    {0x2211, 0xE4},  // n-ary sum for sigma
};

struct Reverse {
    std::array<std::pair<char32_t, uint8_t>, 256 + std::size(ALIASES)> entries{};
    Reverse() {
        size_t n = 0;
        for (int b = 1; b < 256; ++b)
            entries[n++] = {to_unicode(static_cast<uint8_t>(b)), static_cast<uint8_t>(b)};
        // 0x00 shows as a blank but a typed blank is 0x20.
        entries[n++] = {0x20, 0x20};
        for (const auto& a : ALIASES) entries[n++] = a;
        std::sort(entries.begin(), entries.end());
    }
};

}  // namespace

char32_t to_unicode(uint8_t byte) {
    if (byte < 0x20) return LOW[byte];
    if (byte < 0x7F) return byte;
    return HIGH[byte - 0x7F];
}

int from_unicode(char32_t cp) {
    static const Reverse reverse;
    auto it = std::lower_bound(reverse.entries.begin(), reverse.entries.end(),
                               std::pair<char32_t, uint8_t>{cp, 0});
    if (it == reverse.entries.end() || it->first != cp) return -1;
    return it->second;
}

size_t utf8_encode(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

size_t decode_utf8(const char* s, size_t n, char32_t* cp) {
    *cp = MALFORMED;
    if (n == 0) return 0;
    auto lead = static_cast<unsigned char>(s[0]);
    size_t len;
    char32_t value;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        value = lead & 0x07;
    } else {
        return 1;  // a continuation byte, or a lead that only overlong or too large forms have
    }
    for (size_t i = 1; i < len; ++i) {
        if (i >= n) return 0;
        auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) return i;
        value = (value << 6) | (c & 0x3F);
    }
    static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (value >= min_for_len[len] && !surrogate && value <= 0x10FFFF) *cp = value;
    return len;
}

std::string from_utf8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        size_t len = decode_utf8(text.data() + i, text.size() - i, &cp);
        if (len == 0 || cp == MALFORMED) {
            // Its first byte only: the bytes after it are read again.
            out += '?';
            ++i;
            continue;
        }
        int byte = cp >= 0x20 && cp != 0x7F ? from_unicode(cp) : -1;
        out += byte >= 0x20 ? static_cast<char>(byte) : '?';
        i += len;
    }
    return out;
}

}  // namespace cp437

namespace cp437 {

namespace {

// The VT100 alternate-set character that draws a byte of 0xB0-0xDF, and the
// ASCII stand-in where the set has none. Double and mixed lines become
// single ones: the set has no others.
struct Drawn {
    char acs, ascii;
};
constexpr Drawn BOX[48] = {
    {'a', '#'}, {'a', '#'},
    {'a', '#'}, {'x', '|'},  // B0 shades, B3 vertical
    {'u', '+'}, {'u', '+'},
    {'u', '+'}, {'k', '+'},  // B4
    {'k', '+'}, {'u', '+'},
    {'x', '|'}, {'k', '+'},  // B8
    {'j', '+'}, {'j', '+'},
    {'j', '+'}, {'k', '+'},  // BC
    {'m', '+'}, {'v', '+'},
    {'w', '+'}, {'t', '+'},  // C0
    {'q', '-'}, {'n', '+'},
    {'t', '+'}, {'t', '+'},  // C4
    {'m', '+'}, {'l', '+'},
    {'v', '+'}, {'w', '+'},  // C8
    {'t', '+'}, {'q', '-'},
    {'n', '+'}, {'v', '+'},  // CC
    {'v', '+'}, {'w', '+'},
    {'w', '+'}, {'m', '+'},  // D0
    {'m', '+'}, {'l', '+'},
    {'l', '+'}, {'n', '+'},  // D4
    {'n', '+'}, {'j', '+'},
    {'l', '+'}, {'0', '#'},  // D8, DB full block
    {'s', '_'}, {'0', '#'},
    {'0', '#'}, {'o', '"'},  // DC lower half (scan line 9), DD, DE, DF upper half
};

// Other glyphs drawn from the alternate set where it has them.
constexpr std::pair<uint8_t, char> OTHER_ACS[] = {
    {0x04, '`'}, {0x07, '~'}, {0x10, '+'}, {0x11, ','}, {0x18, '-'}, {0x19, '.'}, {0x1A, '+'},
    {0x1B, ','}, {0x1E, '-'}, {0x1F, '.'}, {0x9C, '}'}, {0xE3, '{'}, {0xF1, 'g'}, {0xF2, 'z'},
    {0xF3, 'y'}, {0xF8, 'f'}, {0xF9, '~'}, {0xFA, '~'}, {0xFE, '`'},
};

// ASCII stand-ins of the glyphs of 0x00-0x1F and of 0x7F-0xFF outside the
// box range: letters without their accents, arrows as the nearest sign.
constexpr char LOW_ASCII[] = " ??????*ooo????*><|!PS_|^v><L-^v";
static_assert(sizeof LOW_ASCII == 33);
constexpr char HIGH_ASCII[] =
    "?"                                 // 7F
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"  // 80-9F
    "aiounNao?--?"
    "?!<>"                               // A0-AF
    "aBGpSsmtFTOd8oen=+><()/~o..Vn2# ";  // E0-FF
static_assert(sizeof HIGH_ASCII == 1 + 32 + 16 + 32 + 1);

}  // namespace

TerminalAbilities narrow_abilities(const std::string& acsc, bool have_shift) {
    TerminalAbilities a;
    a.utf8 = false;
    if (!have_shift) return a;
    for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
        const auto vt = static_cast<unsigned char>(acsc[i]);
        const auto mine = static_cast<unsigned char>(acsc[i + 1]);
        // Only printable ASCII goes out, in the set or not.
        if (vt < 0x80 && mine > 0x20 && mine < 0x7F) a.acs[vt] = static_cast<char>(mine);
    }
    return a;
}

TerminalGlyph terminal_glyph(uint8_t byte, const TerminalAbilities& abilities) {
    TerminalGlyph g{};
    if (abilities.utf8) {
        g.len = static_cast<uint8_t>(utf8_encode(to_unicode(byte), g.bytes));
        return g;
    }
    g.len = 1;
    if (byte >= 0x20 && byte < 0x7F) {
        g.bytes[0] = static_cast<char>(byte);
        return g;
    }
    char vt = 0, ascii = '?';
    if (byte >= 0xB0 && byte <= 0xDF) {
        vt = BOX[byte - 0xB0].acs;
        ascii = BOX[byte - 0xB0].ascii;
        if (byte == 0xDB && abilities.acs['0'] == 0) vt = 'a';  // no solid block: the stipple
    } else {
        for (const auto& [b, c] : OTHER_ACS)
            if (b == byte) vt = c;
        if (byte < 0x20)
            ascii = LOW_ASCII[byte];
        else if (byte < 0xE0)
            ascii = HIGH_ASCII[byte - 0x7F];
        else
            ascii = HIGH_ASCII[byte - 0x7F - 0x30];
    }
    if (vt != 0 && abilities.acs[static_cast<unsigned char>(vt)] != 0) {
        g.bytes[0] = abilities.acs[static_cast<unsigned char>(vt)];
        g.acs = true;
    } else {
        g.bytes[0] = ascii;
    }
    return g;
}

}  // namespace cp437
