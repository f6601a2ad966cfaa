// tonegrid as a user meets it: the real program in a real terminal emulator,
// driven by keys and mouse reports, on the bundled demo's sound driver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "demo_session.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::run_command;
using e2e::shell_quote;
using e2e::TmuxSession;

namespace {

class E2E : public e2e::DemoTest {
  protected:
    std::unique_ptr<TmuxSession> start(const std::string& term = "tmux-256color") {
        return start_demo({}, term);
    }
};

// The list row for view row k (0..11) is screen row 26 + 2k.
std::string list_row(const TmuxSession& s, int k) {
    return s.row(26 + 2 * k);
}

// Screen column c (1-based) of a captured UTF-8 row.
std::u32string to_u32(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        for (int k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += n;
    }
    return out;
}

char32_t glyph_at(const TmuxSession& s, int col, int row) {
    std::u32string line = to_u32(s.row(row));
    return col - 1 < static_cast<int>(line.size()) ? line[col - 1] : U' ';
}

constexpr char32_t FULL = U'\u2588', HALF = U'\u2584';

int bar_cells(const TmuxSession& s, int band) {
    int n = 0;
    for (int r = 2; r <= 16; ++r) {
        char32_t g = glyph_at(s, band + 7, r);
        if (g == FULL || g == HALF) ++n;
    }
    return n;
}

TEST_F(E2E, StartupPictureAndMovingBars) {
    auto s = start();
    std::string screen = s->capture();
    EXPECT_EQ(to_u32(s->row(1)).substr(0, 10), U"┌───┬─────");
    EXPECT_NE(screen.find("Time:"), std::string::npos);
    EXPECT_NE(screen.find("F2:Save Scanner File"), std::string::npos);
    EXPECT_NE(screen.find("Scanner Filename:   demo.scn"), std::string::npos);
    EXPECT_NE(screen.find("Chan.   Frequency  Dly  L/O  Comment:"), std::string::npos);
    EXPECT_TRUE(std::regex_search(s->row(3), std::regex("[ 12][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << s->row(3);
    // The first list row shows the first record of the file.
    std::string first_line = original_.substr(original_.find('\n') + 1, 16);
    EXPECT_NE(list_row(*s, 0).find(first_line.substr(0, 5)), std::string::npos);
    EXPECT_EQ(glyph_at(*s, 80, 50), U'┘');
    // Bars appear from the second pass: every band shows at least a half cell.
    EXPECT_TRUE(s->wait_for([&](const std::string&) {
        for (int b = 0; b < 32; ++b)
            if (bar_cells(*s, b) == 0) return false;
        return true;
    })) << s->capture();
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(read_file(scn_), original_) << "nothing changed, so nothing may be written";
}

TEST_F(E2E, ScrollKeys) {
    auto s = start();
    auto top_number = [&] {
        std::string r = list_row(*s, 0);
        return r.size() > 1 ? r.substr(1, 5) : std::string();
    };
    std::string at0 = top_number();
    s->text("+");
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return top_number() != at0; }));
    std::string at1 = top_number();
    s->text("-");
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return top_number() == at0; }));
    s->keys("NPage");
    ASSERT_TRUE(s->wait_for(
        [&](const std::string&) { return top_number() != at0 && top_number() != at1; }));
    s->keys("C-NPage");
    // The last twelve records: the bottom row is the file's last record.
    std::string last_line = original_.substr(original_.rfind('\n', original_.size() - 3) + 1, 5);
    EXPECT_TRUE(s->wait_for([&](const std::string&) {
        return list_row(*s, 11).find(last_line) != std::string::npos;
    })) << s->capture();
    s->keys("C-PPage");
    EXPECT_TRUE(s->wait_for([&](const std::string&) { return top_number() == at0; }));
    // Sorting changes only the view.
    s->click(72, 21);
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return glyph_at(*s, 70, 21) == FULL; }));
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(read_file(scn_), original_) << "scrolling and sorting must not rewrite the file";
    // The start-up lines stay on the console below the screen, and what
    // follows starts on a line of its own.
    std::string console = s->capture();
    EXPECT_NE(console.find("CT-VOICE.DRV version 2.10.\nSound Blaster card type: 6.\nSetStat: 0\n"
                           "RecSrc : 0\nRecMode: 0\nSpkOnOf: 0\n"),
              std::string::npos)
        << console;
}

