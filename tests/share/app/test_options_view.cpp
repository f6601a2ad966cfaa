// --view: which spectrum view the panel starts with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "share/app/options.h"
#include "test_files.h"

namespace {

// Calls parse_options the way main would: the program name goes in front and a null pointer ends
// argv. The name is inserted before the loop takes any pointers, since the insertion can move the
// strings. args is taken by value, so the pointers lead to writable copies that last for the whole
// call.
Options parse_view(std::vector<std::string> args) {
    args.insert(args.begin(), "tonegrid");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The count leaves out the closing null: {"--view", "level"} gives 3 while argv holds 4
    // entries.
    return parse_options(int(args.size()), argv.data());
}

TEST(OptionsView, Values) {
    const struct {
        std::vector<std::string> args;
        bool level;
        std::string file, error;
    } cases[] = {
        {{}, false, "default.scn", ""},
        {{"--view", "level"}, true, "default.scn", ""},
        {{"--view=level", "radio.scn"}, true, "radio.scn", ""},
        {{"--view", "classic", "radio.scn"}, false, "radio.scn", ""},
        {{"--view=level", "--view=classic"}, false, "default.scn", ""},
        {{"--view", "Level"}, false, "", "option '--view' takes 'level' or 'classic', not 'Level'"},
        {{"--view="}, false, "", "option '--view' takes 'level' or 'classic', not ''"},
        {{"--view", "dbfs", "radio.scn"},
         false,
         "",
         "option '--view' takes 'level' or 'classic', not 'dbfs'"},
        {{"--view"}, false, "", "option '--view' needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Options o = parse_view(c.args);
        EXPECT_EQ(o.error, c.error);
        // For a refused row only the message counts; its level and file columns are fillers and
        // are not compared.
        if (!c.error.empty()) continue;
        EXPECT_EQ(o.level_view, c.level);
        EXPECT_EQ(o.scanner_file, c.file);
    }
}

TEST(OptionsView, RefusedValueEndsBeforeTheScannerFile) {
    TempDir tmp{"tg_options_view"};
    RunResult bad = run_program(tmp.path(), {TONEGRID_BIN, "--view", "loud"});
    // Status 2 marks a refused command line, as against 1 for a run that fails later.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "tonegrid: option '--view' takes 'level' or 'classic', not 'loud'\n" +
                           usage_line() + "\nTry 'tonegrid --help' for more information.\n");
    RunResult help = run_program(tmp.path(), {TONEGRID_BIN, "--help"});
    EXPECT_NE(help.out.find("  --view VIEW "), std::string::npos) << help.out;
}

}  // namespace
