/*
 * Checks what parse_options makes of a command line, first inside the test process through
 * parse(), then by running the built program through run_program and comparing exit status,
 * standard output and standard error. Later tests read the manuals and the README from the source
 * directory and hold them against usage_text() and version_text(), so a change of option names or
 * version has to reach the documents too. The tests share no state: those that run the program
 * each make a TempDir of their own to run it in.
 */
#include "share/app/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

// The strings in args own the characters and argv only points at them, so args has to be complete
// before the first pointer is taken; a later insert could move the strings. The closing null
// pointer is there as in main's argv but is not counted: {"-x"} gives a count of 2 and three
// pointers.
Options parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tonegrid");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return parse_options(int(args.size()), argv.data());
}

// A name is taken as the scanner file only when it stands alone: with "a.scn" and "b.scn" the
// default stays, and that is no error. A refused option wins over a name given before it, as in
// "radio.scn --nope=1".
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
        {{"--mouse", "--sound", "radio.scn"}, "radio.scn", false, false, ""},
        {{"--no-mouse", "--mouse"},
         "default.scn",
         false,
         false,
         "options '--mouse' and '--no-mouse' exclude each other"},
        {{"--sound", "--no-sound"},
         "default.scn",
         false,
         false,
         "options '--sound' and '--no-sound' exclude each other"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Options o = parse(c.args);
        EXPECT_EQ(o.error, c.error);
        // A refused command line is checked for its message alone, so the file and flags in those
        // rows only fill the columns.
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
    // The whole vector is compared, so the directory has to be the only entry and the option
    // itself must not show up in files.
    EXPECT_EQ(o.files, std::vector<std::string>{"/tmp/snd"});
    // The directory is a separate argument. Joined with "=" it counts as a value of the switch and
    // is refused.
    EXPECT_EQ(parse({"--sound-setup=/tmp/snd"}).error, "option '--sound-setup' takes no value");
    EXPECT_FALSE(parse({"radio.scn"}).sound_setup);
}

TEST(Options, HelpVersionAndRefusalThroughTheProgram) {
    TempDir tmp{"tg_options"};
    RunResult help = run_program(tmp.path(), {TONEGRID_BIN, "--help"});
    EXPECT_EQ(help.status, 0);
    // The expected text comes from the usage_text() linked into this test, so the program and the
    // test have to be built from the same sources.
    EXPECT_EQ(help.out, usage_text());
    EXPECT_EQ(help.err, "");

    RunResult version = run_program(tmp.path(), {TONEGRID_BIN, "--version"});
    EXPECT_EQ(version.status, 0);
    // The program adds the line end here, while the usage text above is compared just as it is
    // returned.
    EXPECT_EQ(version.out, version_text() + "\n");
    // rfind with position 0 can match only at the very start, so this asks whether the output
    // begins with the name and a blank.
    EXPECT_EQ(version.out.rfind("tonegrid ", 0), 0u);

    // Refused before anything else: no scanner file is looked for.
    RunResult bad = run_program(tmp.path(), {TONEGRID_BIN, "--bogus"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "tonegrid: unknown option '--bogus'\n" + usage_line() +
                           "\nTry 'tonegrid --help' for more information.\n");

    // A file whose name starts with "--" is reached as ./--name.
    RunResult dashed = run_program(tmp.path(), {TONEGRID_BIN, "./--radio.scn"});
    EXPECT_EQ(dashed.status, 0);
    // Only the start of the output is fixed, and the status is 0 although the file could not be
    // opened. The name in the message shows that the argument was taken as a file and not as an
    // option.
    EXPECT_EQ(dashed.out.rfind("Error opening scanner file:./--radio.scn\n", 0), 0u) << dashed.out;
}

// Names from outside reach the terminal with their control bytes escaped:
// a file name holding an escape sequence cannot retitle or query it.
TEST(Options, OutsideTextInMessagesIsEscaped) {
    TempDir tmp{"tg_options"};
    // Well-formed text such as C3 A9 or E2 94 8C passes unchanged. The control character encoded
    // as C2 9B and the stray byte FF come out byte by byte as \xc2\x9b and \xff, and the escape
    // byte as \e. The literal is split before "6n" because a hex escape takes in every hex digit
    // that follows, so the 6 would become part of \x9B.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"\x1b]0;owned\x07.scn"}, 0, "Error opening scanner file:\\e]0;owned\\x07.scn\n", ""},
        {{"caf\xC3\xA9 \xE2\x94\x8C.scn"},
         0,
         "Error opening scanner file:caf\xC3\xA9 \xE2\x94\x8C.scn\n",
         ""},
        {{"bad\xC2\x9B"
          "6n\xFF.scn"},
         0,
         "Error opening scanner file:bad\\xc2\\x9b6n\\xff.scn\n",
         ""},
        {{"--bogus\x1b[6n"}, 2, "", "tonegrid: unknown option '--bogus\\e[6n'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out + c.err);
        std::vector<std::string> argv = {TONEGRID_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run_program(tmp.path(), argv);
        EXPECT_EQ(r.status, c.status);
        // Output is compared only as far as the expected text reaches, so an empty expectation
        // accepts whatever that stream holds.
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        // This search covers both streams to their end, including what the prefix comparisons
        // leave out.
        EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos);
    }
    // The other commands that name a file: the escaped name is in what they
    // say, the raw escape nowhere.
    const std::vector<std::vector<std::string>> named = {
        {"--convert", "in\x1b]0;owned\x07.csv", "out.scn"},
        {"--convert", "default.scn", "out\x1b[6n/x.csv"},
        {"--sound-setup", "snd\x1b[6n"},
    };
    // The table is a count line and 15 rows of fixed width, each ended by CR LF. The number is
    // padded to 5 columns, so 1 gets four blanks and 10 gets three; with 16 columns for the
    // frequency and flags and 47 for the comment, a row has 68 characters before its line end.
    std::string table = "15\r\n";
    for (int i = 1; i <= 15; ++i)
        table += std::to_string(i) + std::string(5 - std::to_string(i).size(), ' ') +
                 (i == 1 ? " 146.520    N N " : " 000.000    N N ") + std::string(47, ' ') + "\r\n";
    // The second command reads default.scn, so it needs a real table there for its message to be
    // about the output name.
    tmp.write("default.scn", table);
    for (const auto& args : named) {
        SCOPED_TRACE(args[1]);
        std::vector<std::string> argv = {TONEGRID_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult r = run_program(tmp.path(), argv);
        // The streams are joined because these commands need not agree on where they report, and
        // neither the stream nor the status is fixed here.
        EXPECT_NE((r.out + r.err).find("\\e"), std::string::npos) << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos);
    }
}

}  // namespace

