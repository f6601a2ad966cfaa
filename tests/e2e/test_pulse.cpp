// tonegrid on a desktop's sound server: a private PulseAudio server with a
// null sink, a tone played into it, and tonegrid recording the sink's
// monitor through ALSA's default device with the driver file that
// --sound-setup writes. Skipped, with a note, where the server cannot start.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pulse_server.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using e2e::PulseServer;
using e2e::read_file;
using e2e::run_command;
using e2e::shell_quote;
using e2e::TmuxSession;

namespace {

// Screen column col (1-based) of a captured UTF-8 row, as a code point.
char32_t glyph_at(const TmuxSession& s, int col, int row) {
    const std::string line = s.row(row);
    int c = 1;
    for (size_t i = 0; i < line.size(); ++c) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        char32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n && i + k < line.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        if (c == col) return cp;
        i += static_cast<size_t>(n);
    }
    return U' ';
}

// The cells of band b's bar (rows 2 to 16 of column b + 7) that are lit.
int bar_cells(const TmuxSession& s, int band) {
    int n = 0;
    for (int r = 2; r <= 16; ++r) {
        char32_t g = glyph_at(s, band + 7, r);
        if (g == U'\u2588' || g == U'\u2584') ++n;
    }
    return n;
}

// Band 20 stands out: a tone at the centre of FFT bin 21 (21 x 11000 / 64 Hz).
bool band_20_stands_out(const TmuxSession& s) {
    if (bar_cells(s, 20) < 5) return false;
    for (int b = 0; b < 32; ++b)
        if (b != 20 && bar_cells(s, b) > 2) return false;
    return true;
}

class Pulse : public ::testing::Test {
  protected:
    void SetUp() override {
        if (run_command("command -v tmux >/dev/null").status != 0)
            GTEST_SKIP() << "tmux is not installed";
        char tmpl[] = "/tmp/tg-pulse-XXXXXX";
        dir_ = mkdtemp(tmpl);
        server_ = std::make_unique<PulseServer>(dir_);
        if (!server_->start())
            GTEST_SKIP() << "a private PulseAudio server cannot start here (install pulseaudio "
                            "and pulseaudio-utils); its log:\n"
                         << server_->log();
        // 60 s of the tone, as the sink's player reads it.
        std::vector<char> tone(11000 * 60);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<char>(128 + 100 * std::sin(2 * M_PI * 21 * double(i) / 64.0));
        std::ofstream(dir_ + "/tone.raw", std::ios::binary).write(tone.data(), tone.size());
        fs::copy_file(std::string(SOURCE_DIR) + "/demo/demo.scn", dir_ + "/demo.scn");

        // The driver file as a new user would make it.
        auto r = run_command("cd " + shell_quote(dir_) + " && env " + server_->env() + " " +
                             shell_quote(TONEGRID_BIN) + " --sound-setup sound 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_NE(r.out.find("export BLASTER=\"A220 I5 D1 H5 T6\"\n"), std::string::npos) << r.out;
        exports_ = r.out.substr(r.out.find("export SOUND="));
    }
    void TearDown() override {
        server_.reset();
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    std::unique_ptr<TmuxSession> start_tonegrid() {
        std::ofstream(dir_ + "/run.sh") << exports_ << "exec env " << server_->env() << " "
                                        << shell_quote(TONEGRID_BIN) << " demo.scn 2>err.txt\n";
        auto s = std::make_unique<TmuxSession>(dir_, "sh run.sh");
        EXPECT_TRUE(s->wait_text("Sound Analysis / Scanner Management")) << s->capture();
        return s;
    }

    std::string dir_, exports_;
    std::unique_ptr<PulseServer> server_;
};

TEST_F(Pulse, ToneIntoTheSinkShowsInItsBand) {
    server_->play(dir_ + "/tone.raw");
    auto s = start_tonegrid();
    EXPECT_TRUE(s->wait_for([&](const std::string&) { return band_20_stands_out(*s); }, 20))
        << s->capture() << server_->log();
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0) << read_file(dir_ + "/err.txt");
}

// The server killed while tonegrid records: the panel says so, the bars
// fall to silence, and once the server is back the tone shows again, all
// without ending the program.
TEST_F(Pulse, ServerKilledAndRestartedIsRiddenOut) {
    server_->play(dir_ + "/tone.raw");
    auto s = start_tonegrid();
    ASSERT_TRUE(s->wait_for([&](const std::string&) { return band_20_stands_out(*s); }, 20))
        << s->capture();

    server_->stop_player();
    server_->kill();
    EXPECT_TRUE(s->wait_text("Sound input lost, retrying...", 5)) << s->capture();
    EXPECT_TRUE(s->wait_for([&](const std::string&) { return bar_cells(*s, 20) <= 1; }, 5))
        << "the lost input records silence\n"
        << s->capture();

    ASSERT_TRUE(server_->start()) << server_->log();
    server_->play(dir_ + "/tone.raw");
    EXPECT_TRUE(s->wait_for(
        [&](const std::string& screen) {
            return screen.find("Sound input lost") == std::string::npos && band_20_stands_out(*s);
        },
        8))
        << s->capture();
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0) << read_file(dir_ + "/err.txt");
    EXPECT_EQ(read_file(dir_ + "/err.txt"), "");
}

}  // namespace
