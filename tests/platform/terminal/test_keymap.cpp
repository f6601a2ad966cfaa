// Key and mouse decoding: terminal bytes to PC key bytes and pointer
// reports, in the order they were typed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/terminal/keymap.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminfo.h"
#include "test_terminal_util.h"

namespace {

// ---- Keys -----------------------------------------------------------------

struct KeyCase {
    const char* name;
    // A std::string rather than a char pointer, so that a case can hold a NUL byte.
    std::string in;
    // The exact bytes expected in the queue: extended keys as 0 and then a code, Up for instance
    // as 0, 0x48. Empty means that the input is swallowed whole.
    std::vector<uint8_t> out;
    bool timeout = false;  // the escape delay passes after the bytes
};

const std::vector<KeyCase>& key_cases() {
    // In the sequences with a modifier, the second number is 1 plus the modifier bits: shift 1,
    // alt 2, ctrl 4. So "5;5~" is PgUp with ctrl and gives 0x84, and "1;2Q" is F2 with shift and
    // gives 0x55. In the broken UTF-8 case the lead byte 0xC3 is dropped because no continuation
    // byte follows, but the bracket that cut it short is kept; the stray 0xA9 is dropped too, and
    // x comes through.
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
        {"f3 f4 f6 to f9 by number",
         "\x1b[13~\x1b[14~\x1b[17~\x1b[18~\x1b[19~\x1b[20~",
         {0, 0x3D, 0, 0x3E, 0, 0x40, 0, 0x41, 0, 0x42, 0, 0x43}},
        {"numbers of no key dropped", "\x1b[9~\x1b[16~\x1b[22~\x1b[27~\x1b[30~\x1b[35~z", {'z'}},
        {"ctrl and shift rxvt forms", "\x1b[2^\x1b[3$\x1b[5@", {0, 0x92, 0, 0x53, 0, 0x84}},
        {"shift tab", "\x1b[Z", {0, 0x0F}},
        {"f1 to f4 as csi finals with alt", "\x1b[1;3P\x1b[1;3S", {0, 0x68, 0, 0x6B}},
    };
    return cases;
}

// A fresh input decoding for the description `t`, its mouse reports to
// `sink`.
void fresh_input(const char* t = "", void (*sink)(const PointerReport&) = nullptr) {
    // The decoding state is global: half-read sequences and a request to quit would otherwise
    // carry over from the test before.
    term::input_state = term::InputState{};
    term::set_input_terminal(t, term::Charset{});
    // Stays in place until it is set again, so tests that pass a sink clear it when they are done.
    term::mouse_sink = sink;
}

std::vector<uint8_t> decode_keys(const std::string& in, bool timeout, const char* t = "",
                                 void (*sink)(const PointerReport&) = nullptr) {
    con::reset();
    fresh_input(t, sink);
    // The whole input goes in as one read; SequencesSplitAcrossReads covers input that comes in
    // pieces.
    term::feed_input(reinterpret_cast<const unsigned char*>(in.data()), in.size());
    // Plays the escape delay running out without any real waiting. This is what turns a lone ESC
    // into key 27 and throws away a sequence that was cut off.
    if (timeout) term::input_timeout();
    // Takes the queue directly rather than through getch, whose 0 for "no key" could not be told
    // from the first byte of an extended key. Iterators do not convert to uint8_t, so the braces
    // build the vector from the range.
    return {con::console.keys.begin(), con::console.keys.end()};
}

// The parameterized tests register as All/KeyMapping; the plain TEST(KeyMapping, ...) ones below
// form a suite of their own.
class KeyMapping : public ::testing::TestWithParam<size_t> {};

TEST_P(KeyMapping, TerminalBytesToPcKeys) {
    const KeyCase& k = key_cases()[GetParam()];
    SCOPED_TRACE(k.name);
    // The same with no terminal description loaded and with each one's key
    // strings added: the common forms hold everywhere.
    for (const char* t : {"", "xterm-256color", "tmux-256color", "screen", "linux"}) {
        SCOPED_TRACE(t);
        // Whether the description could be loaded is not checked here: where it is not installed,
        // these sequences must decode just the same.
        EXPECT_EQ(decode_keys(k.in, k.timeout, t), k.out);
    }
}

