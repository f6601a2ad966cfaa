// The field editor's checks and ESC, the keyboard cursor in a whole edit
// session without a mouse, a start without sound, the unsaved note and the
// settings file, each in a real terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "demo_session.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::run_command;
using e2e::shell_quote;
using e2e::TmuxSession;

namespace {

// Channel n's line of a scanner file (the count is line 0).
std::string channel_line(const std::string& file, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = file.find("\r\n", at) + 2;
    return file.substr(at, file.find("\r\n", at) - at);
}

std::string frequency_of(const std::string& line) {
    return line.substr(6, 10);
}

class E2EKeyboard : public e2e::DemoTest {
  protected:
    std::unique_ptr<TmuxSession> demo(const std::string& args = "demo.scn",
                                      const std::string& term = "tmux-256color",
                                      const std::string& env = "") {
        e2e::DemoRun run;
        run.args = args;
        run.env = env;
        auto s = std::make_unique<TmuxSession>(dir_, demo_command(run), term);
        EXPECT_TRUE(s->wait_text("Chan.   Frequency", 15)) << s->capture();
        return s;
    }
    // Waits until row `row` holds `text`.
    static bool row_shows(const TmuxSession& s, int row, const std::string& text) {
        return s.wait_for(
            [&](const std::string&) { return s.row(row).find(text) != std::string::npos; });
    }
};

// A free channel's 000.000 gives way to what is typed; an insertion into a
// frequency that is not free stays an insertion.
TEST_F(E2EKeyboard, TypingIntoAFreeChannelReplacesItsValue) {
    auto s = demo();
    s->keys("C-NPage");  // channels 41 to 52: 49 on row 42
    ASSERT_TRUE(row_shows(*s, 42, "49")) << s->capture();
    s->click(10, 42);
    s->text("146.52");
    ASSERT_TRUE(row_shows(*s, 42, "146.52    ")) << s->capture();
    s->keys("Enter");
    s->keys("C-PPage");
    ASSERT_TRUE(row_shows(*s, 26, "1    ")) << s->capture();
    s->click(10, 26);
    s->text("1");
    s->keys("Enter");
    ASSERT_TRUE(row_shows(*s, 26, "1162.400")) << s->capture();
    s->keys("Escape");
    ASSERT_EQ(s->wait_exit(), 0);
    const std::string saved = read_file(scn_);
    EXPECT_EQ(frequency_of(channel_line(saved, 49)), "146.52    ");
    EXPECT_EQ(frequency_of(channel_line(saved, 1)), "1162.400  ");
}

// Enter keeps a text that is no frequency in its open field and says why;
// ESC then cancels the edit, and the file stays as it was.
TEST_F(E2EKeyboard, EnterRefusesATextThatIsNoFrequency) {
    auto s = demo();
    s->keys("C-NPage");
    ASSERT_TRUE(row_shows(*s, 44, "50")) << s->capture();
    s->click(10, 44);
    s->text("9..9.9abc");
    s->keys("Enter");
    // The free value gave way to the first digit; the letters were not taken.
    ASSERT_TRUE(s->wait_text("Not a frequency: 9..9.9")) << s->capture();
    s->text("1");  // still open: the key goes into the field
    ASSERT_TRUE(row_shows(*s, 44, "9..9.91")) << s->capture();
    s->keys("Escape");
    ASSERT_TRUE(row_shows(*s, 44, "000.000")) << s->capture();
    ASSERT_TRUE(s->wait_for([](const std::string& screen) {
        return screen.find("Not a frequency") == std::string::npos;
    })) << s->capture();
    s->keys("Escape");
    ASSERT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(read_file(scn_), original_);
}

// ESC in an open comment puts the text back and the program goes on; the
// next ESC ends it, and nothing was changed.
TEST_F(E2EKeyboard, EscInAnOpenCommentCancelsTheEdit) {
    auto s = demo();
    s->click(40, 26);
    s->text("oops");
    ASSERT_TRUE(row_shows(*s, 26, "NOAA Weatoops")) << s->capture();
    s->keys("Escape");
    ASSERT_TRUE(row_shows(*s, 26, "NOAA Weather Radio WX2")) << s->capture();
    // The program goes on: the list keys work again, one line down.
    s->text("+");
    ASSERT_TRUE(row_shows(*s, 26, "2    ")) << s->capture();
    s->keys("Escape");
    ASSERT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(read_file(scn_), original_);
}

// A whole session with the keyboard alone, on a terminal without a mouse:
// the cursor moves, toggles a flag, edits a frequency and a comment, sorts
// the list and saves. The file tells what was done, whatever the screen.
TEST_F(E2EKeyboard, AWholeEditSessionWithoutAMouse) {
    auto s = demo("--no-mouse demo.scn", "vt100");
    ASSERT_EQ(s->capture().find("Mouse not found"), std::string::npos);
    const char* const keys[] = {
        "Tab", "Down",  "Enter", "5",     "Enter",           // channel 2: 162.425 -> 162.4255
        "Tab", "Space",                                      // its flag under Dly
        "Tab", "Tab",   "Enter", "Space", "x",     "Enter",  // its comment
        "End", "BTab",  "BTab",  "Enter",                    // channel 52's Dly flag
        "s",   "F2"};
    for (const char* k : keys) s->keys(k);
    ASSERT_TRUE(s->wait_text("Saved ")) << s->capture();
    s->keys("Escape");
    ASSERT_EQ(s->wait_exit(), 0);
    const std::string saved = read_file(scn_);
    EXPECT_EQ(channel_line(saved, 2),
              "2     162.4255   Y N NOAA Weather Radio WX4 x" + std::string(23, ' '));
    EXPECT_EQ(channel_line(saved, 52).substr(0, 20), "52    000.000    Y N");
    for (int n : {1, 3, 51}) EXPECT_EQ(channel_line(saved, n), channel_line(original_, n)) << n;
}

// Keyboard only on a terminal without a mouse, mouse reports that arrive
// anyway (a click, a wheel notch, one cut short) are dropped: the keys
// typed after them still reach the list.
TEST_F(E2EKeyboard, MouseReportsWithoutAMouseHoldUpNoKey) {
    const struct {
        const char* args;
        const char* env;
    } runs[] = {{"--no-mouse demo.scn", ""}, {"demo.scn", "TONEGRID_MOUSE=none"}};
    for (const auto& r : runs) {
        SCOPED_TRACE(std::string(r.args) + " " + r.env);
        auto s = demo(r.args, "vt100", r.env);
        s->bytes("\x1b[<0;22;26M");
        s->bytes("\x1b[M !!");
        s->bytes("\x1b[<65;22;26M");
        s->bytes("\x1b[<0;2");
        s->keys("Tab");
        s->keys("Tab");
        s->keys("Space");  // channel 1's Dly flag
        s->keys("F2");
        ASSERT_TRUE(s->wait_text("Saved ")) << s->capture();
        s->keys("Escape");
        ASSERT_EQ(s->wait_exit(), 0);
        EXPECT_EQ(channel_line(read_file(scn_), 1).substr(0, 20), "1     162.400    Y N");
        std::filesystem::copy_file(std::string(SOURCE_DIR) + "/demo/demo.scn", scn_,
                                   fs::copy_options::overwrite_existing);
    }
}

// The same keys sort the list in a terminal that shows it: after "s" the
// lowest frequency is on top, after two more the channel order is back.
TEST_F(E2EKeyboard, TheSortKeyCyclesTheOrders) {
    auto s = demo("--no-mouse demo.scn");
    s->keys("Tab");
    s->keys("s");
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return s->row(26).find("1    ") == std::string::npos;
    })) << s->capture();
    const std::string top = s->row(26);
    s->keys("s");
    s->keys("s");
    ASSERT_TRUE(row_shows(*s, 26, "1    ")) << s->capture();
    EXPECT_NE(top, s->row(26));
    s->keys("Escape");
    ASSERT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(read_file(scn_), original_) << "sorting changes no file";
}