TEST_F(E2E, EditCommentByMouseThenSaveWithF2) {
    auto s = start();
    // Click the first column of the comment of the top list row.
    s->click(31, 26);
    // The click takes two polls (press, release); keys typed before the field
    // is open would go to the list. The open field shows black on light grey.
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        std::istringstream in(s->capture_escapes());
        std::string line;
        for (int i = 0; i < 26; ++i) std::getline(in, line);
        return line.find("[47m") != std::string::npos;
    })) << s->capture_escapes();
    s->text("Hello ");
    s->keys("Enter");
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return list_row(*s, 0).find("Hello ") != std::string::npos;
    })) << s->capture();
    s->keys("F2");
    // The first record line of the file now starts its comment with the text.
    ASSERT_TRUE(s->wait_for(
        [&](const std::string&) {
            std::string f = read_file(scn_);
            size_t l1 = f.find("\r\n") + 2;
            return f.size() > l1 + 27 && f.compare(l1 + 21, 6, "Hello ") == 0;
        },
        10));
    std::string saved = read_file(scn_);
    // Byte-exact: only the comment changed; its old text moved right by six
    // and lost its last six characters.
    size_t l1 = original_.find("\r\n") + 2;
    std::string expect = original_;
    std::string old_comment = original_.substr(l1 + 21, 47);
    expect.replace(l1 + 21, 47, ("Hello " + old_comment).substr(0, 47));
    EXPECT_EQ(saved, expect);
    struct stat before {};
    stat(scn_.c_str(), &before);
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    // F2 cleared the change flag: no second write at exit.
    struct stat after {};
    stat(scn_.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(read_file(scn_), expect);
}

TEST_F(E2E, MouseButtonsAndFlags) {
    auto s = start();
    auto indicator = [&](int col) { return glyph_at(*s, col, 21); };
    ASSERT_EQ(indicator(3), FULL);   // FFT
    ASSERT_EQ(indicator(18), FULL);  // CD
    // Spectrum off, then on: switching on clears the panel and the bars
    // grow again from the bottom.
    s->click(5, 21);
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return indicator(3) == U' '; }));
    s->click(5, 21);
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return indicator(3) == FULL; }));
    // Source buttons: the radio group keeps one set.
    s->click(25, 21);
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return indicator(23) == FULL && indicator(18) == U' ';
    })) << s->row(21);
    s->click(38, 21);
    ASSERT_TRUE(s->wait_for(
        [&](const std::string&) { return indicator(36) == FULL && indicator(23) == U' '; }));
    // Sort by frequency: the indicator moves and the list reorders.
    std::string before = list_row(*s, 0);
    s->click(65, 21);
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return indicator(63) == FULL; }));
    EXPECT_EQ(indicator(56), U' ');
    s->click(58, 21);
    ASSERT_TRUE(s->wait_for(
        [&](const std::string&) { return indicator(56) == FULL && list_row(*s, 0) == before; }));
    // A flag toggle under "Dly" on the top row.
    char32_t flag = glyph_at(*s, 22, 26);
    s->click(22, 26);
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return glyph_at(*s, 22, 26) != flag; }));
    // The scroll bar's down arrow moves the list one line.
    std::string row1 = list_row(*s, 1);
    s->click(79, 49);
    ASSERT_TRUE(s->wait_for([&](const std::string&) {
        return list_row(*s, 0).substr(0, 20) == row1.substr(0, 20);
    })) << s->capture();
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    // The toggle changed the table, so the file was rewritten with the flag.
    std::string saved = read_file(scn_);
    size_t l1 = saved.find("\r\n") + 2;
    EXPECT_NE(saved[l1 + 17], original_[l1 + 17]);
    EXPECT_EQ(saved.size(), original_.size());
}

