// Outside text escaped for the terminal.
#include "base/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// ESC becomes \e, and other escaped bytes become \x with two lower-case hex digits. A backslash
// already in the text is kept as it is, so the output cannot be turned back into the input with
// certainty.
TEST(Printable, ControlBytesAndBrokenUtf8AreEscapedTheRestKept) {
    // The length 18 keeps the NUL inside its string (4 + 4 + 3 + 3 + 4 bytes); the bare literal
    // would end at it.
    const struct {
        std::string in, out;
    } cases[] = {
        {"default.scn", "default.scn"},
        {"my radio (2) ~ back\\slash.scn", "my radio (2) ~ back\\slash.scn"},
        {"caf\xC3\xA9 \xE2\x94\x8C\xE2\x95\x9B \xF0\x9F\x93\xBB",
         "caf\xC3\xA9 \xE2\x94\x8C\xE2\x95\x9B \xF0\x9F\x93\xBB"},
        {"\x1b]0;title\x07", "\\e]0;title\\x07"},
        {"a\x1b[6nb", "a\\e[6nb"},
        {"x\x1b]0;PWNED\a", "x\\e]0;PWNED\\x07"},
        {std::string("nul\0tab\tnl\ncr\rdel\x7F", 18), "nul\\x00tab\\x09nl\\x0acr\\x0ddel\\x7f"},
        // C1 controls as UTF-8 (CSI is U+009B) and as raw bytes.
        {"\xC2\x9B"
         "6n",
         "\\xc2\\x9b6n"},
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\\xc2\\x80\\xc2\\x9f\xC2\xA0"},
        {"\x9B"
         "6n\x90",
         "\\x9b6n\\x90"},
        // Malformed: overlong, surrogate, past U+10FFFF, cut off, stray.
        {"\xC0\xAF", "\\xc0\\xaf"},
        {"\xE0\x80\xAF", "\\xe0\\x80\\xaf"},
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"end\xE2\x94", "end\\xe2\\x94"},
        {"\xE2(x", "\\xe2(x"},
        {"\xFF\xFE", "\\xff\\xfe"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Traces the expected text because the input may hold raw control bytes.
        SCOPED_TRACE(c.out);
        EXPECT_EQ(printable(c.in), c.out);
    }
}

}  // namespace