// Without the sound card the program starts, says so, and edits as ever.
TEST_F(E2EKeyboard, StartsWithoutSound) {
    auto s = demo("--no-sound demo.scn", "tmux-256color", "env -u SOUND -u BLASTER");
    ASSERT_TRUE(s->wait_text("No sound input (--no-sound)")) << s->capture();
    EXPECT_EQ(s->capture().find("SetStat"), std::string::npos);
    s->click(22, 26);
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return s->row(26).find("\u2588") != std::string::npos;
    })) << s->capture();
    s->keys("Escape");
    ASSERT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(channel_line(read_file(scn_), 1).substr(0, 20), "1     162.400    Y N");
}

// The unsaved note from the first change until F2 has saved.
TEST_F(E2EKeyboard, TheUnsavedNoteShowsUntilSaved) {
    auto s = demo();
    const std::string note = "Unsaved changes \u2500 F2 saves";
    EXPECT_EQ(s->capture().find(note), std::string::npos);
    s->click(27, 28);
    ASSERT_TRUE(s->wait_text(note)) << s->capture();
    s->keys("F2");
    ASSERT_TRUE(s->wait_text("Saved ")) << s->capture();
    EXPECT_EQ(s->capture().find(note), std::string::npos);
    s->keys("Escape");
    ASSERT_EQ(s->wait_exit(), 0);
}

