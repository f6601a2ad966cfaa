// Tone decoding as a user meets it: --decode on the demo's touch tones and
// page in a real terminal, and --decode-file on a recording made here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::run_command;
using e2e::shell_quote;
using e2e::TmuxSession;

namespace {

// Runs the built program against made-up inputs in a scratch directory and checks what a user
// would see or read. One test drives the screen in tmux and then reads the CSV log. Another
// synthesises a recording sample by sample, hands it to write_wav16 and parses the printed events,
// and the last checks the error lines. Each test gets its own directory from SetUp, and every file
// it writes goes there, so the tests share nothing.
class E2EDecode : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tg-e2e-decode-XXXXXX";
        // mkdtemp replaces the X's in place, so the template must be a writable array; dir_ keeps
        // its own copy of the name.
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

// A 16-bit WAV of `channels` channels at `rate`.
void write_wav16(const std::string& path, const std::vector<int16_t>& samples, int rate,
                 int channels) {
    // Samples are interleaved, so their count already covers all the channels and bytes needs no
    // channel factor.
    std::string o;
    // Appends the low n bytes of v, lowest first: 22050 (0x5622) with n = 2 gives 22 56.
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) o += char((v >> (8 * i)) & 0xFF);
    };
    const uint32_t bytes = uint32_t(samples.size() * 2);
    o += "RIFF";
    // The RIFF size leaves out its own 8 byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36.
    le(36 + bytes, 4);
    o += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(uint32_t(channels), 2);
    le(uint32_t(rate), 4);
    // Bytes per second, then bytes per frame: stereo at 22050 Hz gives 88200 and 4.
    le(uint32_t(rate * channels * 2), 4);
    le(uint32_t(channels * 2), 2);
    le(16, 2);
    o += "data";
    le(bytes, 4);
    for (int16_t s : samples) le(uint16_t(s), 2);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program opens it.
    std::ofstream(path, std::ios::binary) << o;
}

TEST_F(E2EDecode, LiveDecodingShowsTheDemosPageAndDigits) {
    if (run_command("command -v tmux >/dev/null").status != 0) GTEST_SKIP() << "no tmux";
    fs::copy_file(std::string(SOURCE_DIR) + "/demo/demo.scn", dir_ + "/demo.scn");
    std::ofstream(dir_ + "/pages.txt") << "# the demo's page\nStation 4,853.2,1433.4\n";
    // SOUND is made absolute while the shell is still in the source directory; after the second cd
    // a relative path would no longer resolve.
    const std::string cmd = "cd " + shell_quote(SOURCE_DIR) +
                            " && . ./demo/demo.env && SOUND=$(cd \"$SOUND\" && pwd) && cd " +
                            shell_quote(dir_) + " && " + shell_quote(TONEGRID_BIN) +
                            " --decode --pages pages.txt --log tones.csv demo.scn";
    TmuxSession s(dir_, cmd);
    ASSERT_TRUE(s.wait_text("Sound Analysis / Scanner Management")) << s.capture();
    // The microphone input of the demo card plays the page and the digits.
    s.click(25, 21);
    EXPECT_TRUE(s.wait_text("Page 853.2 / 1433.4 Hz  (Station 4)", 20)) << s.capture();
    EXPECT_TRUE(s.wait_text("DTMF 15903#", 20)) << s.capture();
    // The events stay inside the panel's note rows.
    bool in_rows = false;
    for (int r = 8; r <= 10; ++r)
        in_rows = in_rows || s.row(r).find("Page 853.2 / 1433.4 Hz") != std::string::npos;
    EXPECT_TRUE(in_rows) << s.capture();
    s.keys("Escape");
    EXPECT_EQ(s.wait_exit(), 0);
    // Read only after the program has exited, when it can add no more to the log.
    const std::string log = read_file(dir_ + "/tones.csv");
    EXPECT_TRUE(std::regex_search(
        log,
        std::regex(
            R"(\d{4}-\d\d-\d\dT[0-9:.]+[+-]\d\d:\d\d,page,853\.2/1433\.4,0\.[89]\d/1\.[34]\d,Station 4\n)")))
        << log;
    EXPECT_NE(log.find(",dtmf,15903#,"), std::string::npos) << log;
}

