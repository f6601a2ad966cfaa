// The two spectrum views in a real terminal: F3 on the demo changes the
// scale and the bars and F3 again brings the classic back; --view level
// starts with the level view; a tone between the classic grid points shows
// as one bar in the level view.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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

std::u32string decode(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += n;
    }
    return out;
}

std::vector<std::u32string> rows_of(const std::string& capture) {
    std::vector<std::u32string> rows;
    std::istringstream in(capture);
    std::string line;
    while (std::getline(in, line)) rows.push_back(decode(line));
    rows.resize(50);
    return rows;
}

char32_t at(const std::vector<std::u32string>& rows, int col, int row) {
    const std::u32string& r = rows[row - 1];
    return col - 1 < static_cast<int>(r.size()) ? r[col - 1] : U' ';
}

constexpr char32_t FULL = U'\u2588', HALF = U'\u2584';

// The scale labels, rows 2, 5, 9, 13 and 16, columns 2 to 4.
std::u32string labels(const std::vector<std::u32string>& rows) {
    std::u32string s;
    for (int row : {2, 5, 9, 13, 16}) {
        for (int c = 2; c <= 4; ++c) s += at(rows, c, row);
        s += U'|';
    }
    return s;
}
const std::u32string CLASSIC_LABELS = U"100| 75| 50| 25|  0|";
const std::u32string LEVEL_LABELS = U"  0|-15|-30|-45|-60|";

// The height of band b's bar in half cells, or -1 when its column is not a
// bar (blanks, at most one half block, full blocks down to the bottom).
int bar_height(const std::vector<std::u32string>& rows, int band) {
    int row = 2;
    while (row <= 16 && at(rows, band + 7, row) == U' ') ++row;
    int h = 0;
    if (row <= 16 && at(rows, band + 7, row) == HALF) {
        h = 1;
        ++row;
    }
    for (; row <= 16; ++row) {
        if (at(rows, band + 7, row) != FULL) return -1;
        h += 2;
    }
    return h;
}

bool all_bars(const std::vector<std::u32string>& rows) {
    for (int b = 0; b < 32; ++b)
        if (bar_height(rows, b) < 0) return false;
    return true;
}

// Everything but the bars and the clock: the frame, labels, list, buttons.
std::vector<std::u32string> outside_bars(std::vector<std::u32string> rows) {
    for (int row = 2; row <= 16; ++row)
        for (int c = 7; c <= 38 && c - 1 < static_cast<int>(rows[row - 1].size()); ++c)
            rows[row - 1][c - 1] = U'.';
    rows[2] = U"";  // the time and date
    return rows;
}

void write_wav(const std::string& path, const std::vector<unsigned char>& samples) {
    auto le = [](std::string& o, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) o += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string o = "RIFF";
    le(o, 36 + samples.size(), 4);
    o += "WAVEfmt ";
    le(o, 16, 4);
    le(o, 1, 2);
    le(o, 1, 2);
    le(o, 11000, 4);
    le(o, 11000, 4);
    le(o, 1, 2);
    le(o, 8, 2);
    o += "data";
    le(o, samples.size(), 4);
    o.append(samples.begin(), samples.end());
    std::ofstream(path, std::ios::binary) << o;
}

class E2EView : public e2e::DemoTest {
  protected:
    // tonegrid on the demo's sound set-up with extra options.
    std::unique_ptr<TmuxSession> demo(const std::string& options) {
        e2e::DemoRun run;
        run.args = options + " demo.scn";
        return start_demo(run);
    }

    bool wait_rows(const TmuxSession& s,
                   const std::function<bool(const std::vector<std::u32string>&)>& pred) {
        return s.wait_for([&](const std::string& capture) { return pred(rows_of(capture)); });
    }
};

TEST_F(E2EView, F3OnTheDemoAndBack) {
    auto s = demo("");
    // Bars standing in every band: the classic picture.
    ASSERT_TRUE(wait_rows(*s, [](const auto& rows) {
        if (!all_bars(rows)) return false;
        for (int b = 0; b < 32; ++b)
            if (bar_height(rows, b) == 0) return false;
        return true;
    })) << s->capture();
    const auto before = rows_of(s->capture());
    EXPECT_EQ(labels(before), CLASSIC_LABELS);

    s->keys("F3");
    ASSERT_TRUE(wait_rows(*s, [](const auto& rows) { return labels(rows) == LEVEL_LABELS; }))
        << s->capture();
    EXPECT_TRUE(wait_rows(*s, [](const auto& rows) { return all_bars(rows); })) << s->capture();
    auto level = rows_of(s->capture());
    {
        auto a = outside_bars(level), b = outside_bars(before);
        for (int row : {2, 5, 9, 13, 16}) a[row - 1] = b[row - 1] = U"";
        EXPECT_EQ(a, b) << "only the bars and the scale change";
    }

    s->keys("F3");
    ASSERT_TRUE(wait_rows(*s, [](const auto& rows) { return labels(rows) == CLASSIC_LABELS; }))
        << s->capture();
    EXPECT_TRUE(wait_rows(*s, [](const auto& rows) { return all_bars(rows); })) << s->capture();
    const auto after = rows_of(s->capture());
    EXPECT_EQ(outside_bars(after), outside_bars(before));

    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(read_file(dir_ + "/demo.scn"), original_) << "switching views changes no file";
}

TEST_F(E2EView, StartsInTheLevelViewWithTheOption) {
    auto s = demo("--view level");
    EXPECT_TRUE(wait_rows(*s, [](const auto& rows) { return labels(rows) == LEVEL_LABELS; }))
        << s->capture();
    EXPECT_TRUE(wait_rows(*s, [](const auto& rows) { return all_bars(rows); })) << s->capture();
    s->keys("F3");
    EXPECT_TRUE(wait_rows(*s, [](const auto& rows) { return labels(rows) == CLASSIC_LABELS; }))
        << s->capture();
    s->keys("Escape");
    EXPECT_EQ(s->wait_exit(), 0);
}

// 2000 Hz lies between the classic grid points, where its bars light every
// band; the level view shows one bar, in band 11 (1976 to 2148 Hz), at
// -6 dBFS: 27 half cells, the bands two or more away nearly empty.
TEST_F(E2EView, ToneBetweenGridPointsIsOneBar) {
    const std::string sound = dir_ + "/sound";
    fs::create_directories(sound + "/drv");
    std::vector<unsigned char> tone(11000 * 4);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<unsigned char>(
            std::lround(128 + 64 * std::sin(2 * M_PI * 2000.0 * double(i) / 11000.0)));
    write_wav(sound + "/tone.wav", tone);
    std::ofstream(sound + "/drv/CT-VOICE.DRV") << "version 2.10\ntype 6\nblaster A220 I5 D1\n"
                                                  "source 1 file tone.wav\nsource 2 file tone.wav\n"
                                                  "source 3 file tone.wav\noutput none\n";
    TmuxSession s(dir_, "SOUND=" + shell_quote(sound) + " BLASTER='A220 I5 D1' " +
                            shell_quote(TONEGRID_BIN) + " --view level demo.scn");
    ASSERT_TRUE(s.wait_text("Sound Analysis / Scanner Management")) << s.capture();
    EXPECT_TRUE(wait_rows(s, [](const auto& rows) {
        if (!all_bars(rows) || std::abs(bar_height(rows, 11) - 27) > 1) return false;
        for (int b = 0; b < 32; ++b)
            if (std::abs(b - 11) >= 2 && bar_height(rows, b) > 4) return false;
        return true;
    })) << s.capture();
    s.keys("Escape");
    EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
