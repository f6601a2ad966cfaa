// The terminal side of the console: code page 437 glyphs, key and mouse
// decoding, and what a flush sends to the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keymap.h"
#include "platform/terminal.h"

namespace {

std::string utf8(char32_t cp) {
    char buf[4];
    return std::string(buf, cp437::utf8_encode(cp, buf));
}

// ---- Code page 437 -------------------------------------------------------

TEST(Cp437, KnownGlyphs) {
    const struct {
        uint8_t byte;
        char32_t cp;
    } known[] = {
        {0x00, 0x0020}, {0x01, 0x263A}, {0x07, 0x2022}, {0x0A, 0x25D9}, {0x0D, 0x266A},
        {0x1B, 0x2190}, {0x1E, 0x25B2}, {0x1F, 0x25BC}, {0x41, 'A'},    {0x7F, 0x2302},
        {0x81, 0x00FC}, {0x82, 0x00E9}, {0x9C, 0x00A3}, {0xB1, 0x2592}, {0xB3, 0x2502},
        {0xB4, 0x2524}, {0xBF, 0x2510}, {0xC0, 0x2514}, {0xC1, 0x2534}, {0xC2, 0x252C},
        {0xC3, 0x251C}, {0xC4, 0x2500}, {0xD9, 0x2518}, {0xDA, 0x250C}, {0xDB, 0x2588},
        {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
    };
    for (const auto& k : known) {
        EXPECT_EQ(cp437::to_unicode(k.byte), k.cp) << "byte " << int(k.byte);
        if (k.byte != 0) {
            EXPECT_EQ(cp437::from_unicode(k.cp), k.byte) << "byte " << int(k.byte);
        }
    }
}

TEST(Cp437, EveryByteHasAPrintableGlyphAndRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        char32_t cp = cp437::to_unicode(static_cast<uint8_t>(b));
        EXPECT_GE(cp, 0x20u) << b;
        EXPECT_FALSE(cp >= 0x7F && cp < 0xA0) << "control code point for byte " << b;
        if (b != 0) {
            EXPECT_EQ(cp437::from_unicode(cp), b) << b;
        }
    }
    EXPECT_EQ(cp437::from_unicode(' '), 0x20);
    EXPECT_EQ(cp437::from_unicode(0x20AC), -1);  // euro sign
    EXPECT_EQ(cp437::from_unicode(0x65E5), -1);
    EXPECT_EQ(cp437::from_unicode(0x03B2), 0xE1);  // beta typed for sharp s
}

TEST(Cp437, DecodeUtf8) {
    const char32_t BAD = cp437::MALFORMED;
    const struct {
        std::string in;
        size_t used;
        char32_t cp;
    } cases[] = {
        {"A", 1, U'A'},
        {"\xC3\xA9x", 2, 0xE9},
        {"\xE2\x86\x90", 3, 0x2190},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xC3", 0, 0},  // cut off: wait for the rest
        {"\xE2\x86", 0, 0},
        {"\x80", 1, BAD},  // a continuation byte cannot start
        {"\xFF", 1, BAD},
        {"\xC3"
         "A",
         1, BAD},                      // broken after the lead byte
        {"\xC1\x81", 1, BAD},          // C1 only ever leads an overlong form
        {"\xE0\x80\x80", 3, BAD},      // overlong NUL
        {"\xED\xA0\x80", 3, BAD},      // a surrogate
        {"\xF4\x90\x80\x80", 4, BAD},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        char32_t cp = 0;
        EXPECT_EQ(cp437::decode_utf8(c.in.data(), c.in.size(), &cp), c.used) << c.in;
        if (c.used > 0) {
            EXPECT_EQ(cp, c.cp) << c.in;
        }
    }
    EXPECT_EQ(cp437::from_utf8("\xC1\x81"), "??");  // an overlong form is no 'A'
}

TEST(Cp437, FromUtf8) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"default.scn", "default.scn"},
        {"caf\xC3\xA9", "caf\x82"},  // é
        {"\xC2\xA3"
         "5",
         "\x9C"
         "5"},                  // £
        {"\xE2\x82\xAC", "?"},  // euro: not in the code page
        {"a\x1b"
         "b\n",
         "a?b?"},         // control characters
        {"\xC3", "?"},    // cut-off sequence
        {"\xFFx", "?x"},  // not UTF-8 at all
    };
    for (const auto& c : cases) EXPECT_EQ(cp437::from_utf8(c.in), c.out) << c.in;
}