TEST_F(E2EDecode, DecodeFilePrintsEachEventOnALine) {
    // A stereo recording: touch tones "5551212#" from 0.5 s, a page 600.9 /
    // 788.5 Hz from 4 s (1 s + 3 s), a long tone of 445.7 Hz for 6 s from
    // 9 s, with a little noise. At 22050 Hz it goes through the polyphase
    // resampler, at 44101 Hz through libsamplerate, at 11000 Hz through
    // neither.
    for (const int rate : {22050, 44101, 11000}) {
        SCOPED_TRACE(rate);
        std::vector<double> x(size_t(16.0 * rate), 0.0);
        // Adds to x rather than overwriting, so the frequencies of a pair sum. The 4 ms ramps at
        // both ends avoid clicks: 2 ms in, the envelope is 0.5.
        auto tone = [&](double start, double len, std::vector<double> hz, double amp) {
            for (size_t i = size_t(start * rate); i < size_t((start + len) * rate); ++i) {
                double t = double(i) / rate - start;
                double env = std::min({1.0, t / 0.004, (len - t) / 0.004});
                for (double f : hz) x[i] += amp * env * std::sin(2 * M_PI * f * t);
            }
        };
        const double lo[] = {770, 770, 770, 697, 697, 697, 697, 941};
        const double hi[] = {1336, 1336, 1336, 1209, 1336, 1209, 1336, 1477};
        // Each digit sounds for 80 ms and is followed by 70 ms of silence, which keeps the
        // repeated 5s apart.
        for (int k = 0; k < 8; ++k) tone(0.5 + 0.15 * k, 0.08, {lo[k], hi[k]}, 0.2);
        tone(4.0, 1.0, {600.9}, 0.4);
        tone(5.0, 3.0, {788.5}, 0.4);
        tone(9.0, 6.0, {445.7}, 0.4);
        std::vector<int16_t> pcm;
        // Reseeded for each rate, so the noise is the same on every run.
        uint32_t seed = 1;
        for (double v : x) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits scale to 0..1, giving noise within 0.01 either way. With the 0.4
            // tones the peak is about 0.41 * 32000 = 13120, well inside 16 bits.
            double n = (double(seed >> 8) / double(1 << 24) - 0.5) * 0.02;
            int16_t s = int16_t(std::lround((v + n) * 32000));
            pcm.push_back(s);
            pcm.push_back(s);
        }
        write_wav16(dir_ + "/rec.wav", pcm, rate, 2);
        std::ofstream(dir_ + "/pages.txt") << "Station 4,600.9,788.5\n";

        auto r = run_command(shell_quote(TONEGRID_BIN) + " --decode-file " +
                             shell_quote(dir_ + "/rec.wav") + " --pages " +
                             shell_quote(dir_ + "/pages.txt") + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        std::istringstream in(r.out);
        std::string line;
        std::vector<std::string> lines;
        while (std::getline(in, line)) lines.push_back(line);
        // Fatal, because the checks below index lines[0] to lines[2]. Standard error is merged in,
        // so a stray warning fails here too.
        ASSERT_EQ(lines.size(), 3u) << r.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[0], m, std::regex(R"((\d+\.\d{3}) dtmf 5551212#)")))
            << lines[0];
        EXPECT_NEAR(std::stod(m[1]), 0.5, 0.03);
        ASSERT_TRUE(std::regex_match(
            lines[1], m,
            std::regex(R"((\d+\.\d{3}) page (\d+\.\d)/(\d+\.\d) (\d\.\d\d)/(\d\.\d\d) Station 4)")))
            << lines[1];
        EXPECT_NEAR(std::stod(m[1]), 4.0, 0.05);
        // Printed to one decimal, 600.8 to 601.0 pass and 601.1 does not.
        EXPECT_NEAR(std::stod(m[2]), 600.9, 0.15);
        EXPECT_NEAR(std::stod(m[3]), 788.5, 0.15);
        EXPECT_NEAR(std::stod(m[4]), 1.0, 0.05);
        EXPECT_NEAR(std::stod(m[5]), 3.0, 0.05);
        ASSERT_TRUE(std::regex_match(lines[2], m,
                                     std::regex(R"((\d+\.\d{3}) longtone (\d+\.\d) (\d\.\d\d))")))
            << lines[2];
        EXPECT_NEAR(std::stod(m[1]), 9.0, 0.05);
        EXPECT_NEAR(std::stod(m[2]), 445.7, 0.15);
        EXPECT_NEAR(std::stod(m[3]), 6.0, 0.05);
    }
}

TEST_F(E2EDecode, DecodeFileThatCannotBeReadSaysSoOnOneLine) {
    std::ofstream(dir_ + "/junk.wav") << "not a sound file at all";
    struct {
        std::string file, message;
    } cases[] = {
        {dir_ + "/missing.wav",
         "tonegrid: cannot open " + dir_ + "/missing.wav: No such file or directory\n"},
        {dir_ + "/junk.wav", "tonegrid: cannot read " + dir_ + "/junk.wav: "},
    };
    for (const auto& c : cases) {
        // The order of the redirections matters: standard error takes over the captured output
        // first, then standard output alone is discarded.
        auto r = run_command(shell_quote(TONEGRID_BIN) + " --decode-file " + shell_quote(c.file) +
                             " 2>&1 >/dev/null");
        EXPECT_EQ(r.status, 1);
        // A prefix match, as the junk file's message leaves the reason after the colon open.
        EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    // A bad pages file is refused before the recording is read.
    std::ofstream(dir_ + "/pages.txt") << "Station 4,600.9\n";
    // The recording is missing as well, so getting only the pages error proves which is checked
    // first.
    auto r = run_command(shell_quote(TONEGRID_BIN) + " --decode-file " +
                         shell_quote(dir_ + "/missing.wav") + " --pages " +
                         shell_quote(dir_ + "/pages.txt") + " 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "tonegrid: pages file " + dir_ + "/pages.txt:1: expected NAME,A_HZ,B_HZ\n");
}

}  // namespace