INSTANTIATE_TEST_SUITE_P(All, KeyMapping, ::testing::Range<size_t>(0, key_cases().size()),
                         [](const auto& param_info) {
                             std::string n = key_cases()[param_info.param].name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// rxvt's shifted function keys by number, where no description says
// otherwise (the Linux console's own are Shift+F1 on).
TEST(KeyMapping, RxvtShiftedFunctionKeysByNumber) {
    // The numbers skip 27 and 30, the codes do not: 25 and 26 give 0x56 and 0x57, 28 and 29 go on
    // with 0x58 and 0x59, and 31 to 34 end at 0x5D.
    EXPECT_EQ(
        decode_keys("\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~", false),
        (std::vector<uint8_t>{0, 0x56, 0, 0x57, 0, 0x58, 0, 0x59, 0, 0x5A, 0, 0x5B, 0, 0x5C, 0,
                              0x5D}));
}

TEST(KeyMapping, EveryTerminalsOwnKeyStrings) {
    const struct {
        const char* cap;
        // The second byte of the key; the check below puts the 0 in front.
        uint8_t code;
    } caps[] = {{"kcuu1", 0x48}, {"kcud1", 0x50}, {"kcub1", 0x4B}, {"kcuf1", 0x4D},
                {"kpp", 0x49},   {"knp", 0x51},   {"kdch1", 0x53}, {"kich1", 0x52},
                {"khome", 0x47}, {"kend", 0x4F},  {"kf1", 0x3B},   {"kf2", 0x3C},
                {"kf10", 0x44},  {"kf12", 0x86},  {"kPRV5", 0x84}, {"kNXT5", 0x76}};
    for (const char* t :
         {"xterm-256color", "tmux-256color", "screen", "linux", "rxvt-unicode-256color", "vt220"}) {
        SCOPED_TRACE(t);
        // Opened by the test itself to learn which bytes the terminal sends for each key; the
        // decoder loads the same description on its own.
        terminfo::Description d;
        if (!d.open(t)) continue;  // not every description is installed everywhere
        ASSERT_TRUE(term::set_input_terminal(t, term::Charset{}));
        for (const auto& c : caps) {
            std::string seq = d.str(c.cap);
            // An empty string means that this terminal does not define the key.
            if (seq.empty()) continue;
            // decode_keys starts from a fresh state, so it is given the name again and loads the
            // description for each key.
            EXPECT_EQ(decode_keys(seq, false, t), (std::vector<uint8_t>{0, c.code})) << c.cap;
        }
    }
    term::set_input_terminal("", term::Charset{});
}

TEST(KeyMapping, SequencesSplitAcrossReads) {
    con::reset();
    fresh_input();
    // Measured with strlen, so a piece must not contain a NUL byte.
    auto feed = [](const char* s) {
        term::feed_input(reinterpret_cast<const unsigned char*>(s), std::strlen(s));
    };
    // An ESC at the end of a read is not yet a key. As no delay passes in this test, it waits for
    // the next piece instead of becoming 27.
    feed("\x1b");
    feed("[5;");
    EXPECT_TRUE(con::console.keys.empty());
    // Completes the sequence for ctrl PgUp, 0x84, and starts a two-byte character in the same
    // read; the next piece finishes that one as 0x82.
    feed("5~\xC3");
    feed("\xA9");
    EXPECT_EQ(std::vector<uint8_t>(con::console.keys.begin(), con::console.keys.end()),
              (std::vector<uint8_t>{0, 0x84, 0x82}));
}

TEST(KeyMapping, CtrlCRequestsQuit) {
    fresh_input();
    EXPECT_FALSE(term::quit_requested());
    // decode_keys sets up a fresh input before it feeds, so the request seen below comes from this
    // Ctrl+C. It stays set after the call, hence the fresh_input at the end.
    decode_keys("a\x03", false);
    EXPECT_TRUE(term::quit_requested());
    fresh_input();
}

TEST(KeyMapping, EndOfInputRequestsQuit) {
    // Standard input at its end (a closed pipe): the pump reports it as a
    // request to quit and returns instead of waiting for ever.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    // With the write end closed, a read that follows the k finds the end of the input instead of
    // blocking.
    close(fds[1]);
    // The pump reads standard input, so the pipe takes the place of descriptor 0. Up to the
    // restore below the checks are EXPECTs: an ASSERT would return early and leave the pipe in
    // place for later tests.
    int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    con::reset();
    fresh_input();
    // The key that came before the end of the input must still be delivered.
    term::pump(false);
    EXPECT_EQ(con::console.keys.size(), 1u);
    term::pump(true);  // must not hang
    EXPECT_TRUE(term::quit_requested());
    dup2(saved, 0);
    close(saved);
    fresh_input();
}

// ---- Mouse reports --------------------------------------------------------

std::vector<PointerReport> decode_mouse(const std::string& in) {
    // reports is shared by the mouse tests and filled through collect, so it is emptied before
    // each decoding.
    reports.clear();
    con::reset();
    fresh_input("", collect);
    term::feed_input(reinterpret_cast<const unsigned char*>(in.data()), in.size());
    // Without this, a later test that feeds input without setting a sink of its own would still
    // report to collect.
    term::mouse_sink = nullptr;
    return reports;
}

std::string x10(int b, int col, int row) {
    // Each of the three values is sent as one byte, 32 above the number: button 0 at 10,20 becomes
    // 32, 42, 52. Column 200 becomes 232, a byte the decoder must not take for the start of a
    // UTF-8 character. Beyond 223 the sum no longer fits a byte.
    return std::string("\x1b[M") + static_cast<char>(32 + b) + static_cast<char>(32 + col) +
           static_cast<char>(32 + row);
}

struct MouseCase {
    const char* name;
    std::string in;
    // Buttons are numbered 0 left, 1 right, 2 middle, while the terminal sends 1 for middle and 2
    // for right.
    std::vector<PointerReport> out;
};

TEST(MouseDecoding, SgrAndX10) {
    using P = PointerReport;
    // The number in a report is a button plus flags: 32 marks motion and 16 the ctrl key, so 35 is
    // motion with no button held and 16 is a left press. An SGR report ends in M for a press and m
    // for a release. An X10 release is 3 for any button, so the decoder has to remember the last
    // press: 2 followed by 3 must come out as a release of button 1.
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
        // An ASSERT, because the loop below indexes both lists by the same count.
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
    fresh_input("", collect);
    // The cuts fall inside both reports: the SGR one breaks in the middle of its numbers, and the
    // six-byte X10 one after its button byte, so its two coordinates come alone in the last read.
    std::string a = "q\x1b[<0;3", b = ";4Mw" + x10(0, 5, 6).substr(0, 4),
                c = x10(0, 5, 6).substr(4);
    for (const auto& s : {a, b, c})
        term::feed_input(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    // Each report waits for the keys typed before it to be read.
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(con::getch(), 'q');
    // With q read, nothing stands before the first report any more. The second one still waits
    // behind w, so exactly one is delivered.
    term::release_input();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(same(reports[0], {PointerReport::Press, 0, 3, 4}));
    EXPECT_EQ(con::getch(), 'w');
    EXPECT_TRUE(con::console.keys.empty());
    // The same step for the second report, now that w has been read. The sink is still set here
    // and may be cleared only afterwards.
    term::release_input();
    term::mouse_sink = nullptr;
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(same(reports[1], {PointerReport::Press, 0, 5, 6}));
}

// The wheel scrolls through the keys, in line with what was typed: wheel up
// as the Up key, down as Down; outside the 80 x 50 picture it does nothing.
TEST(MouseDecoding, WheelNotchesAreCursorKeys) {
    // 64 is a notch up and 65 a notch down, in both report forms. The edge belongs to the picture:
    // column 80 in row 50 still gives a key, while column 81 or row 51 gives none.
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
        // The sink is set, so a wheel report passed on as a pointer event would show up in
        // reports.
        EXPECT_EQ(decode_keys(c.in, false, "", collect), c.keys);
        term::mouse_sink = nullptr;
        EXPECT_TRUE(reports.empty()) << "a wheel report is never a pointer event";
    }
}

TEST(MouseDecoding, NoSinkDropsReports) {
    term::mouse_sink = nullptr;
    con::reset();
    fresh_input();
    // The X10 report's last three bytes are a space and two exclamation marks, all printable. If
    // the report were not consumed as a whole, they would turn up as typed keys.
    std::string in = "\x1b[<0;1;1M" + x10(0, 1, 1);
    term::feed_input(reinterpret_cast<const unsigned char*>(in.data()), in.size());
    EXPECT_TRUE(con::console.keys.empty());
}

// Without a pointer (keyboard only) every report is read and dropped, the
// wheel's too, and the keys around it come through, also when the pointer
// would say a click waits (it is never asked). A report cut short or
// garbage after its start holds up no key typed later.
TEST(MouseDecoding, WithoutAPointerReportsAreDroppedAndKeysGoOn) {
    // The cases with an empty read show that the delay ends a report. After "0;10" the digits 3
    // and 4 would otherwise extend the column, and in the X10 form, which lacks one byte, the 3
    // would be taken for the row. A byte that cannot belong to an SGR report ends it and is kept
    // as a key: the z in the garbage case, the carriage return in the last one.
    const struct {
        const char* name;
        std::vector<std::string> reads;  // "" stands for the escape delay passing
        std::vector<uint8_t> keys;
    } cases[] = {
        {"sgr press and release", {"\x1b[<0;10;26M\t\x1b[<0;10;26mx"}, {'\t', 'x'}},
        {"x10 press and release", {x10(0, 10, 20) + "a" + x10(3, 10, 20) + "b"}, {'a', 'b'}},
        {"wheel", {"\x1b[<65;3;4Mc" + x10(64, 3, 4)}, {'c'}},
        {"motion", {"\x1b[<35;5;6M" + x10(35, 5, 6) + "d"}, {'d'}},
        {"sgr report split across reads", {"\x1b[<0;1", "0;26M", "e"}, {'e'}},
        {"sgr report cut short", {"\x1b[<0;10", "", "34"}, {'3', '4'}},
        {"x10 report cut short", {"\x1b[M !", "", "34"}, {'3', '4'}},
        {"garbage after the start of a report",
         {"\x1b[<zq", "\x1b[<0;1;", "", "f"},
         {'z', 'q', 'f'}},
        {"a report broken off by a key", {"\x1b[<0;10;2\r"}, {'\r'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        con::reset();
        fresh_input();
        // Claims that a click is always waiting. If the decoder held input back on this answer
        // although there is no sink, the keys after a report would be missing.
        term::mouse_busy = [] { return true; };
        for (const std::string& r : c.reads) {
            if (r.empty())
                term::input_timeout();
            else
                term::feed_input(reinterpret_cast<const unsigned char*>(r.data()), r.size());
        }
        EXPECT_EQ(std::vector<uint8_t>(con::console.keys.begin(), con::console.keys.end()), c.keys);
        // arrived is where input waits its turn; a report left in it would hold back the keys
        // typed after it.
        EXPECT_TRUE(term::input_state.arrived.empty()) << "nothing left waiting";
        // Global like the sink, so it is cleared for the tests that follow.
        term::mouse_busy = nullptr;
    }
}

// ---- A terminal that is not UTF-8 ---------------------------------------------

TEST(KeyMapping, TypedBytesInALocaleThatIsNotUtf8) {
    // The C locale has no printable byte above 0x7F: all are ignored, and a
    // UTF-8 sequence typed anyway does not become a character.
    FakeTerminal t("xterm-256color", 80, 50, "C");
    // Starts from an empty queue, so that the comparison below sees the typed bytes alone.
    con::console.keys.clear();
    // Two literals, because a hex escape runs on over every hex digit that follows: written
    // together, the b would become part of \x9B.
    const std::string typed =
        "a\xE9\xC3\xA9\x9B"
        "b";
    term::feed_input(reinterpret_cast<const unsigned char*>(typed.data()), typed.size());
    // The four bytes above 0x7F vanish. 0x9B can also open a control sequence as a single byte,
    // yet here it must not swallow the b.
    EXPECT_EQ(std::string(con::console.keys.begin(), con::console.keys.end()), "ab");
    con::console.keys.clear();

    // A locale of one byte per character, as ISO 8859-1 maps them: its
    // printable letters become the code page's, its C1 controls nothing.
    std::array<uint8_t, 128> latin1{};
    // The table is indexed by the byte less 0x80, so 0xE9 has slot 105. Slots left at 0 produce no
    // key, which is how 0x9B and 0x85 disappear below.
    latin1[0xE9 - 0x80] = 0x82;  // e acute
    latin1[0xFC - 0x80] = 0x81;  // u diaeresis
    keymap::Decoder d;
    d.set_eight_bit(latin1);
    std::vector<uint8_t> keys;
    // The lambda captures nothing, so it reaches the local vector through a static pointer. The
    // pointer is set in a statement of its own because a static's initializer runs only once, and
    // a repeated run would write to a vector that is gone.
    static std::vector<uint8_t>* sink = nullptr;
    sink = &keys;
    keymap::Output out;
    out.key = [](uint8_t b) { sink->push_back(b); };
    const std::string in = "x\xE9\xFC\x9B\x85y";
    d.feed(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out);
    EXPECT_EQ(keys, (std::vector<uint8_t>{'x', 0x82, 0x81, 'y'}));
    // Puts the global decoding back to no description and the default character set for the tests
    // that follow.
    fresh_input();
}

}  // namespace