namespace {

// The arguments of a manual's macro line, quoted ones whole.
std::vector<std::string> macro_arguments(const std::string& line) {
    // The first blank ends the macro name, so a line without one has no arguments. For .BR a "b c"
    // the scan starts at index 3, takes a from index 4, then finds the quotes at 6 and 10 and
    // takes the five characters "b c" with them.
    std::vector<std::string> args;
    size_t i = line.find(' ');
    while (i != std::string::npos && i < line.size()) {
        i = line.find_first_not_of(' ', i);
        if (i == std::string::npos) break;
        const bool quoted = line[i] == '"';
        const size_t end = quoted ? line.find('"', i + 1) : line.find(' ', i);
        // The quotes stay on the argument so that plain_word can tell a quoted word from a bare
        // one. An argument whose closing quote is missing runs to the end of the line and ends the
        // loop.
        args.push_back(line.substr(i, end == std::string::npos ? end : end - i + (quoted ? 1 : 0)));
        i = end == std::string::npos ? end : end + 1;
    }
    return args;
}

// Whether a macro argument is an unquoted plain word.
bool plain_word(const std::string& arg) {
    // The empty check is needed because all_of is true for an empty range. The cast is needed
    // because isalpha is undefined for negative values, which a byte above 127 can give where char
    // is signed.
    return !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0;
    });
}

// The manuals name the version --version prints, and no line of theirs that
// alternates between two fonts runs on into plain words: those would be set
// in the two fonts by turns, without the blanks between them.
TEST(Options, TheManualsReadAsWritten) {
    for (const char* name : {"tonegrid.1", "chanmake.1"}) {
        SCOPED_TRACE(name);
        const std::string manual = slurp(std::string(SOURCE_DIR) + "/doc/" + name);
        const size_t th = manual.find(".TH ");
        ASSERT_NE(th, std::string::npos);
        const std::string title = manual.substr(th, manual.find('\n', th) - th);
        // The version has to stand in the title line as one quoted argument, quotes included.
        EXPECT_NE(title.find('"' + version_text() + '"'), std::string::npos) << title;
        size_t at = 0;
        // The step to the next line sits in the loop header, so the continue below still moves on.
        // Text after the last line end is not looked at.
        for (size_t eol; (eol = manual.find('\n', at)) != std::string::npos; at = eol + 1) {
            const std::string line = manual.substr(at, eol - at);
            static const char* const alternating[] = {".BR ", ".RB ", ".BI ",
                                                      ".IB ", ".IR ", ".RI "};
            if (std::none_of(std::begin(alternating), std::end(alternating),
                             [&](const char* m) { return line.rfind(m, 0) == 0; }))
                continue;
            const std::vector<std::string> args = macro_arguments(line);
            // Two bare words side by side fail, as in .BR see also, while .BR tonegrid (1) passes
            // because "(1)" holds more than letters. Starting at 1 leaves lines with fewer than
            // two arguments alone.
            for (size_t i = 1; i < args.size(); ++i)
                EXPECT_FALSE(plain_word(args[i - 1]) && plain_word(args[i])) << line;
        }
    }
}

// --mouse and --sound are named where a user looks.
TEST(Options, TheOptionsThatTakeASettingBackAreDocumented) {
    const std::string readme = slurp(std::string(SOURCE_DIR) + "/README.md");
    const std::string manual = slurp(std::string(SOURCE_DIR) + "/doc/tonegrid.1");
    for (const char* k : {"--mouse", "--sound"}) {
        EXPECT_NE(usage_text().find(k), std::string::npos) << k;
        // The closing backquote is part of the search, so a mention of --sound-setup does not
        // count as one of --sound.
        EXPECT_NE(readme.find(std::string("`") + k + "`"), std::string::npos) << k;
        // The manual source writes each option dash as \-, so --mouse is searched for as
        // \-\-mouse.
        std::string roff;
        for (const char* c = k; *c; ++c)
            roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
        EXPECT_NE(manual.find(roff), std::string::npos) << roff;
    }
}

}  // namespace