TEST_F(E2E, HangUpEndsLikeEscAndSaves) {
    auto s = start();
    char32_t flag = glyph_at(*s, 22, 26);
    s->click(22, 26);  // a change, so the end must save
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return glyph_at(*s, 22, 26) != flag; }));
    // Closing the terminal window hangs the program up.
    s->tmux("kill-server");
    for (int i = 0; i < 100 && read_file(scn_) == original_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string saved = read_file(scn_);
    size_t l1 = saved.find("\r\n") + 2;
    EXPECT_NE(saved[l1 + 17], original_[l1 + 17]);
}

// Writes an 8-bit mono WAV file at 11000 samples per second.
void write_wav(const std::string& path, const std::vector<unsigned char>& samples) {
    auto le = [](std::string& o, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) o += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string o = "RIFF";
    le(o, 36 + samples.size(), 4);
    o += "WAVEfmt ";
    le(o, 16, 4);
    le(o, 1, 2);      // PCM
    le(o, 1, 2);      // mono
    le(o, 11000, 4);  // rate
    le(o, 11000, 4);  // bytes per second
    le(o, 1, 2);      // block align
    le(o, 8, 2);      // bits
    o += "data";
    le(o, samples.size(), 4);
    o.append(samples.begin(), samples.end());
    std::ofstream(path, std::ios::binary) << o;
}

TEST_F(E2E, LoudBandRisesAboveTheRest) {
    // A sound card whose CD input plays a loud tone at the centre of band 20
    // (FFT bin 21: 21 x 11000 / 64 Hz).
    std::string sound = dir_ + "/sound";
    fs::create_directories(sound + "/drv");
    std::vector<unsigned char> tone(11000 * 3);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<unsigned char>(128 + 100 * std::sin(2 * M_PI * 21 * i / 64.0));
    write_wav(sound + "/tone.wav", tone);
    std::ofstream(sound + "/drv/CT-VOICE.DRV") << "version 2.10\ntype 6\nblaster A220 I5 D1\n"
                                                  "source 1 file tone.wav\nsource 2 file tone.wav\n"
                                                  "source 3 file tone.wav\noutput none\n";
    std::string cmd = "SOUND=" + shell_quote(sound) + " BLASTER='A220 I5 D1' " +
                      shell_quote(TONEGRID_BIN) + " demo.scn";
    TmuxSession s(dir_, cmd);
    ASSERT_TRUE(s.wait_text("Sound Analysis / Scanner Management")) << s.capture();
    EXPECT_TRUE(s.wait_for([&](const std::string&) {
        if (bar_cells(s, 20) < 5) return false;
        for (int b = 0; b < 32; ++b)
            if (b != 20 && bar_cells(s, b) > 2) return false;
        return true;
    })) << s.capture();
    s.keys("Escape");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(E2E, SourceThatCannotRecordEndsWithItsReasonAndKeepsEdits) {
    std::string sound = dir_ + "/sound";
    fs::create_directories(sound + "/drv");
    write_wav(sound + "/tone.wav", std::vector<unsigned char>(11000, 128));
    std::ofstream(sound + "/notes.txt") << "not a recording\n";
    std::ofstream(sound + "/drv/CT-VOICE.DRV") << "version 2.10\ntype 6\nblaster A220\n"
                                                  "source 1 file tone.wav\n"
                                                  "source 2 file notes.txt\n"
                                                  "source 3 file tone.wav\noutput none\n";
    std::string cmd =
        "SOUND=" + shell_quote(sound) + " BLASTER=A220 " + shell_quote(TONEGRID_BIN) + " demo.scn";
    TmuxSession s(dir_, cmd);
    ASSERT_TRUE(s.wait_text("Sound Analysis / Scanner Management")) << s.capture();
    char32_t flag = glyph_at(s, 22, 26);
    s.click(22, 26);  // an unsaved change
    ASSERT_TRUE(s.wait_for([&](const std::string&) { return glyph_at(s, 22, 26) != flag; }));
    s.click(25, 21);  // Microphone: a source that cannot record
    EXPECT_EQ(s.wait_exit(), 255);
    std::string console = s.capture();
    EXPECT_NE(console.find("Error recording.: Input/output error"), std::string::npos) << console;
    EXPECT_NE(console.find("voice driver: recording source 2: "), std::string::npos) << console;
    EXPECT_NE(console.find("Unsaved changes were kept in"), std::string::npos) << console;
    // The scanner file itself is left as it was; the edit is in the recovery file.
    EXPECT_EQ(read_file(scn_), original_);
    EXPECT_TRUE(fs::exists(scn_ + ".recovery"));
}

// Without a terminal on standard output the program still runs its loop;
// the end of its input ends it as ESC would. Standard output then holds
// exactly the start-up lines.
TEST_F(E2E, StartUpLinesExactlyWithoutATerminal) {
    e2e::DemoRun run;
    run.env = "TERM=xterm-256color";
    std::string cmd = demo_command(run) + " 2>" + shell_quote(dir_ + "/err") + " </dev/null";
    auto r = run_command(cmd);
    EXPECT_EQ(r.status, 0) << read_file(dir_ + "/err");
    EXPECT_EQ(r.out,
              "\nCT-VOICE.DRV version 2.10.\nSound Blaster card type: 6."
              "\nSetStat: 0\nRecSrc : 0\nRecMode: 0\nSpkOnOf: 0");
    EXPECT_EQ(read_file(dir_ + "/err"), "");
    EXPECT_EQ(read_file(scn_), original_);
}

// Start-up failures: plain processes, no terminal needed.
struct StartupCase {
    const char* name;
    std::string env;  // applied after the demo environment
    std::string args;
    int status;
    std::string out;  // exact standard output
    std::string err;  // a text standard error must contain ("" = must be empty)
};

void PrintTo(const StartupCase& c, std::ostream* os) {
    *os << c.name;
}

class StartupFailure : public E2E, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupFailure, MessageAndExitCode) {
    const StartupCase& c = GetParam();
    std::string cmd = "cd " + shell_quote(SOURCE_DIR) +
                      " && . ./demo/demo.env && SOUND=$(cd \"$SOUND\" && pwd) && cd " +
                      shell_quote(dir_) + " && env TERM=xterm-256color env " +
                      std::regex_replace(c.env, std::regex("@DIR@"), dir_) + " " +
                      shell_quote(TONEGRID_BIN) + " " + c.args + " 2>" +
                      shell_quote(dir_ + "/err") + " </dev/null";
    auto r = run_command(cmd);
    std::string err = read_file(dir_ + "/err");
    EXPECT_EQ(r.status, c.status) << r.out << err;
    EXPECT_EQ(r.out, std::regex_replace(c.out, std::regex("@DIR@"), dir_));
    if (c.err.empty())
        EXPECT_EQ(err, "");
    else
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
    EXPECT_EQ(read_file(scn_), original_);
}

