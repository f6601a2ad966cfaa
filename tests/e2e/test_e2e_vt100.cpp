// A plain terminal: on a vt100, whose description asks for delays after
// many of its strings, no delay shows on the screen as text; without
// colour the keyboard cursor still shows a flag as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_session.h"
#include "tmux_session.h"

namespace {

class Vt100 : public e2e::DemoTest {};

// Line `row` (counted from 1) of a capture.
std::string line_of(const std::string& capture, int row) {
    size_t at = 0;
    for (int r = 1; r < row && at != std::string::npos; ++r) {
        at = capture.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return "";
    return capture.substr(at, capture.find('\n', at) - at);
}

// For each character cell of a captured line with its escapes, whether it
// shows in reverse video.
std::vector<bool> reversed_cells(const std::string& line) {
    std::vector<bool> cells;
    bool reverse = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            const size_t end = line.find_first_of("ABCDEFGHJKSTfmhl", i + 2);
            if (end == std::string::npos) break;
            if (line[end] == 'm') {
                std::string params = line.substr(i + 2, end - i - 2) + ";";
                for (size_t p = 0, q; (q = params.find(';', p)) != std::string::npos; p = q + 1) {
                    const std::string v = params.substr(p, q - p);
                    if (v.empty() || v == "0" || v == "27") reverse = false;
                    if (v == "7") reverse = true;
                }
            }
            i = end;
        } else if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) {
            cells.push_back(reverse);  // the first byte of a character
        }
    }
    return cells;
}

TEST_F(Vt100, ScreenShowsNoDelaysAsText) {
    e2e::DemoRun run;
    run.env = "TONEGRID_MOUSE=sgr";
    auto s = start_demo(run, "vt100");
    EXPECT_EQ(s->capture().find("$<"), std::string::npos) << s->capture();
    // Cursor motions, colours and the clear of a redraw carry delays too:
    // the list scrolled, a click on a flag.
    const std::string top = s->row(26);
    s->text("+");
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return s->row(26) != top; })) << s->capture();
    s->click(22, 26);
    s->resize(80, 50);
    EXPECT_TRUE(s->wait_text("NOAA Weather Radio")) << s->capture();
    EXPECT_EQ(s->capture().find("$<"), std::string::npos) << s->capture();
    s->keys("Escape");
    s->wait_exit();
    EXPECT_EQ(s->capture().find("$<"), std::string::npos) << s->capture();
}

// Channel 8 has its flag under L/O set, the one under Dly clear: with the
// cursor on either, the flag reads as it is, the cells beside it marked and
// in reverse (this terminal's highlight), the flag itself not.
TEST_F(Vt100, TheCursorOnAFlagShowsTheFlagAsItIs) {
    e2e::DemoRun run;
    run.args = "--no-mouse --no-sound demo.scn";
    auto s = start_demo(run, "vt100");
    s->keys("Tab");
    s->keys("Tab");
    for (int i = 0; i < 7; ++i) s->keys("Down");
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return s->row(40).find("156.800    \u25ba \u25c4   \u2588   Marine") != std::string::npos;
    })) << s->capture();
    s->keys("Tab");
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return s->row(40).find("156.800         \u25ba\u2588\u25c4  Marine") != std::string::npos;
    })) << s->capture();
    const std::string shown = s->capture_escapes();
    const std::vector<bool> reversed = reversed_cells(line_of(shown, 40));
    ASSERT_GE(reversed.size(), 28u) << shown;
    EXPECT_TRUE(reversed[25]) << "left of the flag";
    EXPECT_FALSE(reversed[26]) << "the flag itself";
    EXPECT_TRUE(reversed[27]) << "right of the flag";
    s->keys("Escape");
    s->wait_exit();
}

}  // namespace
