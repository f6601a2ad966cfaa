// Input and terminals as users meet them: a burst of click and text, modern
// terminals this machine has no description for, clicks where the picture is
// not, the wheel, and a locale that is not UTF-8.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "demo_session.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::run_command;
using e2e::shell_quote;
using e2e::TmuxSession;

namespace {

class E2EInput : public e2e::DemoTest {
  protected:
    // tonegrid on the scratch copy with the demo's sound set-up, `env` set
    // for it alone. With `record`, everything it sends to the terminal is
    // appended to that file (it waits a moment so the recording is on first).
    std::unique_ptr<TmuxSession> start(const std::string& term = "tmux-256color",
                                       const std::string& env = "",
                                       const std::string& record = "") {
        e2e::DemoRun run;
        run.env = env;
        if (!record.empty()) run.before = "sleep 1; ";
        auto s = std::make_unique<TmuxSession>(dir_, demo_command(run), term);
        if (!record.empty()) s->record_output(record);
        EXPECT_TRUE(s->wait_text("Sound Analysis / Scanner Management", 15)) << s->capture();
        return s;
    }

    // Line n (1-based) of a scanner file: its channel records start at 2.
    static std::string line(const std::string& file, int n) {
        size_t at = 0;
        for (int i = 1; i < n; ++i) at = file.find("\r\n", at) + 2;
        return file.substr(at, file.find("\r\n", at) - at);
    }
    static int lines(const std::string& file) {
        int n = 0;
        for (size_t at = 0; (at = file.find("\r\n", at)) != std::string::npos; at += 2) ++n;
        return n;
    }

    std::string top_number(const TmuxSession& s) const {
        const std::string r = s.row(26);
        return r.size() > 6 ? r.substr(1, 5) : std::string();
    }
};

std::string sgr(int button, int col, int row, char final) {
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col) + ";" +
           std::to_string(row) + final;
}
std::string click_bytes(int col, int row) {
    return sgr(0, col, row, 'M') + sgr(0, col, row, 'm');
}

// The fault this mends: in one read, a click on the comment of the third
// list row and the text after it. The 3 once paged the list down, and the
// rest landed in another channel's comment.
TEST_F(E2EInput, ABurstOfClickAndTextEditsTheClickedRecord) {
    auto s = start();
    s->bytes(click_bytes(40, 30) + "3rd floor");
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return s->row(30).find("3rd floor") != std::string::npos;
    })) << s->capture();
    s->keys("Enter");
    s->keys("Escape");
    ASSERT_EQ(s->wait_exit(), 0);
    const std::string saved = read_file(scn_);
    ASSERT_EQ(lines(saved), lines(original_));
    for (int n = 1; n <= lines(original_); ++n) {
        SCOPED_TRACE("line " + std::to_string(n));
        if (n != 4) {
            EXPECT_EQ(line(saved, n), line(original_, n));
            continue;
        }
        // Record 3: its comment (from column 22) took the text at its
        // tenth character.
        const std::string old = line(original_, n), now = line(saved, n);
        EXPECT_EQ(now.substr(0, 21), old.substr(0, 21));
        EXPECT_EQ(now.substr(21), (old.substr(21, 9) + "3rd floor" + old.substr(30)).substr(0, 47));
    }
}

// WezTerm and Ghostty users reaching a server without their descriptions:
// the program starts, the mouse works, and the user is told what was used.
TEST_F(E2EInput, TerminalsWithoutADescriptionStartWithTheMouseWorking) {
    for (const char* term : {"wezterm", "xterm-ghostty"}) {
        SCOPED_TRACE(term);
        ASSERT_NE(run_command(std::string("infocmp ") + term + " >/dev/null 2>&1").status, 0)
            << "this test needs a name without a description here";
        auto s = start(term);
        ASSERT_EQ(s->capture().find("Mouse not found"), std::string::npos);
        // The wheel and a click: one line down, then the FFT switch.
        const std::string top = top_number(*s);
        s->bytes(sgr(65, 40, 30, 'M'));
        ASSERT_TRUE(s->wait_for([&](const std::string&) { return top_number(*s) != top; }))
            << s->capture();
        ASSERT_EQ(s->row(21).rfind("\u2502 \u2588 FFT", 0), 0u) << s->row(21);
        s->click(5, 21);
        ASSERT_TRUE(s->wait_for([&](const std::string&) {
            return s->row(21).rfind("\u2502   FFT", 0) == 0;  // the spectrum switched off
        })) << s->row(21);
        s->keys("Escape");
        EXPECT_EQ(s->wait_exit(), 0);
        const std::string console = s->capture();
        EXPECT_NE(console.find(std::string("no terminal description for TERM=") + term),
                  std::string::npos)
            << console;
        EXPECT_EQ(read_file(scn_), original_);
    }
}