// --mouse and --sound take back the settings file's no-mouse and no-sound
// for one run, and --mouse TONEGRID_MOUSE=none: a click toggles a flag,
// and the sound card records.
TEST_F(E2EKeyboard, TheCommandLineTakesBackAKeyboardOnlySetting) {
    const std::string cfg = dir_ + "/cfg";
    fs::create_directories(cfg + "/tonegrid");
    std::ofstream(cfg + "/tonegrid/tonegrid.conf") << "no-mouse = yes\nno-sound = yes\n";
    const std::string env = "XDG_CONFIG_HOME=" + shell_quote(cfg);
    for (const char* more : {"", " TONEGRID_MOUSE=none"}) {
        SCOPED_TRACE(more);
        std::filesystem::copy_file(std::string(SOURCE_DIR) + "/demo/demo.scn", scn_,
                                   fs::copy_options::overwrite_existing);
        auto s = demo("--mouse --sound demo.scn", "tmux-256color", env + more);
        s->click(22, 26);
        ASSERT_TRUE(s->wait_for([&](const std::string&) {
            return s->row(26).find("\u2588") != std::string::npos;
        })) << s->capture();
        EXPECT_EQ(s->capture().find("No sound input"), std::string::npos) << s->capture();
        s->keys("Escape");
        ASSERT_EQ(s->wait_exit(), 0);
        EXPECT_EQ(channel_line(read_file(scn_), 1).substr(0, 20), "1     162.400    Y N");
    }
}

struct SettingsCase {
    const char* name;
    const char* file;  // the settings file's text
    const char* args;  // before the scanner file
    int status;        // -1: the screen starts
    const char* said;  // on the screen, or the line on standard error after the path
};

class E2ESettings : public e2e::DemoTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(E2ESettings, TakenOrRefused) {
    const SettingsCase& c = GetParam();
    const std::string conf = dir_ + "/cfg/tonegrid/tonegrid.conf";
    fs::create_directories(dir_ + "/cfg/tonegrid");
    std::ofstream(conf) << c.file;
    const std::string env = "XDG_CONFIG_HOME=" + shell_quote(dir_ + "/cfg");
    if (c.status >= 0) {
        const auto r = run_command(demo_command({"", env, "", std::string(c.args) + " demo.scn"}) +
                                   " 2>&1 >/dev/null");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "tonegrid: " + conf + c.said + "\n");
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
        return;
    }
    e2e::DemoRun run{"", env, "", std::string(c.args) + " demo.scn"};
    auto s = std::make_unique<TmuxSession>(dir_, demo_command(run));
    ASSERT_TRUE(s->wait_text(c.said, 15)) << s->capture();
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(read_file(scn_), original_);
}

INSTANTIATE_TEST_SUITE_P(
    Files, E2ESettings,
    ::testing::Values(
        SettingsCase{"LevelView", "# my settings\n\nview = level\n", "", -1, "-45"},
        SettingsCase{"CommandLineWins", "view = level\n", "--view classic", -1, " 75"},
        SettingsCase{"NoSound", "no-sound = yes\nno-mouse = no\n", "", -1,
                     "No sound input (--no-sound)"},
        SettingsCase{"UnknownKey", "view = level\ncolour = red\n", "", 2,
                     " line 2: unknown setting 'colour'"},
        SettingsCase{"KeysAreLowerCase", "View = level\n", "", 2,
                     " line 1: unknown setting 'View' (keys are lower case: 'view')"},
        SettingsCase{"BadValue", "view = fancy\n", "", 2,
                     " line 1: setting 'view' takes 'level' or 'classic', not 'fancy'"},
        SettingsCase{"BadSwitch", "no-mouse = maybe\n", "", 2,
                     " line 1: setting 'no-mouse' takes yes or no, not 'maybe'"},
        SettingsCase{"NoCommands", "convert = a b\n", "", 2,
                     " line 1: setting 'convert' cannot be kept: --convert is for the command "
                     "line only"},
        SettingsCase{"NoHelp", "help = yes\n", "", 2,
                     " line 1: setting 'help' cannot be kept: --help is for the command line only"},
        SettingsCase{"NoMouseForEveryRun", "# sure\nmouse = yes\n", "", 2,
                     " line 2: setting 'mouse' cannot be kept: --mouse is for the command line "
                     "only"},
        SettingsCase{"NoValue", "pages =\n", "", 2, " line 1: setting 'pages' needs a value"},
        SettingsCase{"NotAKeyValueLine", "view\n", "", 2, " line 1: not a 'key = value' line"},
        SettingsCase{"OptionsTogether", "log = events.csv\ndecode = yes\n", "", -1, "Chan."},
        SettingsCase{"OptionsThatNeedAnother", "log = events.csv\n", "", 2,
                     ": with these settings, option '--log' needs '--decode'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
