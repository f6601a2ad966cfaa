/*
 * Checks option parsing at two levels. parse() hands argument lists straight to parse_options, and
 * the tests compare the Options it returns; the last test starts the real binary in a scratch
 * directory and compares exit status, standard output and standard error. Help, version and usage
 * wording is taken from usage_text, version_text and usage_line, so it can change without touching
 * the tests, while the refusal messages are spelled out here.
 */
#include "share/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace {

// The program name is inserted before the pointers are taken, because the insert may move the
// strings and leave earlier pointers dangling. The closing nullptr mirrors argv[argc] and is not
// counted: {"a.scn"} gives argc 2 and three pointers.
Options parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tonegrid");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return parse_options(int(args.size()), argv.data());
}

TEST(Options, CommandLines) {
    struct {
        std::vector<std::string> args;
        std::string file;
        bool help, version;
        std::string error;
    } cases[] = {
        {{}, "default.scn", false, false, ""},
        {{"radio.scn"}, "radio.scn", false, false, ""},
        {{"a.scn", "b.scn"}, "default.scn", false, false, ""},
        // Single dashes and a lone "--" are file names, as they always were.
        {{"-x"}, "-x", false, false, ""},
        {{"--"}, "--", false, false, ""},
        {{"./--name"}, "./--name", false, false, ""},
        {{"--help"}, "default.scn", true, false, ""},
        {{"--version", "radio.scn"}, "radio.scn", false, true, ""},
        {{"--bogus"}, "default.scn", false, false, "unknown option '--bogus'"},
        {{"--help=yes"}, "default.scn", false, false, "option '--help' takes no value"},
        {{"radio.scn", "--nope=1"}, "default.scn", false, false, "unknown option '--nope'"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Options o = parse(c.args);
        EXPECT_EQ(o.error, c.error);
        // In rows that expect an error the file, help and version columns are fillers; they are
        // not compared.
        if (!c.error.empty()) continue;
        EXPECT_EQ(o.scanner_file, c.file);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.version, c.version);
    }
}

// --sound-setup takes its directory as the one argument, if any; the
// scanner file is then not looked at.
TEST(Options, SoundSetupAndItsDirectory) {
    Options o = parse({"--sound-setup"});
    EXPECT_EQ(o.error, "");
    EXPECT_TRUE(o.sound_setup);
    EXPECT_TRUE(o.files.empty());
    o = parse({"--sound-setup", "/tmp/snd"});
    EXPECT_TRUE(o.sound_setup);
    EXPECT_EQ(o.files, std::vector<std::string>{"/tmp/snd"});
    EXPECT_EQ(parse({"--sound-setup=/tmp/snd"}).error, "option '--sound-setup' takes no value");
    EXPECT_FALSE(parse({"radio.scn"}).sound_setup);
}

TEST(Options, HelpVersionAndRefusalThroughTheProgram) {
    TempDir tmp{"tg_options"};
    RunResult help = run_program(tmp.path(), {TONEGRID_BIN, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage_text());
    EXPECT_EQ(help.err, "");

    RunResult version = run_program(tmp.path(), {TONEGRID_BIN, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, version_text() + "\n");
    // rfind with position 0 can match nowhere but at the start, so this is a prefix test.
    EXPECT_EQ(version.out.rfind("tonegrid ", 0), 0u);

    // Refused before anything else: no scanner file is looked for.
    RunResult bad = run_program(tmp.path(), {TONEGRID_BIN, "--bogus"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "tonegrid: unknown option '--bogus'\n" + usage_line() +
                           "\nTry 'tonegrid --help' for more information.\n");
}

}  // namespace
