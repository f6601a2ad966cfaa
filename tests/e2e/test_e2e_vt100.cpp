// A plain terminal: on a vt100, whose description asks for delays after
// many of its strings, no delay shows on the screen as text.
#include <gtest/gtest.h>

#include <string>

#include "demo_session.h"
#include "tmux_session.h"

namespace {

class Vt100 : public e2e::DemoTest {};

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

}  // namespace
