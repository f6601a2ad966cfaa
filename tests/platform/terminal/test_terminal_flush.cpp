// The terminal layer's output: what a flush sends to the terminal, by
// description, locale and screen size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminfo.h"
#include "test_terminal_util.h"

namespace {

// ---- Output -----------------------------------------------------------------

TEST(Flush, CellContentNeverReachesTheTerminalAsControlCodes) {
    FakeTerminal t("xterm-256color", 80, 50);
    std::string start = t.take();
    EXPECT_TRUE(contains(start, "\x1b[?1049h"));  // the alternate screen
    EXPECT_TRUE(contains(start, "\x1b[?1006h"));  // SGR mouse reports
    EXPECT_TRUE(contains(start, "\x1b[?1003h"));  // any motion
    EXPECT_TRUE(contains(start, "\x1b[?25l"));    // cursor hidden

    // A comment holding an escape sequence, a bell and other control bytes.
    const char hostile[] = "\x1b]0;pwned\x07\x1b[2J\x1b[?1049l\r\n\x9b\x0e";
    for (int i = 0; hostile[i] != '\0'; ++i)
        con::pokech(31 + i, 26, static_cast<uint8_t>(hostile[i]));
    con::pokech(40, 30, 0x1B);
    term::flush();
    std::string out = t.take();

    ASSERT_GE(out.size(), 16u);
    EXPECT_EQ(out.rfind("\x1b[?2026h", 0), 0u);
    EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?2026l");
    for (const char ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        EXPECT_FALSE((c < 0x20 && c != 0x1B) || c == 0x7F) << "control byte " << int(c);
    }
    // Every ESC sent opens a sequence of our own: CSI, or the charset
    // selection of sgr0.
    for (size_t p = out.find('\x1b'); p != std::string::npos; p = out.find('\x1b', p + 1)) {
        ASSERT_LT(p + 1, out.size());
        EXPECT_TRUE(out[p + 1] == '[' || out[p + 1] == '(') << out.substr(p, 8);
    }
    EXPECT_FALSE(contains(out, "\x1b]0;"));
    EXPECT_FALSE(contains(out, "\x1b[2J"));
    EXPECT_FALSE(contains(out, "\x1b[?1049l"));
    EXPECT_EQ(count(out, utf8(0x2190)), 4u);   // the four ESC bytes, shown as arrows
    EXPECT_TRUE(contains(out, utf8(0x2022)));  // BEL shows as its bullet
    EXPECT_TRUE(contains(out, utf8(0x00A2)));  // 0x9B (a C1 CSI in Latin-1) as its cent sign
}

TEST(Flush, SendsOnlyChangedCells) {
    FakeTerminal t("xterm-256color", 80, 50);
    t.take();
    term::flush();
    std::string full = t.take();
    EXPECT_GT(count(full, " "), 3900u);  // the first flush draws the whole screen

    term::flush();
    EXPECT_EQ(t.take(), "");  // nothing changed: nothing sent

    con::gotoxy(10, 20);
    con::textcolor(14);
    con::textbackground(1);
    con::putch('Q');
    con::putch('R');
    term::flush();
    std::string out = t.take();
    EXPECT_TRUE(contains(out, "\x1b[20;10H"));  // cursor addressing from the description
    EXPECT_TRUE(contains(out, "QR"));           // the second cell follows without a move
    EXPECT_EQ(count(out, "H"), 1u);
    EXPECT_TRUE(contains(out, "\x1b[93m"));  // PC yellow (14): bright yellow of 16 colours
    EXPECT_TRUE(contains(out, "\x1b[44m"));  // PC blue (1) is ANSI 4
}

TEST(Flush, ColoursByTerminal) {
    const struct {
        const char* term;
        int fg, bg;
        std::vector<std::string> want, not_want;
    } cases[] = {
        {"xterm-256color", 4, 0, {"\x1b[31m", "\x1b[40m"}, {"\x1b[1m"}},  // PC red is ANSI 1
        {"xterm-256color", 9, 3, {"\x1b[94m", "\x1b[46m"}, {"\x1b[1m"}},
        {"screen", 14, 1, {"\x1b[1m", "\x1b[33m", "\x1b[44m"}, {"\x1b[93m"}},  // bold for bright
        {"screen", 6, 7, {"\x1b[33m", "\x1b[47m"}, {"\x1b[1m"}},
        {"dumb", 14, 1, {}, {"\x1b[3", "\x1b[4", "\x1b[9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.fg) + "/" + std::to_string(c.bg));
        FakeTerminal t(c.term, 80, 50);
        term::flush();
        t.take();
        // A cell in green on magenta just before, so that both colours
        // change at the '#' (only what changes is sent).
        con::gotoxy(1, 5);
        con::textcolor(2);
        con::textbackground(5);
        con::putch('*');
        con::gotoxy(5, 5);
        con::textcolor(c.fg);
        con::textbackground(c.bg);
        con::putch('#');
        term::flush();
        std::string out = t.take();
        EXPECT_TRUE(contains(out, "#"));
        for (const auto& w : c.want) EXPECT_TRUE(contains(out, w)) << "missing " << w.substr(1);
        for (const auto& w : c.not_want) EXPECT_FALSE(contains(out, w)) << "has " << w.substr(1);
    }
}

// Only the colour that changes is sent, the cursor is moved by the shortest
// means (a relative motion, or the unchanged cells between rewritten), and
// what the terminal was left with is known in the next flush.
TEST(Flush, SendsTheFewestBytesForColoursAndMotions) {
    FakeTerminal t("xterm-256color", 80, 50);
    term::flush();
    t.take();
    const auto cells = [](int x, int y, int fg, int bg, const char* text) {
        con::gotoxy(x, y);
        con::textcolor(fg);
        con::textbackground(bg);
        con::cputs(text);
    };
    const auto frame = [&t] {
        term::flush();
        std::string out = t.take();
        const std::string begin = "\x1b[?2026h", end = "\x1b[?2026l";
        EXPECT_EQ(out.rfind(begin, 0), 0u);
        EXPECT_EQ(out.substr(out.size() - end.size()), end);
        return out.substr(begin.size(), out.size() - begin.size() - end.size());
    };
    const std::string yellow = "\x1b[93m", blue = "\x1b[44m", red_bg = "\x1b[41m";
    cells(10, 20, 14, 1, "AB");  // both colours change from light grey on black
    EXPECT_EQ(frame(), "\x1b[20;10H" + yellow + blue + "AB");
    cells(12, 20, 14, 4, "C");  // the cursor is there already; the background alone
    EXPECT_EQ(frame(), red_bg + "C");
    cells(30, 20, 14, 4, "D");  // far to the right on the same row: a relative motion
    EXPECT_EQ(frame(), "\x1b[17CD");
    // Two unchanged cells of the current colours between: rewritten, which
    // is shorter than a motion.
    cells(31, 20, 14, 4, "EFGH");
    frame();
    cells(31, 20, 14, 4, "X");
    cells(34, 20, 14, 4, "Y");
    EXPECT_EQ(frame(), "\x1b[20;31HXFGY");
    // A cell of another colour between: no rewrite, a motion.
    cells(33, 20, 7, 0, "g");
    frame();
    cells(32, 20, 14, 4, "f");
    cells(34, 20, 14, 4, "h");
    EXPECT_EQ(frame(), "\x1b[20;32H" + yellow + red_bg + "f\x1b[Ch");
    // Another row: an absolute move; the colours stay as they were left.
    cells(5, 40, 14, 4, "Z");
    EXPECT_EQ(frame(), "\x1b[40;5HZ");
    // A blank shows no foreground: written in the one the terminal has, and
    // not written again for a change of foreground alone.
    cells(6, 40, 2, 4, " ");
    EXPECT_EQ(frame(), " ");
    cells(6, 40, 5, 4, " ");
    term::flush();
    EXPECT_EQ(t.take(), "");
    cells(6, 40, 2, 0, " ");  // the background counts
    EXPECT_EQ(frame(), "\x1b[40;6H\x1b[40m ");
}

// With 8 colours a bright foreground is the colour in bold: bold is added
// alone, and taken back only by the full reset.
TEST(Flush, EightColoursAddBoldAloneAndResetToLeaveIt) {
    FakeTerminal t("xterm", 80, 50);
    term::flush();
    t.take();
    const auto frame = [&t](int x, int fg, const char* text) {
        con::gotoxy(x, 10);
        con::textcolor(fg);
        con::textbackground(1);
        con::cputs(text);
        term::flush();
        std::string out = t.take();
        const std::string begin = "\x1b[?2026h", end = "\x1b[?2026l";
        return out.substr(begin.size(), out.size() - begin.size() - end.size());
    };
    const std::string reset = "\x1b(B\x1b[m", bold = "\x1b[1m";
    EXPECT_EQ(frame(1, 7, "a"), "\x1b[10;1H\x1b[44ma");             // light grey on black before
    EXPECT_EQ(frame(2, 15, "b"), bold + "b");                       // white: light grey in bold
    EXPECT_EQ(frame(3, 14, "c"), "\x1b[33mc");                      // yellow: brown in bold
    EXPECT_EQ(frame(4, 6, "d"), reset + "\x1b[33m\x1b[44m" + "d");  // brown: bold taken back
    EXPECT_EQ(frame(5, 12, "e"), bold + "\x1b[31me");               // light red from brown
}

TEST(Flush, TmuxGetsX10MouseReports) {
    FakeTerminal t("tmux-256color", 80, 50);
    std::string start = t.take();
    EXPECT_TRUE(contains(start, "\x1b[?1000h"));
    EXPECT_TRUE(contains(start, "\x1b[?1003h"));
    EXPECT_FALSE(contains(start, "\x1b[?1006h"));
}

TEST(Flush, BellGoesOutOnce) {
    FakeTerminal t("xterm-256color", 80, 50);
    term::flush();
    t.take();
    con::putch(7);
    term::flush();
    EXPECT_EQ(count(t.take(), "\a"), 1u);
    term::flush();
    EXPECT_EQ(t.take(), "");
}

TEST(Flush, SmallTerminalShowsANoticeUntilItIsLargeEnough) {
    FakeTerminal t("xterm-256color", 60, 24);
    EXPECT_TRUE(contains(t.take(), "\x1b[8;50;80t"));  // asked to grow
    con::gotoxy(1, 1);
    con::cputs("HELLO");
    term::flush();
    std::string notice = t.take();
    EXPECT_TRUE(contains(notice, "80 x 50"));
    EXPECT_TRUE(contains(notice, "60 x 24"));
    EXPECT_FALSE(contains(notice, "HELLO"));
    term::flush();
    EXPECT_EQ(t.take(), "");  // shown once, the program keeps running

    t.resize(100, 60);  // the same output, a larger window
    term::flush();
    std::string full = t.take();
    EXPECT_TRUE(contains(full, "HELLO"));
    EXPECT_GT(count(full, " "), 3900u);
}

TEST(Flush, RestoreGivesTheTerminalBackOnce) {
    FakeTerminal t("xterm-256color", 80, 50);
    t.take();
    term::restore();
    std::string back = t.take();
    EXPECT_TRUE(contains(back, "\x1b[?1006l"));
    EXPECT_TRUE(contains(back, "\x1b[?1000l"));
    EXPECT_TRUE(contains(back, "\x1b[?1049l"));
    EXPECT_TRUE(contains(back, "\x1b[?25h"));
    term::restore();
    term::flush();  // given back: nothing more is drawn
    EXPECT_EQ(t.take(), "");
}

TEST(Flush, GivingBackATerminalWithoutAlternateScreenClearsIt) {
    // The Linux console has no alternate screen: the picture must not stay
    // under whatever the shell writes next.
    FakeTerminal t("linux", 80, 50);
    std::string taken = t.take();
    ASSERT_FALSE(contains(taken, "\x1b[?1049h"));
    term::restore();
    std::string back = t.take();
    EXPECT_TRUE(contains(back, "\x1b[H\x1b[J") || contains(back, "\x1b[H\x1b[2J")) << back;
}

}  // namespace

namespace {

TEST(Flush, MouseReportsOnTheNoticeDoNothing) {
    term::input_state = term::InputState{};
    FakeTerminal t("xterm-256color", 60, 24);
    term::flush();
    reports.clear();
    term::mouse_sink = collect;
    // A click, a drag, motion and the wheel on the notice, then a key.
    const std::string on_notice =
        "\x1b[<0;10;10M\x1b[<32;12;10M\x1b[<0;12;10m\x1b[<35;5;5M\x1b[<65;5;5Mk";
    term::feed_input(reinterpret_cast<const unsigned char*>(on_notice.data()), on_notice.size());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(std::string(con::console.keys.begin(), con::console.keys.end()), "k")
        << "keys still work: ESC must quit";
    con::console.keys.clear();

    t.resize(80, 50);
    term::flush();
    const std::string on_picture = "\x1b[<0;10;10M\x1b[<0;10;10m";
    term::feed_input(reinterpret_cast<const unsigned char*>(on_picture.data()), on_picture.size());
    term::mouse_sink = nullptr;
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(same(reports[0], {PointerReport::Press, 0, 10, 10}));
    term::input_state = term::InputState{};
}

}  // namespace

namespace {

TEST(Flush, WeztermWithoutADescriptionIsDrawnAsXtermAndSaysSoAfterwards) {
    FakeTerminal t("wezterm", 80, 50);
    const std::string start = t.take();
    EXPECT_TRUE(contains(start, "\x1b[?1049h"));  // xterm-256color's alternate screen
    EXPECT_TRUE(contains(start, "\x1b[?1006h"));  // SGR mouse reports
    con::gotoxy(1, 1);
    con::colours(con::YELLOW, con::BLUE);
    con::cputs("X");
    term::flush();
    EXPECT_TRUE(contains(t.take(), "\x1b[93m")) << "16 colours";

    int err = memfd_create("stderr", 0);
    int saved = dup(2);
    dup2(err, 2);
    term::restore();
    term::restore();  // once only
    dup2(saved, 2);
    close(saved);
    char buf[512] = {};
    ssize_t n = pread(err, buf, sizeof buf - 1, 0);
    close(err);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0),
              "tonegrid: no terminal description for TERM=wezterm; used xterm-256color with SGR "
              "mouse reports\n");
    EXPECT_TRUE(contains(t.take(), "\x1b[?1049l")) << "the screen was given back first";
}

}  // namespace

