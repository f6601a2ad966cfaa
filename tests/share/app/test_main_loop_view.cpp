// The two spectrum views in the main loop: F3 changes the panel and its
// scale, F3 again gives back exactly the screen and state of a run that
// never left the classic bars, and F3 in an open field is the field's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mouse/mouse.h"
#include "platform/terminal/console.h"
#include "share/app/main_loop.h"
#include "share/input/mouse_ui.h"
#include "share/screen/level_view.h"
#include "share/screen/screen.h"
#include "share/screen/spectrum.h"
#include "share/table/scanner_file.h"

namespace {

StatusWord* view_status = nullptr;
unsigned recorded = 0;

// A tone that moves through the bands, with a little noise: the two views
// draw it differently, and every pass changes some bars.
uint16_t tone_driver(DriverRegs& r) {
    if (r.bx == SB_SET_STATUS) view_status = static_cast<StatusWord*>(r.es_di);
    if (r.bx == SB_IN_VOC) {
        auto* buf = static_cast<unsigned char*>(r.es_di);
        const double f = 300.0 + 170.0 * (recorded % 30);
        for (long i = 0; i < RECORD_LENGTH; ++i) {
            const double t = double(recorded * RECORD_LENGTH + i) / 11000.0;
            const double v = 128.0 + 80.0 * std::sin(2.0 * M_PI * f * t) +
                             double((i * 7919 + recorded * 31) % 9) - 4.0;
            buf[i] = static_cast<unsigned char>(v);
        }
        ++recorded;
        view_status->store(0);
    }
    return 0;
}

void still_mouse(MouseRegs& r) {
    if (r.ax == 0) r.ax = 0xFFFF;
    if (r.ax == 3) {
        r.bx = 0;
        r.cx = 320;
        r.dx = 96;
    }
}

ClockReading fixed_clock() {
    return {12, 34, 56, 1994, 3, 7};
}

constexpr uint8_t F3 = 0x3D;

// What the runs are compared by: the whole screen and the classic state.
struct Picture {
    std::vector<con::Cell> cells;
    std::vector<int16_t> classic;  // fftavg, fill_index, tot_fftavg, fftold
    bool operator==(const Picture&) const = default;
};

Picture picture() {
    Picture p;
    const con::Cell* first = &con::console.cells[0][0];
    p.cells.assign(first, first + con::MAX_ROWS * con::COLS);
    const SpectrumState& s = spectrum;
    p.classic.assign(&s.fftavg[0][0], &s.fftavg[0][0] + 8 * 32);
    p.classic.push_back(s.fill_index);
    p.classic.insert(p.classic.end(), std::begin(s.tot_fftavg), std::end(s.tot_fftavg));
    p.classic.insert(p.classic.end(), std::begin(s.fftold), std::end(s.fftold));
    return p;
}

std::string labels() {
    std::string s;
    for (int row : {2, 5, 9, 13, 16}) {
        for (int c = 2; c <= 4; ++c) s += static_cast<char>(con::cell(c, row).ch);
        s += '|';
    }
    return s;
}
const std::string CLASSIC_LABELS = "100| 75| 50| 25|  0|";
const std::string LEVEL_LABELS = "  0|-15|-30|-45|-60|";

// The glyphs of the bars panel, band by band from the top row down.
std::vector<uint8_t> panel() {
    std::vector<uint8_t> g;
    for (int b = 0; b < 32; ++b)
        for (int row = 2; row <= 16; ++row) g.push_back(con::cell(b + 7, row).ch);
    return g;
}
std::vector<uint8_t> bars(const int16_t* levels) {
    std::vector<uint8_t> g;
    for (int b = 0; b < 32; ++b)
        for (int y = 1; y <= 15; ++y) {
            const int full = levels[b] / 2;
            g.push_back(y > 15 - full ? 0xDB : (y == 15 - full && levels[b] % 2) ? 0xDC : ' ');
        }
    return g;
}

class MainLoopView : public ::testing::Test {
  protected:
    void SetUp() override {
        records_.assign(20, channel_struct{});
        pointers_.clear();
        for (int i = 0; i < 20; ++i) {
            channel_struct& c = records_[i];
            std::snprintf(c.number, sizeof c.number, "%d", i + 1);
            std::snprintf(c.frequency, sizeof c.frequency, "%-10s", "146.520");
            std::snprintf(c.comment, sizeof c.comment, "%-47s", "Repeater");
            pointers_.push_back(&records_[i]);
        }
        saved_clock_ = read_clock;
        read_clock = fixed_clock;
    }
    void TearDown() override {
        table.data = nullptr;
        table.sorted = nullptr;
        sb.driver = nullptr;
        mouse.driver = pointer_driver;
        read_clock = saved_clock_;
        level_view = LevelViewState{};
    }

