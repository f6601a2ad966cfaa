// The tone decoding options on the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "share/app/options.h"

namespace {

// All strings are in place before their addresses go into argv, since inserting the program name
// afterwards could move them. The null pointer at the end is left out of the count.
Options parse_args(std::vector<std::string> args) {
    args.insert(args.begin(), "tonegrid");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return parse_options(int(args.size()), argv.data());
}

// The rows give values both ways, as the next argument and joined with "=". With --decode-file the
// scanner file keeps its default, although naming one is refused. An option that only goes with
// another, such as --log or --pages, is refused when its partner is missing.
TEST(OptionsDecode, CommandLines) {
    struct {
        std::vector<std::string> args;
        bool decode;
        std::string file, pages, log, scanner, error;
    } cases[] = {
        {{"--decode"}, true, "", "", "", "default.scn", ""},
        {{"--decode", "radio.scn"}, true, "", "", "", "radio.scn", ""},
        {{"radio.scn", "--decode", "--pages", "p.txt", "--log=t.csv"},
         true,
         "",
         "p.txt",
         "t.csv",
         "radio.scn",
         ""},
        {{"--decode-file", "rec.wav"}, false, "rec.wav", "", "", "default.scn", ""},
        {{"--decode-file=rec.wav", "--pages=p.txt"},
         false,
         "rec.wav",
         "p.txt",
         "",
         "default.scn",
         ""},
        {{"--decode-file"}, false, "", "", "", "", "option '--decode-file' needs a value"},
        {{"--decode=1"}, false, "", "", "", "", "option '--decode' takes no value"},
        {{"--decode-file", "rec.wav", "radio.scn"},
         false,
         "",
         "",
         "",
         "",
         "option '--decode-file' takes no scanner file"},
        {{"--decode", "--decode-file", "rec.wav"},
         false,
         "",
         "",
         "",
         "",
         "options '--decode' and '--decode-file' exclude each other"},
        {{"--decode-file", "rec.wav", "--convert", "a.csv", "b.scn"},
         false,
         "",
         "",
         "",
         "",
         "options '--convert', '--sound-setup' and '--decode-file' exclude each other"},
        {{"--sound-setup", "--decode-file", "rec.wav"},
         false,
         "",
         "",
         "",
         "",
         "options '--convert', '--sound-setup' and '--decode-file' exclude each other"},
        {{"--log", "t.csv"}, false, "", "", "", "", "option '--log' needs '--decode'"},
        {{"--decode-file", "rec.wav", "--log", "t.csv"},
         false,
         "",
         "",
         "",
         "",
         "option '--log' needs '--decode'"},
        {{"--pages", "p.txt", "radio.scn"},
         false,
         "",
         "",
         "",
         "",
         "option '--pages' needs '--decode' or '--decode-file'"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Options o = parse_args(c.args);
        EXPECT_EQ(o.error, c.error);
        // The rows with an error leave the other columns empty, and those are not compared: what
        // the fields hold after a refusal is left open.
        if (!c.error.empty()) continue;
        EXPECT_EQ(o.decode, c.decode);
        // The column called file is the recording to decode; the scanner file has its own column.
        EXPECT_EQ(o.decode_file, c.file);
        EXPECT_EQ(o.pages, c.pages);
        EXPECT_EQ(o.log, c.log);
        EXPECT_EQ(o.scanner_file, c.scanner);
    }
}

// --times goes with --decode alone. --decode-file does not stand in for it, unlike with --pages,
// which accepts either.
TEST(OptionsDecode, TimesGoWithDecode) {
    EXPECT_TRUE(parse_args({"--decode", "--times"}).decode_times);
    EXPECT_EQ(parse_args({"--decode", "--times"}).error, "");
    EXPECT_FALSE(parse_args({"--decode"}).decode_times);
    EXPECT_EQ(parse_args({"--times"}).error, "option '--times' needs '--decode'");
    EXPECT_EQ(parse_args({"--decode-file", "rec.wav", "--times"}).error,
              "option '--times' needs '--decode'");
    // The blank after the name makes sure the option is listed as a whole word.
    EXPECT_NE(usage_text().find("--times "), std::string::npos);
}

TEST(OptionsDecode, HelpNamesThem) {
    const std::string help = usage_text();
    // The blank after --decode matters: without it the entry for --decode-file would satisfy the
    // search. The words in capitals are part of the help text, so renaming one there has to be
    // matched here.
    for (const char* name : {"--decode ", "--decode-file AUDIO", "--pages FILE", "--log FILE"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

}  // namespace
