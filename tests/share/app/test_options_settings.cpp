// The settings file: where it is, what it may hold, and that the command
// line wins over it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "share/app/options.h"
#include "share/app/settings.h"
#include "test_files.h"

namespace {

// A relative XDG_CONFIG_HOME is passed over in favour of HOME, and with neither variable the path
// is empty.
TEST(Settings, PathFromTheEnvironment) {
    struct {
        std::optional<std::string> xdg, home;
        std::string path;
    } cases[] = {
        {"/x/cfg", "/home/me", "/x/cfg/tonegrid/tonegrid.conf"},
        {std::nullopt, "/home/me", "/home/me/.config/tonegrid/tonegrid.conf"},
        {"relative", "/home/me", "/home/me/.config/tonegrid/tonegrid.conf"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Both variables are set for one round of the loop, so settings_path() has to read the
        // environment on every call; a remembered path would fail the second row.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
        EXPECT_EQ(settings_path(), c.path);
    }
}

// Blanks around names and values and a CR at the line end are dropped. A switch set to yes becomes
// the bare option, and one set to no gives nothing.
TEST(Settings, LinesBecomeOptionsTheCommandLineDoesNotGive) {
    TempDir tmp("tg_settings");
    const std::string conf = (tmp.path() / "tonegrid.conf").string();
    tmp.write("tonegrid.conf",
              "# kept\n\n  view = level  \r\nno-mouse = yes\nno-sound = no\npages=p.csv\n");
    struct {
        std::vector<std::string> given;
        std::vector<std::string> args;
    } cases[] = {
        {{}, {"--view=level", "--no-mouse", "--pages=p.csv"}},
        {{"--view", "classic", "x.scn"}, {"--no-mouse", "--pages=p.csv"}},
        {{"--pages=q.csv", "--no-mouse"}, {"--view=level"}},
        // The opposite on the command line takes a switch back for one run.
        {{"--mouse"}, {"--view=level", "--pages=p.csv"}},
        {{"--sound"}, {"--view=level", "--no-mouse", "--pages=p.csv"}},
    };
    for (const auto& c : cases) {
        const Settings s = read_settings(conf, c.given);
        EXPECT_EQ(s.error, "");
        // The whole list is compared, so the options have to come in the order of the file's
        // lines, without the arguments already given.
        EXPECT_EQ(s.args, c.args);
    }
    // No file, or one this user cannot see: no settings.
    EXPECT_EQ(read_settings((tmp.path() / "none.conf").string(), {}).args.size(), 0u);
    // The empty path is what settings_path() returns without an environment, so it has to mean no
    // settings and not a failure.
    EXPECT_EQ(read_settings("", {}).error, "");
}

TEST(Settings, AFileThatCannotBeReadIsRefused) {
    TempDir tmp("tg_settings");
    std::filesystem::create_directories(tmp.path() / "dir.conf");
    const Settings s = read_settings((tmp.path() / "dir.conf").string(), {});
    EXPECT_EQ(s.error, (tmp.path() / "dir.conf").string() + ": Is a directory");
    // This has to succeed before going on, because a missing file is no error and the next check
    // would fail for the wrong reason.
    ASSERT_EQ(mkfifo((tmp.path() / "fifo.conf").c_str(), 0600), 0);
    EXPECT_EQ(read_settings((tmp.path() / "fifo.conf").string(), {}).error,
              (tmp.path() / "fifo.conf").string() + ": not a regular file")
        << "a FIFO would block the start";
    // The name is passed with its dashes. --view is the contrast: it may stand in the settings
    // file.
    EXPECT_TRUE(is_command_option("--convert"));
    EXPECT_TRUE(is_command_option("--mouse")) << "takes a setting back for one run only";
    EXPECT_FALSE(is_command_option("--view"));
}

}  // namespace
