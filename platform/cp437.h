// Code page 437, the PC's character set, and Unicode: every one of the 256
// bytes has a glyph (the control codes included), so that any byte of a
// screen cell can be shown and none reaches the terminal as a control code.
#pragma once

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

}  // namespace cp437
