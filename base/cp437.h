// Code page 437, the PC's character set, and Unicode: every one of the 256
// bytes has a glyph (the control codes included), so that any byte of a
// screen cell can be shown and none reaches the terminal as a control code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace cp437 {

// The Unicode glyph of a byte. 0x00 shows as a blank.
char32_t to_unicode(uint8_t byte);

// The byte whose glyph is `cp` (a few look-alike code points are accepted
// too, e.g. Greek beta for 0xE1), or -1 when code page 437 has no such glyph.
int from_unicode(char32_t cp);

// Encodes `cp` as UTF-8 into `out` (room for 4 bytes); returns the length.
size_t utf8_encode(char32_t cp, char* out);

// What decode_utf8 gives as the code point of bytes that are no character.
constexpr char32_t MALFORMED = 0xFFFFFFFF;

// Decodes the UTF-8 sequence at the start of s[0, n) into `*cp` and returns
// the bytes it took. Only the shortest form of a code point up to U+10FFFF
// that is no surrogate is a character; anything else sets `*cp` to MALFORMED
// and takes: a byte that cannot begin a sequence, alone; a lead byte with
// the continuation bytes that followed it up to the first byte that does not
// continue it; or a whole sequence that encodes no character. Returns 0 when
// the n bytes end inside a sequence (or n is 0): the rest may come later.
size_t decode_utf8(const char* s, size_t n, char32_t* cp);

// Converts UTF-8 text (a file name, say) to code page 437 bytes; a character
// the code page lacks or a control character becomes '?', and so does every
// byte of a malformed or cut-off sequence.
std::string from_utf8(const std::string& text);

// What a terminal can show of the code page. A UTF-8 terminal shows every
// glyph as itself. Any other is sent no byte >= 0x80 (on an 8-bit terminal
// one such byte can be a C1 control that moves the cursor or queries the
// terminal): line, block and shade characters come from its alternate
// character set where it has them, everything else is an ASCII stand-in.
struct TerminalAbilities {
    bool utf8 = true;
    // The terminal's byte for each VT100 alternate-set character (acsc), 0
    // where it has none; all 0 without an alternate set.
    std::array<char, 128> acs{};
};

// From the description's acsc string; without smacs there is no way into
// the set, and `have_shift` is false.
TerminalAbilities narrow_abilities(const std::string& acsc, bool have_shift);

// The bytes that show one screen byte, and whether they are to be sent in
// the alternate character set.
struct TerminalGlyph {
    char bytes[4];
    uint8_t len;
    bool acs;
};
TerminalGlyph terminal_glyph(uint8_t byte, const TerminalAbilities& abilities);

}  // namespace cp437