TEST(Cp437, Utf8Encoding) {
    EXPECT_EQ(utf8('A'), "A");
    EXPECT_EQ(utf8(0x00E9), "\xC3\xA9");
    EXPECT_EQ(utf8(0x2190), "\xE2\x86\x90");
    EXPECT_EQ(utf8(0x1F600), "\xF0\x9F\x98\x80");
}

// ---- Keys -----------------------------------------------------------------

struct KeyCase {
    const char* name;
    std::string in;
    std::vector<uint8_t> out;
    bool timeout = false;  // the escape delay passes after the bytes
};

const std::vector<KeyCase>& key_cases() {
    static const std::vector<KeyCase> cases = {
        {"letters", "aZ~ 9+-3", {'a', 'Z', '~', ' ', '9', '+', '-', '3'}},
        {"enter", "\r", {13}},
        {"backspace del", "\x7f", {8}},
        {"backspace ctrl h", "\b", {8}},
        {"tab", "\t", {9}},
        {"ctrl j", "\n", {10}},
        {"other ctrl keys", "\x01\x1a", {1, 26}},
        {"ctrl c quits, no key", "\x03", {}},
        {"nul dropped", std::string(1, '\0'), {}},
        {"lone esc after the delay", "\x1b", {27}, true},
        {"esc then a key", "\x1b\x1b[A", {27, 0, 0x48}},
        {"up csi", "\x1b[A", {0, 0x48}},
        {"up ss3", "\x1bOA", {0, 0x48}},
        {"down", "\x1b[B", {0, 0x50}},
        {"right", "\x1bOC", {0, 0x4D}},
        {"left", "\x1b[D", {0, 0x4B}},
        {"pgup", "\x1b[5~", {0, 0x49}},
        {"pgdn", "\x1b[6~", {0, 0x51}},
        {"ctrl pgup", "\x1b[5;5~", {0, 0x84}},
        {"ctrl pgdn", "\x1b[6;5~", {0, 0x76}},
        {"ctrl pgup rxvt", "\x1b[5^", {0, 0x84}},
        {"ctrl pgdn rxvt", "\x1b[6^", {0, 0x76}},
        {"delete", "\x1b[3~", {0, 0x53}},
        {"insert", "\x1b[2~", {0, 0x52}},
        {"home forms", "\x1b[H\x1bOH\x1b[1~\x1b[7~", {0, 0x47, 0, 0x47, 0, 0x47, 0, 0x47}},
        {"end forms", "\x1b[F\x1bOF\x1b[4~\x1b[8~", {0, 0x4F, 0, 0x4F, 0, 0x4F, 0, 0x4F}},
        {"f1", "\x1bOP", {0, 0x3B}},
        {"f2 forms", "\x1bOQ\x1b[12~\x1b[[B", {0, 0x3C, 0, 0x3C, 0, 0x3C}},
        {"f5 f10 f11 f12",
         "\x1b[15~\x1b[21~\x1b[23~\x1b[24~",
         {0, 0x3F, 0, 0x44, 0, 0x85, 0, 0x86}},
        {"shift f2", "\x1b[1;2Q", {0, 0x55}},
        {"ctrl up", "\x1b[1;5A", {0, 0x8D}},
        {"keypad application mode", "\x1bOk\x1bOm\x1bOy\x1bOs\x1bOM", {'+', '-', '9', '3', 13}},
        {"cp437 letters", "\xC3\xA9\xC3\xBC\xC2\xA3", {0x82, 0x81, 0x9C}},
        {"not in cp437", "\xE2\x82\xAC\xE6\x97\xA5", {}},
        {"glyph of esc is no esc", "\xE2\x86\x90", {}},
        {"house glyph typed is byte 0x7f", "\xE2\x8C\x82", {0x7F}},
        {"raw del is backspace", "\x7F", {8}},
        {"keypad enter", "\x1bOM", {13}},
        {"broken utf8", "\xC3(\xA9x", {'(', 'x'}},
        {"terminal reports dropped", "\x1b[?1;2c\x1b[I\x1b[O\x1b[8;50;80tq", {'q'}},
        {"cut-off sequence dropped after the delay", "\x1b[5", {}, true},
        {"key after a sequence", "\x1b[Ax", {0, 0x48, 'x'}},
        {"alt letter dropped", "\x1bxy", {'y'}},
    };
    return cases;
}