// ---- A terminal that is not UTF-8 ---------------------------------------------

namespace {

bool any_high_byte(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

TEST(Flush, LocaleThatIsNotUtf8GetsNoByteAbove0x7F) {
    for (const char* name : {"xterm-256color", "tmux-256color", "linux", "vt100"}) {
        SCOPED_TRACE(name);
        FakeTerminal t(name, 80, 50, "C");
        std::string out = t.take();
        for (int i = 0; i < 256; ++i) {
            con::gotoxy(1 + i % 80, 1 + i / 80);
            con::putglyph(static_cast<uint8_t>(i));
        }
        con::gotoxy(1, 10);
        con::colours(con::YELLOW, con::BLUE);
        con::cputs("\xDA\xC4\xBF plain \xB3");
        term::flush();
        out += t.take();
        term::restore();
        out += t.take();
        EXPECT_FALSE(any_high_byte(out));
        terminfo::Description d;
        ASSERT_TRUE(d.open(name));
        const std::string smacs = d.str("smacs"), rmacs = d.str("rmacs");
        EXPECT_TRUE(contains(out, smacs + "lqk" + rmacs)) << "lines in the alternate set";
        EXPECT_TRUE(contains(out, " plain ")) << "text outside it";
        if (!d.str("enacs").empty()) {
            EXPECT_TRUE(contains(out, d.str("enacs")));
        }
        // Every switch into the set is left again before anything else is
        // written: the last one is followed by a switch back.
        EXPECT_GT(out.rfind(rmacs), out.rfind(smacs));
    }
}

TEST(Flush, LocalesJudgedByTheirCodeset) {
    const struct {
        const char* locale;
        bool utf8;
    } cases[] = {
        {"C.UTF-8", true},
        {"C", false},
        {"POSIX", false},
        // Not installed here: judged by the name.
        {"xx_YY.UTF-8", true},
        {"xx_YY.utf8", true},
        {"xx_YY.ISO-8859-1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        FakeTerminal t("xterm-256color", 80, 50, c.locale);
        t.take();
        con::gotoxy(1, 1);
        con::putglyph(0xC4);
        term::flush();
        const std::string out = t.take();
        EXPECT_EQ(contains(out, "\xE2\x94\x80"), c.utf8);
        EXPECT_EQ(contains(out, "\x1b(0q"), !c.utf8);
    }
}

}  // namespace