const std::string kNoFile =
    "Error opening scanner file:missing.scn\n"
    "You can use 'chanmake' to generate a new scanner file\n"
    "To use a specific file type 'tonegrid <scanner filename>'\n";

// What the demo driver prints before it looks at BLASTER.
const std::string kVersion = "\nCT-VOICE.DRV version 2.10.\nSound Blaster card type: 6.";

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    ::testing::Values(
        StartupCase{"NoMouse", "TERM=dumb", "demo.scn", 0, "", "Mouse not found. Exiting...: "},
        StartupCase{"NoSound", "-u SOUND", "demo.scn", 255,
                    "\nThe SOUND environment variable could not be found.\n",
                    "tonegrid: set SOUND to the directory above drv/CT-VOICE.DRV (installed: "},
        StartupCase{"NoDriverFile", "SOUND=@DIR@", "demo.scn", 255,
                    "\nCould not open @DIR@/drv/CT-VOICE.DRV.\n",
                    "or run 'tonegrid --sound-setup' to write one for this machine.\n"},
        StartupCase{"NoBlaster", "-u BLASTER", "demo.scn", 255,
                    kVersion + "\nCould not find the BLASTER environment variable.\n",
                    "export BLASTER=\"A220 I5 D1 H5 T6\""},
        StartupCase{"BlasterMismatch", "BLASTER='A240 I5 D1 H5 T6'", "demo.scn", 255,
                    kVersion + "\nThe BLASTER environment variable does not match your hardware.\n",
                    ""},
        StartupCase{"MissingScannerFile", "", "missing.scn", 0, kNoFile, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
