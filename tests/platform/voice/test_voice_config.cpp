/*
 * Checks the two text readers behind the voice driver's setup: the parser that turns a driver file
 * into a DriverConfig, and the matcher that holds a BLASTER string against the fields of that
 * config. The parser reports trouble through the error text in its result, and the tests compare
 * that text exactly, so a change of wording there breaks them. The matcher answers with a code: 0
 * for agreement, 1 for empty or malformed text, 2 for well-formed text that disagrees.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/voice/voice_config.h"

using voice::DriverConfig;
using voice::match_blaster;
using voice::parse_driver_file;
using voice::SourceDesc;

namespace {

TEST(VoiceDriverFile, ReadsEveryKey) {
    // Mixes what a hand-edited file may hold: an upper-case key, indentation, a trailing comment,
    // a CR LF line end, a blank line and a last line without a newline.
    const char* text =
        "# the card\n"
        "  VERSION 3.2   # trailing comment\n"
        "type 6\r\n"
        "blaster a220 I5 D1 H5 T6\n"
        "\n"
        "source 1 alsa default\n"
        "source 2 file rec/mic.wav\n"
        "source 3 file /abs/line.flac\n"
        "mixer 3 hw:1 \"Capture Source\" Line\n"
        "output alsa \"plughw:0,0\"";
    DriverConfig c = parse_driver_file(text, "/snd/");
    EXPECT_EQ(c.error, "");
    // The major number sits in the high byte and the minor in the low one, so 3.2 gives 0x0302.
    EXPECT_EQ(c.version, 0x0302);
    EXPECT_EQ(c.type, 6);
    ASSERT_EQ(c.blaster.size(), 5u);
    // The letter is stored in upper case though the file says a220; the value stays text.
    EXPECT_EQ(c.blaster[0], (voice::BlasterField{'A', "220"}));
    EXPECT_EQ(c.blaster[4], (voice::BlasterField{'T', "6"}));
    EXPECT_EQ(c.sources[0].kind, SourceDesc::kAlsa);
    EXPECT_EQ(c.sources[0].name, "default");
    EXPECT_EQ(c.sources[1].kind, SourceDesc::kFile);
    // Source N is kept at index N - 1. A relative path gets the directory passed to the parser in
    // front, while the absolute path of source 3 stays as written.
    EXPECT_EQ(c.sources[1].name, "/snd/rec/mic.wav");
    EXPECT_EQ(c.sources[2].name, "/abs/line.flac");
    EXPECT_FALSE(c.sources[1].has_mixer());
    EXPECT_EQ(c.sources[2].mixer_device, "hw:1");
    EXPECT_EQ(c.sources[2].mixer_control, "Capture Source");
    EXPECT_EQ(c.sources[2].mixer_value, "Line");
    EXPECT_EQ(c.output.kind, SourceDesc::kAlsa);
    EXPECT_EQ(c.output.name, "plughw:0,0");
}

// The minor part is a whole number, not a decimal fraction: 2.10 has minor 10, hence 0x020A.
// 255.255 fills all 16 bits.
TEST(VoiceDriverFile, VersionTwoTenIsMinorTen) {
    EXPECT_EQ(parse_driver_file("version 2.10\ntype 1\n", "").version, 0x020A);
    EXPECT_EQ(parse_driver_file("version 255.255\ntype 1\n", "").version, 0xFFFF);
}

TEST(VoiceDriverFile, FaultsNameTheirLineAndSkipOnlyIt) {
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"colour red", "line 3: unknown key \"colour\""},
        {"version 2", "line 3: version wants MAJOR.MINOR, each 0 to 255"},
        {"version 2.256", "line 3: version wants MAJOR.MINOR, each 0 to 255"},
        {"version 1.0", "line 3: version given twice"},
        {"type 70000", "line 3: type wants a number from 0 to 65535"},
        {"blaster A220 A240", "line 3: blaster wants fields such as A220 I5 D1, each letter once"},
        {"blaster 220", "line 3: blaster wants fields such as A220 I5 D1, each letter once"},
        {"source 4 alsa default",
         "line 3: source wants 1, 2 or 3, then alsa PCM-NAME or file PATH"},
        {"source 1 jack x", "line 3: source wants 1, 2 or 3, then alsa PCM-NAME or file PATH"},
        {"source 1 file", "line 3: source wants 1, 2 or 3, then alsa PCM-NAME or file PATH"},
        {"mixer 1 hw:0 Capture", "line 3: mixer wants 1, 2 or 3, then DEVICE \"CONTROL\" VALUE"},
        {"output pulse x", "line 3: output wants alsa PCM-NAME or none"},
        {"source 2 file \"a b.wav", "line 3: unclosed quote"},
    };
    for (const Case& c : cases) {
        std::string text =
            std::string("version 2.10\ntype 6\n") + c.line + "\nsource 2 file ok.wav\nblaster T6\n";
        DriverConfig cfg = parse_driver_file(text, "");
        EXPECT_EQ(cfg.error, c.error) << c.line;
        EXPECT_EQ(cfg.sources[1].name, "ok.wav") << "later lines still count: " << c.line;
        // Holds for the repeated version line too: the first value, 2.10, stays and 1.0 is
        // dropped.
        EXPECT_EQ(cfg.version, 0x020A) << c.line;
    }
}

TEST(VoiceDriverFile, VersionAndTypeAreRequired) {
    EXPECT_EQ(parse_driver_file("type 6\n", "").error, "no version line");
    EXPECT_EQ(parse_driver_file("version 1.0\n", "").error, "no type line");
    EXPECT_EQ(parse_driver_file("", "").error, "no version line");
}

TEST(VoiceBlaster, MatchesOnlyWellFormedAgreeingText) {
    // Values must agree whole, so A2200 does not pass for A220. A field the config lacks, such as
    // P330, is ignored, but a missing one gives 2. A repeated letter gives 1 even though A240 also
    // disagrees.
    DriverConfig cfg = parse_driver_file("version 2.10\ntype 6\nblaster A220 I5 D1 H5 T6\n", "");
    struct Case {
        std::string text;
        int result;
    } cases[] = {
        {"A220 I5 D1 H5 T6", 0},
        {"  A220\tI5  D1 H5 T6  ", 0},
        {"T6 H5 D1 I5 A220", 0},
        {"a220 i5 d1 h5 t6", 0},
        {"A220 I5 D1 H5 P330 T6", 0},
        {"A220 I5 D1 H5 T6 " + std::string(100000, 'X'), 0},
        {"A240 I5 D1 H5 T6", 2},
        {"A220 I7 D1 H5 T6", 2},
        {"A220 I5 D1 H5", 2},
        {"A2200 I5 D1 H5 T6", 2},
        {"", 1},
        {"   ", 1},
        {"A220 I5 D1 H5 T6 A240", 1},
        {"A220 I5 D1 H5 T6 5", 1},
        {"A220 I D1 H5 T6", 1},
        {"A2,20 I5 D1 H5 T6", 1},
        {"A220,I5,D1,H5,T6", 1},
    };
    // The message is cut to 40 characters because one case is over 100000 long.
    for (const Case& c : cases)
        EXPECT_EQ(match_blaster(c.text, cfg.blaster), c.result) << c.text.substr(0, 40);
}

}  // namespace
