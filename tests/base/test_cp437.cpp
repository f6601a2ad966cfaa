// Code page 437: its glyphs, UTF-8 both ways, and what a terminal that is
// not UTF-8 is sent for each byte.
#include <gtest/gtest.h>

#include <string>

#include "base/cp437.h"
#include "platform/terminal/terminfo.h"

namespace {

// Four bytes hold the longest UTF-8 form. The encoding call is an argument of the constructor, so
// buf is filled before the string copies from it, and the call's result is the length; no
// terminator is needed.
std::string utf8(char32_t cp) {
    char buf[4];
    return std::string(buf, cp437::utf8_encode(cp, buf));
}

// ---- Code page 437 -------------------------------------------------------

TEST(Cp437, KnownGlyphs) {
    const struct {
        uint8_t byte;
        char32_t cp;
    } known[] = {
        {0x00, 0x0020}, {0x01, 0x263A}, {0x07, 0x2022}, {0x0A, 0x25D9}, {0x0D, 0x266A},
        {0x1B, 0x2190}, {0x1E, 0x25B2}, {0x1F, 0x25BC}, {0x41, 'A'},    {0x7F, 0x2302},
        {0x81, 0x00FC}, {0x82, 0x00E9}, {0x9C, 0x00A3}, {0xB1, 0x2592}, {0xB3, 0x2502},
        {0xB4, 0x2524}, {0xBF, 0x2510}, {0xC0, 0x2514}, {0xC1, 0x2534}, {0xC2, 0x252C},
        {0xC3, 0x251C}, {0xC4, 0x2500}, {0xD9, 0x2518}, {0xDA, 0x250C}, {0xDB, 0x2588},
        {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
    };
    for (const auto& k : known) {
        EXPECT_EQ(cp437::to_unicode(k.byte), k.cp) << "byte " << int(k.byte);
        // Byte 0 shows as a space and so shares U+0020 with byte 0x20. The way back can give only
        // one of them, so byte 0 is checked in one direction.
        if (k.byte != 0) {
            EXPECT_EQ(cp437::from_unicode(k.cp), k.byte) << "byte " << int(k.byte);
        }
    }
}

TEST(Cp437, EveryByteHasAPrintableGlyphAndRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        char32_t cp = cp437::to_unicode(static_cast<uint8_t>(b));
        EXPECT_GE(cp, 0x20u) << b;
        // Leaves out DEL and the C1 controls, U+007F to U+009F. Byte 0xFF maps to U+00A0, the
        // first code point past that range, and passes.
        EXPECT_FALSE(cp >= 0x7F && cp < 0xA0) << "control code point for byte " << b;
        if (b != 0) {
            EXPECT_EQ(cp437::from_unicode(cp), b) << b;
        }
    }
    // Settles which of the two bytes shown as a space wins: 0x20, not 0.
    EXPECT_EQ(cp437::from_unicode(' '), 0x20);
    // The result for a character outside the page is -1, which no byte value can equal, so the
    // return type has to be wider than a byte.
    EXPECT_EQ(cp437::from_unicode(0x20AC), -1);  // euro sign
    EXPECT_EQ(cp437::from_unicode(0x65E5), -1);
    EXPECT_EQ(cp437::from_unicode(0x03B2), 0xE1);  // beta typed for sharp s
}

TEST(Cp437, DecodeUtf8) {
    const char32_t BAD = cp437::MALFORMED;
    // used is the number of bytes the decoder consumes, and 0 asks for more input. "\xC3" and "A"
    // are separate literals because a hex escape would take the A in as another hex digit. A bad
    // sequence is not always consumed whole: C3 before an A costs one byte, so the A is decoded
    // next, while E0 80 80 goes as three.
    const struct {
        std::string in;
        size_t used;
        char32_t cp;
    } cases[] = {
        {"A", 1, U'A'},
        {"\xC3\xA9x", 2, 0xE9},
        {"\xE2\x86\x90", 3, 0x2190},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xC3", 0, 0},  // cut off: wait for the rest
        {"\xE2\x86", 0, 0},
        {"\x80", 1, BAD},  // a continuation byte cannot start
        {"\xFF", 1, BAD},
        {"\xC3"
         "A",
         1, BAD},                      // broken after the lead byte
        {"\xC1\x81", 1, BAD},          // C1 only ever leads an overlong form
        {"\xE0\x80\x80", 3, BAD},      // overlong NUL
        {"\xED\xA0\x80", 3, BAD},      // a surrogate
        {"\xF4\x90\x80\x80", 4, BAD},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        char32_t cp = 0;
        EXPECT_EQ(cp437::decode_utf8(c.in.data(), c.in.size(), &cp), c.used) << c.in;
        // With nothing consumed there is no character yet, so cp is not looked at.
        if (c.used > 0) {
            EXPECT_EQ(cp, c.cp) << c.in;
        }
    }
    // C1 is consumed alone as malformed and the 81 left behind is a stray continuation byte,
    // malformed again, hence two question marks. Decoding the pair by its bits would give 0x41,
    // the 'A' named here.
    EXPECT_EQ(cp437::from_utf8("\xC1\x81"), "??");  // an overlong form is no 'A'
}

TEST(Cp437, FromUtf8) {
    // The expected strings hold code page bytes, not UTF-8: é becomes the single byte 0x82. Unlike
    // the decoder, which waits on a cut-off sequence, this conversion has the whole text, so a
    // lone C3 at the end becomes a question mark.
    const struct {
        std::string in, out;
    } cases[] = {
        {"default.scn", "default.scn"},
        {"caf\xC3\xA9", "caf\x82"},  // é
        {"\xC2\xA3"
         "5",
         "\x9C"
         "5"},                  // £
        {"\xE2\x82\xAC", "?"},  // euro: not in the code page
        {"a\x1b"
         "b\n",
         "a?b?"},         // control characters
        {"\xC3", "?"},    // cut-off sequence
        {"\xFFx", "?x"},  // not UTF-8 at all
    };
    for (const auto& c : cases) EXPECT_EQ(cp437::from_utf8(c.in), c.out) << c.in;
}

// One code point for each encoded length from one to four bytes. For 0xE9 the top bits give 3 and
// the low six bits 0x29, so the bytes are 0xC0 + 3 = C3 and 0x80 + 0x29 = A9.
TEST(Cp437, Utf8Encoding) {
    EXPECT_EQ(utf8('A'), "A");
    EXPECT_EQ(utf8(0x00E9), "\xC3\xA9");
    EXPECT_EQ(utf8(0x2190), "\xE2\x86\x90");
    EXPECT_EQ(utf8(0x1F600), "\xF0\x9F\x98\x80");
}

// ---- A terminal that is not UTF-8 ---------------------------------------------

cp437::TerminalAbilities abilities_of(const char* term_name) {
    terminfo::Description d;
    // The tests need the terminfo entries of the terminals they name on the machine that runs
    // them. A missing entry is recorded as a failure, but the function still returns a value.
    EXPECT_TRUE(d.open(term_name)) << term_name;
    // smacs is the string that switches a terminal to its alternate character set. If it is empty
    // the set cannot be reached, so the flag passed is false.
    return cp437::narrow_abilities(d.str("acsc"), !d.str("smacs").empty());
}

TEST(NarrowGlyphs, LinesBlocksAndShadesFromTheAlternateSetTheRestAscii) {
    const cp437::TerminalAbilities xterm = abilities_of("xterm-256color");
    const cp437::TerminalAbilities linux_console = abilities_of("linux");
    const cp437::TerminalAbilities none = cp437::narrow_abilities("", false);
    // With acs true, out is a position in the alternate set and not a letter to show: 'q' there
    // draws a horizontal line. With acs false, out is sent as plain ASCII, so 0xC4 is 'q' on xterm
    // but '-' where there is no such set.
    const struct {
        uint8_t byte;
        const cp437::TerminalAbilities& a;
        char out;
        bool acs;
    } cases[] = {
        {'A', xterm, 'A', false},         {' ', xterm, ' ', false},
        {0xC4, xterm, 'q', true},         {0xB3, xterm, 'x', true},
        {0xDA, xterm, 'l', true},         {0xD9, xterm, 'j', true},
        {0xC3, xterm, 't', true},         {0xC1, xterm, 'v', true},
        {0xBE, xterm, 'j', true},  // double lines as single ones: the set has no others
        {0xCD, xterm, 'q', true},         {0xB1, xterm, 'a', true},
        {0xDB, xterm, 'a', true},  // xterm has no solid block: the stipple
        {0xDB, linux_console, '0', true}, {0xDC, xterm, 's', true},
        {0x1E, xterm, '^', false},  // xterm's set has no arrows
        {0x1E, linux_console, '-', true}, {0xFE, xterm, '`', true},
        {0xF8, xterm, 'f', true},         {0xC4, none, '-', false},
        {0xB3, none, '|', false},         {0xDA, none, '+', false},
        {0xDB, none, '#', false},         {0x82, xterm, 'e', false},
        {0x9A, xterm, 'U', false},        {0x00, xterm, ' ', false},
        {0x1B, none, '<', false},         {0x07, none, '*', false},
        {0x7F, xterm, '?', false},        {0xFF, xterm, ' ', false},
    };
    for (const auto& c : cases) {
        // The cast makes the trace show a number; a uint8_t would print as a character.
        SCOPED_TRACE(static_cast<int>(c.byte));
        const cp437::TerminalGlyph g = cp437::terminal_glyph(c.byte, c.a);
        // Stops the test here, because comparing bytes[0] means something only when exactly one
        // byte is sent.
        ASSERT_EQ(g.len, 1);
        EXPECT_EQ(g.bytes[0], c.out);
        EXPECT_EQ(g.acs, c.acs);
    }
    // The table samples some bytes; this sweep holds all 256 to the same bounds on each of the
    // three terminals, including bytes meant for the alternate set.
    for (const auto* a : {&xterm, &linux_console, &none}) {
        for (int b = 0; b < 256; ++b) {
            const cp437::TerminalGlyph g = cp437::terminal_glyph(static_cast<uint8_t>(b), *a);
            ASSERT_EQ(g.len, 1) << b;
            const auto out = static_cast<unsigned char>(g.bytes[0]);
            EXPECT_TRUE(out >= 0x20 && out < 0x7F) << b << ": printable ASCII only";
        }
    }
    // UTF-8: every glyph as itself, as always.
    const cp437::TerminalGlyph box = cp437::terminal_glyph(0xBE, cp437::TerminalAbilities{});
    // Default abilities stand for a UTF-8 terminal. Byte 0xBE is U+255B, three bytes long, where
    // xterm's narrow form above is a single 'j'. The length is passed on, so bytes needs no
    // terminator.
    EXPECT_EQ(std::string(box.bytes, box.len), "\xE2\x95\x9B");
    EXPECT_FALSE(box.acs);
}

}  // namespace