// Clicks where the picture is not: in the margin of a larger window, and on
// the small-window notice. None may change anything; a click on the
// picture afterwards still works.
TEST_F(E2EInput, ClicksOutsideThePictureAndOnTheNoticeDoNothing) {
    auto s = start();
    const std::string top = top_number(*s);
    const std::string row21 = s->row(21);

    s->resize(110, 60);
    // Right of the scroll bar (once clamped onto it: a page down) and below
    // the down arrow (once one line down).
    s->bytes(click_bytes(100, 30) + click_bytes(100, 55) + click_bytes(79, 55));
    // Then a click that acts: the down arrow, one line. Handled in order, so
    // once it shows, the clicks before it have had their turn.
    s->click(79, 49);
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return top_number(*s) != top; }));
    const std::string one_down = top_number(*s);
    s->keys("-");
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return top_number(*s) == top; }))
        << "the clicks outside moved the list: " << one_down << "\n"
        << s->capture();

    s->resize(60, 24);
    ASSERT_TRUE(s->wait_text("tonegrid needs a terminal of 80 x 50")) << s->capture();
    // Where the FFT switch, Microphone and the top comment would be, a drag,
    // and motion.
    s->bytes(click_bytes(5, 21) + click_bytes(25, 21) + click_bytes(22, 20) + sgr(0, 40, 10, 'M') +
             sgr(32, 41, 12, 'M') + sgr(0, 41, 12, 'm') + sgr(35, 10, 10, 'M'));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    s->resize(80, 50);
    ASSERT_TRUE(s->wait_text("Sound Analysis / Scanner Management")) << s->capture();
    EXPECT_TRUE(s->wait_for([&](const std::string&) { return s->row(21) == row21; }))
        << "before: " << row21 << "\nnow:    " << s->row(21);
    EXPECT_EQ(top_number(*s), top);
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(read_file(scn_), original_) << "nothing changed, nothing saved";
}

// The wheel scrolls one line a notch; with a field open it types nothing.
TEST_F(E2EInput, WheelScrollsTheListAndTypesNothingIntoAField) {
    auto s = start();
    // The numbers of list rows 0, 1 and 3 as shown.
    const std::string row0 = top_number(*s), row1 = s->row(28).substr(1, 5),
                      row3 = s->row(32).substr(1, 5);
    s->bytes(sgr(65, 40, 30, 'M'));  // down, over the list
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return top_number(*s) == row1; }))
        << s->capture();
    s->bytes(sgr(65, 10, 10, 'M') + sgr(65, 60, 40, 'M'));  // anywhere on the picture
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return top_number(*s) == row3; }))
        << s->capture();
    s->bytes(sgr(64, 40, 30, 'M') + sgr(64, 40, 30, 'M') + sgr(64, 40, 30, 'M') +
             sgr(64, 40, 30, 'M'));
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return top_number(*s) == row0; }))
        << "up again, and no further than the top: " << s->capture();
    // A comment open: the wheel goes to the editor, which ignores it.
    s->bytes(click_bytes(31, 26) + sgr(65, 40, 30, 'M') + sgr(64, 40, 30, 'M') + "ok");
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return s->row(26).find("okNOAA") != std::string::npos;
    })) << s->capture();
    s->keys("Enter");
    s->keys("Escape");
    ASSERT_EQ(s->wait_exit(), 0);
    const std::string saved = read_file(scn_);
    const std::string old = line(original_, 2);
    EXPECT_EQ(line(saved, 2), old.substr(0, 21) + ("ok" + old.substr(21)).substr(0, 47));
    for (int n = 3; n <= lines(original_); ++n) EXPECT_EQ(line(saved, n), line(original_, n));
}

// With LANG=C the terminal is not taken for UTF-8: lines are drawn from its
// alternate character set and no byte above 0x7F is ever sent, not even
// for a comment holding code page characters.
TEST_F(E2EInput, LocaleCSendsNoByteAbove0x7F) {
    std::string file = original_;
    const size_t at = file.find("NOAA Weather Radio WX2");
    ASSERT_NE(at, std::string::npos);
    file.replace(at, 4, "\x82\x9B\xC4\xDB");  // e acute, the byte of C1 CSI, a line, a block
    { std::ofstream(scn_, std::ios::binary) << file; }
    const std::string out = dir_ + "/terminal.out";
    auto s = start("tmux-256color", "LC_ALL=C LANG=C", out);
    // Some drawing: the comment opened and typed into, the list paged.
    s->click(40, 26);
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return s->capture_escapes().find("[47m") != std::string::npos;
    }));
    s->text("x");
    s->keys("Enter");
    ASSERT_TRUE(s->wait_text("Weatxher"));
    const std::string screen = s->capture();
    s->keys("NPage");
    s->keys("PPage");
    s->keys("F2");
    s->keys("Escape");
    ASSERT_EQ(s->wait_exit(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string sent = read_file(out);
    ASSERT_GT(sent.size(), 4000u) << "the whole picture was recorded";
    size_t high = 0;
    for (unsigned char c : sent)
        if (c >= 0x80) ++high;
    EXPECT_EQ(high, 0u);
    // tmux shows cells of the alternate set by their VT100 letters: the
    // frame, and the line and block in the comment.
    EXPECT_EQ(screen.substr(0, 10), "lqqqwqqqqq") << screen;
    EXPECT_NE(screen.find("ecq0 Weatxher Radio WX2"), std::string::npos) << screen;
    // The code page bytes themselves are kept in the file.
    const std::string saved = read_file(scn_);
    EXPECT_NE(saved.find("\x82\x9B\xC4\xDB Weatxher Radio WX2"), std::string::npos);
}

}  // namespace