std::vector<uint8_t> decode_keys(const std::string& in, bool timeout) {
    con::reset();
    term::reset_input_for_test();
    term::feed_input(reinterpret_cast<const unsigned char*>(in.data()), in.size());
    if (timeout) term::input_timeout();
    return {con::console.keys.begin(), con::console.keys.end()};
}

class KeyMapping : public ::testing::TestWithParam<size_t> {};

TEST_P(KeyMapping, TerminalBytesToPcKeys) {
    const KeyCase& k = key_cases()[GetParam()];
    SCOPED_TRACE(k.name);
    // The same with no terminal description loaded and with each one's key
    // strings added: the common forms hold everywhere.
    for (const char* t : {"", "xterm-256color", "tmux-256color", "screen", "linux"}) {
        SCOPED_TRACE(t);
        keymap::clear_terminfo();
        if (*t) keymap::load_terminfo(t);
        EXPECT_EQ(decode_keys(k.in, k.timeout), k.out);
    }
    keymap::clear_terminfo();
}

INSTANTIATE_TEST_SUITE_P(All, KeyMapping, ::testing::Range<size_t>(0, key_cases().size()),
                         [](const auto& info) {
                             std::string n = key_cases()[info.param].name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(KeyMapping, EveryTerminalsOwnKeyStrings) {
    const struct {
        const char* cap;
        uint8_t code;
    } caps[] = {{"kcuu1", 0x48}, {"kcud1", 0x50}, {"kcub1", 0x4B}, {"kcuf1", 0x4D},
                {"kpp", 0x49},   {"knp", 0x51},   {"kdch1", 0x53}, {"kich1", 0x52},
                {"khome", 0x47}, {"kend", 0x4F},  {"kf1", 0x3B},   {"kf2", 0x3C},
                {"kf10", 0x44},  {"kf12", 0x86},  {"kPRV5", 0x84}, {"kNXT5", 0x76}};
    for (const char* t :
         {"xterm-256color", "tmux-256color", "screen", "linux", "rxvt-unicode-256color", "vt220"}) {
        SCOPED_TRACE(t);
        keymap::Description d;
        if (!d.open(t)) continue;  // not every description is installed everywhere
        keymap::clear_terminfo();
        ASSERT_TRUE(keymap::load_terminfo(t));
        for (const auto& c : caps) {
            std::string seq = d.str(c.cap);
            if (seq.empty()) continue;
            EXPECT_EQ(decode_keys(seq, false), (std::vector<uint8_t>{0, c.code})) << c.cap;
        }
    }
    keymap::clear_terminfo();
}

TEST(KeyMapping, SequencesSplitAcrossReads) {
    con::reset();
    term::reset_input_for_test();
    auto feed = [](const char* s) {
        term::feed_input(reinterpret_cast<const unsigned char*>(s), std::strlen(s));
    };
    feed("\x1b");
    feed("[5;");
    EXPECT_TRUE(con::console.keys.empty());
    feed("5~\xC3");
    feed("\xA9");
    EXPECT_EQ(std::vector<uint8_t>(con::console.keys.begin(), con::console.keys.end()),
              (std::vector<uint8_t>{0, 0x84, 0x82}));
}

TEST(KeyMapping, CtrlCRequestsQuit) {
    term::reset_input_for_test();
    EXPECT_FALSE(term::quit_requested());
    decode_keys("a\x03", false);
    EXPECT_TRUE(term::quit_requested());
    term::reset_input_for_test();
}

TEST(KeyMapping, EndOfInputRequestsQuit) {
    // Standard input at its end (a closed pipe): the pump reports it as a
    // request to quit and returns instead of waiting for ever.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    close(fds[1]);
    int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    con::reset();
    term::reset_input_for_test();
    term::pump(false);
    EXPECT_EQ(con::console.keys.size(), 1u);
    term::pump(true);  // must not hang
    EXPECT_TRUE(term::quit_requested());
    dup2(saved, 0);
    close(saved);
    term::reset_input_for_test();
}

// ---- Mouse reports --------------------------------------------------------

std::vector<PointerReport> reports;
void collect(const PointerReport& r) {
    reports.push_back(r);
}

std::vector<PointerReport> decode_mouse(const std::string& in) {
    reports.clear();
    con::reset();
    term::reset_input_for_test();
    term::mouse_sink = collect;
    term::feed_input(reinterpret_cast<const unsigned char*>(in.data()), in.size());
    term::mouse_sink = nullptr;
    return reports;
}

std::string x10(int b, int col, int row) {
    return std::string("\x1b[M") + static_cast<char>(32 + b) + static_cast<char>(32 + col) +
           static_cast<char>(32 + row);
}

struct MouseCase {
    const char* name;
    std::string in;
    std::vector<PointerReport> out;
};

bool same(const PointerReport& a, const PointerReport& b) {
    return a.kind == b.kind && a.button == b.button && a.col == b.col && a.row == b.row;
}

TEST(MouseDecoding, SgrAndX10) {
    using P = PointerReport;
    const MouseCase cases[] = {
        {"sgr left press and release in one read",
         "\x1b[<0;10;20M\x1b[<0;10;20m",
         {{P::Press, 0, 10, 20}, {P::Release, 0, 10, 20}}},
        {"sgr right and middle",
         "\x1b[<2;79;49M\x1b[<1;1;1M",
         {{P::Press, 1, 79, 49}, {P::Press, 2, 1, 1}}},
        {"sgr motion without and with a button",
         "\x1b[<35;5;6M\x1b[<32;7;8M",
         {{P::Motion, 0, 5, 6}, {P::Motion, 0, 7, 8}}},
        {"sgr with a modifier", "\x1b[<16;4;5M", {{P::Press, 0, 4, 5}}},
        {"x10 press and release in one read",
         x10(0, 10, 20) + x10(3, 11, 20),
         {{P::Press, 0, 10, 20}, {P::Release, 0, 11, 20}}},
        {"x10 right release names the right button",
         x10(2, 79, 26) + x10(3, 79, 26),
         {{P::Press, 1, 79, 26}, {P::Release, 1, 79, 26}}},
        {"x10 motion", x10(35, 40, 30), {{P::Motion, 0, 40, 30}}},
        {"x10 large coordinates", x10(0, 200, 100), {{P::Press, 0, 200, 100}}},
        {"malformed sgr dropped", "\x1b[<0;1M\x1b[<a", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = decode_mouse(c.in);
        ASSERT_EQ(got.size(), c.out.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(same(got[i], c.out[i]))
                << i << ": kind " << got[i].kind << " button " << got[i].button << " at "
                << got[i].col << "," << got[i].row;
        }
    }
}

TEST(MouseDecoding, ReportsSplitAcrossReadsAndMixedWithKeys) {
    reports.clear();
    con::reset();
    term::reset_input_for_test();
    term::mouse_sink = collect;
    std::string a = "q\x1b[<0;3", b = ";4Mw" + x10(0, 5, 6).substr(0, 4),
                c = x10(0, 5, 6).substr(4);
    for (const auto& s : {a, b, c})
        term::feed_input(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    // Each report waits for the keys typed before it to be read.
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(con::getch(), 'q');
    term::release_input();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(same(reports[0], {PointerReport::Press, 0, 3, 4}));
    EXPECT_EQ(con::getch(), 'w');
    EXPECT_TRUE(con::console.keys.empty());
    term::release_input();
    term::mouse_sink = nullptr;
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(same(reports[1], {PointerReport::Press, 0, 5, 6}));
}

// The wheel scrolls through the keys, in line with what was typed: wheel up
// as the Up key, down as Down; outside the 80 x 50 picture it does nothing.
TEST(MouseDecoding, WheelNotchesAreCursorKeys) {
    const struct {
        const char* name;
        std::string in;
        std::vector<uint8_t> keys;
    } cases[] = {
        {"sgr up and down", "\x1b[<64;3;3M\x1b[<65;3;4M", {0, 0x48, 0, 0x50}},
        {"x10 down", x10(65, 2, 2), {0, 0x50}},
        {"between typed keys", "a\x1b[<65;40;30Mb", {'a', 0, 0x50, 'b'}},
        {"on the last cell of the picture", "\x1b[<64;80;50M", {0, 0x48}},
        {"right of the picture", "\x1b[<64;81;30M", {}},
        {"below the picture", "\x1b[<65;40;51M", {}},
        {"sideways (buttons 6 and 7) ignored", "\x1b[<66;3;3M\x1b[<67;3;3M", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        term::mouse_sink = collect;
        EXPECT_EQ(decode_keys(c.in, false), c.keys);
        term::mouse_sink = nullptr;
        EXPECT_TRUE(reports.empty()) << "a wheel report is never a pointer event";
    }
}

TEST(MouseDecoding, NoSinkDropsReports) {
    term::mouse_sink = nullptr;
    con::reset();
    term::reset_input_for_test();
    std::string in = "\x1b[<0;1;1M" + x10(0, 1, 1);
    term::feed_input(reinterpret_cast<const unsigned char*>(in.data()), in.size());
    EXPECT_TRUE(con::console.keys.empty());
}

// ---- Terminal descriptions --------------------------------------------------

class WithTerm {
  public:
    explicit WithTerm(const char* name) {
        const char* old = std::getenv("TERM");
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (name) {
            setenv("TERM", name, 1);
        } else {
            unsetenv("TERM");
        }
    }
    ~WithTerm() {
        if (had_) {
            setenv("TERM", old_.c_str(), 1);
        } else {
            unsetenv("TERM");
        }
    }

  private:
    bool had_ = false;
    std::string old_;
};

// Sets an environment variable for a scope.
class WithEnv {
  public:
    WithEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value, 1);
    }
    ~WithEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    WithEnv(const WithEnv&) = delete;
    WithEnv& operator=(const WithEnv&) = delete;

  private:
    std::string name_, old_;
    bool had_ = false;
};

TEST(Terminal, MouseProtocolFromTheDescription) {
    const struct {
        const char* term;
        term::MouseProtocol p;
    } cases[] = {
        {"xterm-256color", term::MouseProtocol::SGR},
        {"xterm", term::MouseProtocol::SGR},
        {"tmux-256color", term::MouseProtocol::X10},
        {"screen", term::MouseProtocol::X10},
        {"dumb", term::MouseProtocol::None},
        {"no-such-terminal", term::MouseProtocol::None},
        {nullptr, term::MouseProtocol::None},
    };
    for (const auto& c : cases) {
        WithTerm t(c.term);
        EXPECT_EQ(term::mouse_protocol(), c.p) << (c.term ? c.term : "(unset)");
    }
}

// Names this machine has no description for: the xterm-like families are
// drawn with a base description and SGR reports, and say so; others have
// no mouse, as before. The names are ones no terminfo package ships.
TEST(Terminal, FallbackForXtermLikeNamesWithoutADescription) {
    using P = term::MouseProtocol;
    const struct {
        const char* term;
        const char* mouse;
        const char* entry;
        P p;
        bool note;
    } cases[] = {
        {"wezterm", nullptr, "xterm-256color", P::SGR, true},
        {"xterm-ghostty", nullptr, "xterm-256color", P::SGR, true},
        {"xterm-no-such-variant", nullptr, "xterm-256color", P::SGR, true},
        {"kitty-no-such", nullptr, "xterm-256color", P::SGR, true},
        {"foot-no-such", nullptr, "xterm-256color", P::SGR, true},
        {"alacritty-no-such", nullptr, "xterm-256color", P::SGR, true},
        {"contour", nullptr, "xterm-256color", P::SGR, true},
        {"st-no-such", nullptr, "xterm-256color", P::SGR, true},
        {"konsole-no-such", nullptr, "xterm-256color", P::SGR, true},
        {"tmux-no-such", nullptr, "tmux-256color", P::SGR, true},
        {"screen.no-such", nullptr, "screen-256color", P::SGR, true},
        {"stupid", nullptr, "", P::None, false},
        {"no-such-terminal", nullptr, "", P::None, false},
        {"", nullptr, "", P::None, false},
        {nullptr, nullptr, "", P::None, false},
        {"dumb", nullptr, "dumb", P::None, false},
        {"vt100", nullptr, "vt100", P::None, false},
        {"xterm-256color", nullptr, "xterm-256color", P::SGR, false},
        // TONEGRID_MOUSE overrides the mouse only.
        {"xterm-256color", "none", "xterm-256color", P::None, false},
        {"tmux-256color", "sgr", "tmux-256color", P::SGR, false},
        {"xterm-256color", "X10", "xterm-256color", P::X10, false},
        {"wezterm", "none", "xterm-256color", P::None, true},
        {"dumb", "sgr", "dumb", P::SGR, false},
        {"xterm-256color", "", "xterm-256color", P::SGR, false},
        {"xterm-256color", "mouse\x1b]0;x\a", "xterm-256color", P::SGR, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term ? c.term : "(unset)") + " / " + (c.mouse ? c.mouse : "-"));
        const term::TerminalChoice got = term::choose_terminal(c.term, c.mouse);
        if (std::string(c.entry) == "tmux-256color" && !keymap::Description().open("tmux-256color"))
            continue;  // not installed here
        EXPECT_EQ(got.entry, c.entry);
        EXPECT_EQ(got.mouse, c.p);
        EXPECT_EQ(!got.note.empty(), c.note) << got.note;
        if (!got.note.empty()) {
            EXPECT_EQ(got.note.back(), '\n');
            EXPECT_EQ(got.note.find('\x1b'), std::string::npos) << "outside text escaped";
        }
    }
    EXPECT_EQ(term::choose_terminal("wezterm", nullptr).note,
              "tonegrid: no terminal description for TERM=wezterm; used xterm-256color with SGR "
              "mouse reports\n");
    EXPECT_EQ(term::choose_terminal("xterm-256color", "mouse\x1b]0;x\a").note,
              "tonegrid: TONEGRID_MOUSE=mouse\\x1b]0;x\\x07 not understood (sgr, x10 or none); "
              "ignored\n");
    WithTerm t("wezterm");
    EXPECT_EQ(term::mouse_protocol(), term::MouseProtocol::SGR);
}

// ---- Output -----------------------------------------------------------------

// A terminal of the given description and size whose output lands in a
// memory file; each call of take() returns what was sent since the last.
class FakeTerminal {
  public:
    // `locale`: the user's LC_ALL; UTF-8 unless a test says otherwise.
    FakeTerminal(const char* name, int cols, int rows, const char* locale = "C.UTF-8")
        : term_(name), locale_("LC_ALL", locale) {
        fd_ = memfd_create("tty", 0);
        term::set_output_for_test(fd_, cols, rows);
        con::reset();
        con::set_hooks(con::Hooks{});
        con::textmode(con::C4350);
        term::take_over();
    }
    ~FakeTerminal() {
        term::restore();
        term::set_output_for_test(-1, 0, 0);
        close(fd_);
    }
    std::string take() {
        std::string out;
        char buf[65536];
        ssize_t n;
        while ((n = pread(fd_, buf, sizeof buf, static_cast<off_t>(read_))) > 0) {
            out.append(buf, static_cast<size_t>(n));
            read_ += static_cast<size_t>(n);
        }
        return out;
    }

  private:
    WithTerm term_;
    WithEnv locale_;
    int fd_;
    size_t read_ = 0;
};

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

size_t count(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1)) ++n;
    return n;
}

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
    for (unsigned char c : out) {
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

// Input from a terminal is read without a poll before each read, through a
// non-blocking description of its own: the shell's stays blocking.
TEST(Input, ReadsATerminalWithoutBlockingAndLeavesItBlocking) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        GTEST_SKIP() << "no pseudo-terminals on this system (" << strerror(errno) << ")";
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    int saved = dup(0);
    dup2(slave, 0);
    term::reset_input_for_test();
    {
        FakeTerminal t("xterm-256color", 80, 50);
        EXPECT_EQ(fcntl(0, F_GETFL) & O_NONBLOCK, 0);
        term::pump(false);  // nothing typed: returns at once
        EXPECT_TRUE(con::console.keys.empty());
        EXPECT_FALSE(term::quit_requested());
        ASSERT_EQ(write(master, "ab", 2), 2);
        struct pollfd p {
            slave, POLLIN, 0
        };
        ASSERT_EQ(poll(&p, 1, 5000), 1);  // the terminal passes the bytes on
        term::pump(false);
        EXPECT_EQ(std::vector<uint8_t>(con::console.keys.begin(), con::console.keys.end()),
                  (std::vector<uint8_t>{'a', 'b'}));
        term::pump(false);
        EXPECT_EQ(con::console.keys.size(), 2u);
        EXPECT_FALSE(term::quit_requested());
    }
    EXPECT_EQ(fcntl(0, F_GETFL) & O_NONBLOCK, 0);
    dup2(saved, 0);
    close(saved);
    close(slave);
    close(master);
    term::reset_input_for_test();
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

    term::set_output_for_test(-2, 100, 60);  // the same output, a larger window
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
    FakeTerminal t("xterm-256color", 60, 24);
    term::flush();
    reports.clear();
    term::reset_input_for_test();
    term::mouse_sink = collect;
    // A click, a drag, motion and the wheel on the notice, then a key.
    const std::string on_notice =
        "\x1b[<0;10;10M\x1b[<32;12;10M\x1b[<0;12;10m\x1b[<35;5;5M\x1b[<65;5;5Mk";
    term::feed_input(reinterpret_cast<const unsigned char*>(on_notice.data()), on_notice.size());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(std::string(con::console.keys.begin(), con::console.keys.end()), "k")
        << "keys still work: ESC must quit";
    con::console.keys.clear();

    term::set_output_for_test(-2, 80, 50);
    term::flush();
    const std::string on_picture = "\x1b[<0;10;10M\x1b[<0;10;10m";
    term::feed_input(reinterpret_cast<const unsigned char*>(on_picture.data()), on_picture.size());
    term::mouse_sink = nullptr;
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(same(reports[0], {PointerReport::Press, 0, 10, 10}));
    term::reset_input_for_test();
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

cp437::TerminalAbilities abilities_of(const char* term_name) {
    keymap::Description d;
    EXPECT_TRUE(d.open(term_name)) << term_name;
    return cp437::narrow_abilities(d.str("acsc"), !d.str("smacs").empty());
}

TEST(NarrowGlyphs, LinesBlocksAndShadesFromTheAlternateSetTheRestAscii) {
    const cp437::TerminalAbilities xterm = abilities_of("xterm-256color");
    const cp437::TerminalAbilities linux_console = abilities_of("linux");
    const cp437::TerminalAbilities none = cp437::narrow_abilities("", false);
    const struct {
        uint8_t byte;
        const cp437::TerminalAbilities& a;
        char out;
        bool acs;
    } cases[] = {
        {'A', xterm, 'A', false},         {' ', xterm, ' ', false},
        {0xC4, xterm, 'q', true},         {0xB3, xterm, 'x', true},
        {0xDA, xterm, 'l', true},         {0xD9, xterm, 'j', true},
        {0xC3, xterm, 't', true},         {0xC1, xterm, 'v', true},
        {0xBE, xterm, 'j', true},  // double lines as single ones: the set has no others
        {0xCD, xterm, 'q', true},         {0xB1, xterm, 'a', true},
        {0xDB, xterm, 'a', true},  // xterm has no solid block: the stipple
        {0xDB, linux_console, '0', true}, {0xDC, xterm, 's', true},
        {0x1E, xterm, '^', false},  // xterm's set has no arrows
        {0x1E, linux_console, '-', true}, {0xFE, xterm, '`', true},
        {0xF8, xterm, 'f', true},         {0xC4, none, '-', false},
        {0xB3, none, '|', false},         {0xDA, none, '+', false},
        {0xDB, none, '#', false},         {0x82, xterm, 'e', false},
        {0x9A, xterm, 'U', false},        {0x00, xterm, ' ', false},
        {0x1B, none, '<', false},         {0x07, none, '*', false},
        {0x7F, xterm, '?', false},        {0xFF, xterm, ' ', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        const cp437::TerminalGlyph g = cp437::terminal_glyph(c.byte, c.a);
        ASSERT_EQ(g.len, 1);
        EXPECT_EQ(g.bytes[0], c.out);
        EXPECT_EQ(g.acs, c.acs);
    }
    for (const auto* a : {&xterm, &linux_console, &none}) {
        for (int b = 0; b < 256; ++b) {
            const cp437::TerminalGlyph g = cp437::terminal_glyph(static_cast<uint8_t>(b), *a);
            ASSERT_EQ(g.len, 1) << b;
            const auto out = static_cast<unsigned char>(g.bytes[0]);
            EXPECT_TRUE(out >= 0x20 && out < 0x7F) << b << ": printable ASCII only";
        }
    }
    // UTF-8: every glyph as itself, as always.
    const cp437::TerminalGlyph box = cp437::terminal_glyph(0xBE, cp437::TerminalAbilities{});
    EXPECT_EQ(std::string(box.bytes, box.len), "\xE2\x95\x9B");
    EXPECT_FALSE(box.acs);
}

bool any_high_byte(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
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
        keymap::Description d;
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

TEST(KeyMapping, TypedBytesInALocaleThatIsNotUtf8) {
    // The C locale has no printable byte above 0x7F: all are ignored, and a
    // UTF-8 sequence typed anyway does not become a character.
    FakeTerminal t("xterm-256color", 80, 50, "C");
    con::console.keys.clear();
    const std::string typed =
        "a\xE9\xC3\xA9\x9B"
        "b";
    term::feed_input(reinterpret_cast<const unsigned char*>(typed.data()), typed.size());
    EXPECT_EQ(std::string(con::console.keys.begin(), con::console.keys.end()), "ab");
    con::console.keys.clear();

    // A locale of one byte per character, as ISO 8859-1 maps them: its
    // printable letters become the code page's, its C1 controls nothing.
    std::array<uint8_t, 128> latin1{};
    latin1[0xE9 - 0x80] = 0x82;  // e acute
    latin1[0xFC - 0x80] = 0x81;  // u diaeresis
    keymap::Decoder d;
    d.set_eight_bit(latin1);
    std::vector<uint8_t> keys;
    static std::vector<uint8_t>* sink = nullptr;
    sink = &keys;
    keymap::Output out;
    out.key = [](uint8_t b) { sink->push_back(b); };
    const std::string in = "x\xE9\xFC\x9B\x85y";
    d.feed(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out);
    EXPECT_EQ(keys, (std::vector<uint8_t>{'x', 0x82, 0x81, 'y'}));
    term::reset_input_for_test();
}

}  // namespace