    // A fresh program state up to the drawn screen, as start-up leaves it.
    void start(int16_t level_shown = 0) {
        recorded = 0;
        con::reset();
        screen = ScreenState{};
        spectrum = SpectrumState{};
        level_view = LevelViewState{};
        level_view.shown = level_shown;
        main_loop = MainLoopState{};
        table.data = records_.data();
        table.sorted = pointers_.data();
        table.num_channels = 20;
        table.changes_made = 0;
        table.filename = "test.scn";
        sb.driver = tone_driver;
        mouse.driver = still_mouse;
        mouse.oldbutton = 0;
        sbSetStatWord(&sbStat);
        allocate_record_buffers();
        draw_initial_screen();
    }

    // Runs `passes` passes; before the passes named in `f3` the key is
    // waiting, and before those in `fft` the FFT button is clicked.
    Picture run(int passes, const std::vector<int>& f3, const std::vector<int>& fft = {}) {
        start();
        for (int p = 0; p < passes; ++p) {
            if (std::count(fft.begin(), fft.end(), p)) process_click(16, 160);
            if (std::count(f3.begin(), f3.end(), p)) {
                con::push_key(0);
                con::push_key(F3);
            }
            EXPECT_TRUE(main_loop_pass());
        }
        return picture();
    }

    std::vector<channel_struct> records_;
    std::vector<channel_struct*> pointers_;
    ClockReading (*saved_clock_)() = nullptr;
};

TEST_F(MainLoopView, F3ShowsTheLevelViewWithItsScale) {
    start();
    for (int p = 0; p < 12; ++p) ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(labels(), CLASSIC_LABELS);
    const std::vector<uint8_t> classic_bars = panel();
    EXPECT_EQ(classic_bars, bars(spectrum.fftold));

    con::push_key(0);
    con::push_key(F3);
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(level_view.shown, 1);
    EXPECT_EQ(labels(), LEVEL_LABELS);
    // The bars drawn in this pass are the level view's, and they are not the
    // classic ones: the same tone reads differently.
    EXPECT_EQ(panel(), bars(level_view.old));
    EXPECT_NE(panel(), bars(spectrum.fftold));
    for (int p = 0; p < 5; ++p) {
        ASSERT_TRUE(main_loop_pass());
        EXPECT_EQ(panel(), bars(level_view.old)) << "pass " << p;
    }
}

// Whichever passes the two presses fall in, and with the spectrum switched
// off and on again before, between or after them, the screen (every cell,
// colours too) and the classic state end exactly as in a run without F3.
TEST_F(MainLoopView, F3TwiceReturnsExactlyToTheClassicView) {
    const struct {
        std::vector<int> f3, fft;
    } cases[] = {
        {{5, 9}, {}},       {{3, 4}, {}},        {{0, 1}, {}},       {{8, 20}, {}},
        {{2, 11}, {6}},     {{7, 9}, {6}},       {{8, 14}, {6, 10}}, {{12, 18}, {6, 10}},
        {{4, 16}, {6, 10}}, {{12, 13}, {2, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "F3 before passes " << testing::PrintToString(c.f3)
                     << ", FFT clicked before " << testing::PrintToString(c.fft));
        const Picture plain = run(24, {}, c.fft);
        const Picture switched = run(24, c.f3, c.fft);
        EXPECT_EQ(level_view.shown, 0);
        EXPECT_TRUE(switched.classic == plain.classic);
        EXPECT_TRUE(switched.cells == plain.cells);
        // In between, the level view was on the panel.
        run(c.f3[1], c.f3, c.fft);
        EXPECT_EQ(labels(), LEVEL_LABELS);
        EXPECT_EQ(panel(), bars(level_view.old));
    }
}

TEST_F(MainLoopView, StartsInTheLevelViewWhenChosen) {
    start(1);
    EXPECT_EQ(labels(), LEVEL_LABELS);
    for (int p = 0; p < 10; ++p) ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(panel(), bars(level_view.old));
    con::push_key(0);
    con::push_key(F3);
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(labels(), CLASSIC_LABELS);
    EXPECT_EQ(panel(), bars(spectrum.fftold));
    for (int p = 11; p < 24; ++p) ASSERT_TRUE(main_loop_pass());
    const Picture from_level = picture();
    // The same passes started in the classic view and never left it.
    EXPECT_TRUE(run(24, {}) == from_level);
}

// With a field open, F3 is one more extended key for the editor: it redraws
// the field and leaves the view and the text alone.
TEST_F(MainLoopView, F3InAnOpenFieldIsTheField) {
    for (int which = 0; which < 2; ++which) {
        start();
        for (int p = 0; p < 3; ++p) ASSERT_TRUE(main_loop_pass());
        screen.edit_index = 0;
        screen.cursor_y = 26;
        if (which == 0) {
            screen.edit_freq = 1;
            screen.cursor_x = 12;
        } else {
            screen.edit_comment = 1;
            screen.cursor_x = 33;
        }
        const channel_struct before = records_[0];
        con::push_key(0);
        con::push_key(F3);
        ASSERT_TRUE(main_loop_pass());
        EXPECT_EQ(level_view.shown, 0);
        EXPECT_EQ(labels(), CLASSIC_LABELS);
        EXPECT_EQ(std::memcmp(&before, &records_[0], sizeof before), 0);
        EXPECT_EQ(panel(), bars(spectrum.fftold));
    }
}

}  // namespace
