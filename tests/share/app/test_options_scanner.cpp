// The scanner's options: their values and what they go with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "share/app/options.h"

namespace {

// The program name goes in first, because inserting it after the pointers were taken could move
// the strings they point at.
Options parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tonegrid");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return parse_options(int(argv.size()), argv.data());
}

// Both options take exactly two values, so in "--scanner-read a b x.scn" the first two words
// belong to the option and only the third counts as a scanner file. The timeout is refused with
// the same message for a number below the range, 9, and for a number with text after it, 1s.
TEST(OptionsScanner, ValuesAndCombinations) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // "" when accepted
    } cases[] = {
        {{"--scanner-read", "auto", "radio.csv"}, ""},
        {{"--scanner-read=/dev/ttyACM0", "radio.scn"}, ""},
        {{"--scanner-write", "radio.csv", "auto", "--dry-run", "--scanner-timeout", "50"}, ""},
        {{"--scanner-read", "auto"}, "option '--scanner-read' needs 2 values"},
        {{"--scanner-read"}, "option '--scanner-read' needs 2 values"},
        {{"--scanner-write"}, "option '--scanner-write' needs 2 values"},
        {{"--scanner-read", "a", "b", "--scanner-read", "c", "d"},
         "option '--scanner-read' given twice"},
        {{"--scanner-read", "a", "b", "--scanner-write", "c", "d"},
         "options '--scanner-read' and '--scanner-write' go with no other command"},
        {{"--scanner-write", "a", "b", "--decode"},
         "options '--scanner-read' and '--scanner-write' go with no other command"},
        {{"--dry-run"}, "option '--dry-run' needs '--scanner-write'"},
        {{"--scanner-read", "a", "b", "--dry-run"}, "option '--dry-run' needs '--scanner-write'"},
        {{"--scanner-timeout", "100"},
         "option '--scanner-timeout' needs '--scanner-read' or '--scanner-write'"},
        {{"--scanner-read", "a", "b", "--scanner-timeout", "9"},
         "option '--scanner-timeout' takes milliseconds from 10 to 60000, not '9'"},
        {{"--scanner-read", "a", "b", "--scanner-timeout", "1s"},
         "option '--scanner-timeout' takes milliseconds from 10 to 60000, not '1s'"},
        {{"--scanner-read", "a", "b", "x.scn"},
         "options '--scanner-read' and '--scanner-write' take no scanner file"},
    };
    // Every row needs at least one argument, because the first one labels a failure.
    for (const Case& c : cases) EXPECT_EQ(parse(c.args).error, c.error) << c.args[0];
    // Rows are picked by position here and below, so a row added above them shifts which command
    // line is checked. Index 2 is the write with --dry-run and a timeout of 50.
    const Options o = parse(cases[2].args);
    EXPECT_EQ(o.scanner_write, (std::vector<std::string>{"radio.csv", "auto"}));
    EXPECT_TRUE(o.dry_run);
    EXPECT_EQ(o.scanner_timeout_ms, 50);
    // Index 1 joins the first value with "=" and takes the second from the next argument; both
    // have to end up in the list in that order.
    EXPECT_EQ(parse(cases[1].args).scanner_read,
              (std::vector<std::string>{"/dev/ttyACM0", "radio.scn"}));
}

TEST(OptionsScanner, HelpNamesThem) {
    const std::string help = usage_text();
    // The value names are searched together with the options, so the help has to show what each
    // option takes and in which order.
    for (const char* name : {"--scanner-read DEVICE OUT", "--scanner-write IN DEVICE", "--dry-run",
                             "--scanner-timeout MS", "auto"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

}  // namespace
