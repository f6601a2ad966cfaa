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

// Converts UTF-8 text (a file name, say) to code page 437 bytes; a character
// the code page lacks, a control character, or a malformed sequence becomes '?'.
std::string from_utf8(const std::string& text);

}  // namespace cp437
