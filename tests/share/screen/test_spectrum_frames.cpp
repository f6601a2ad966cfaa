/*
 * Drives the spectrum analysis with made-up sample buffers and checks the numbers it leaves in the
 * global spectrum state. A pass runs analyze_buffer, which sums the levels of four 64-sample
 * blocks into the current row of fftavg, then average_frames, which turns that sum into a frame,
 * moves fill_index on and updates the totals over the eight rows. The tests follow these stages in
 * turn: row sums, frames, totals, the ring's wrap and the drawn levels in fftold. Both spectrum
 * and screen are globals, so they are reset between tests, and spectrum also between cases.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "share/screen/screen.h"
#include "share/screen/spectrum.h"

namespace {

using Buffer = std::array<unsigned char, 274>;

// Zero samples except `value` at sample `at` of each block in `blocks`.
Buffer impulses(unsigned char value, std::initializer_list<int> blocks, int at = 0) {
    // The braces zero the array, which would otherwise hold indeterminate values. Block k covers
    // bytes 16 + 64k to 79 + 64k, so block 3 starts at byte 208.
    Buffer buf{};
    for (int k : blocks) buf[16 + 64 * k + at] = value;
    return buf;
}

class SpectrumFrames : public testing::Test {
  protected:
    void SetUp() override {
        spectrum = SpectrumState{};
        screen.FFT_on = 1;
    }
    void TearDown() override { screen = ScreenState{}; }

    // One main-loop pass as far as the frames go.
    static void pass(const Buffer& buf) {
        // Matches the four blocks in a buffer: a row sum of 108 becomes a frame of 27.
        spectrum.num_added = 4;
        analyze_buffer(buf.data());
        average_frames();
    }
    static void expect_all(const int16_t* values, int want, const char* what) {
        for (int b = 0; b < 32; ++b) EXPECT_EQ(values[b], want) << what << " band " << b;
    }
};

TEST_F(SpectrumFrames, BlockLevelsSumIntoTheFrame) {
    // An impulse at the start of a block has the real part `value` in every bin.
    struct Case {
        unsigned char value;
        std::initializer_list<int> blocks;
        int row_sum, frame;
    };
    const Case cases[] = {
        {10, {0}, 3, 0},  // 2.7 truncated, plus one; 3 / 4 rounds down
        {10, {0, 1, 2, 3}, 12, 3},
        {10, {3}, 3, 0},    // the last block ends at byte 271
        {100, {0}, 27, 6},  // 27 + 1 capped at 27
        {100, {0, 1, 2, 3}, 108, 27},
        {255, {1, 2}, 54, 13},
        {1, {0, 1, 2, 3}, 4, 1},  // a positive real part below 100/27 still counts 1
        {37, {0, 1, 2, 3}, 40, 10},
        {0, {0, 1, 2, 3}, 0, 0},  // zero adds nothing, not 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "value " << int(c.value) << " in " << c.blocks.size() << " blocks");
        spectrum = SpectrumState{};
        spectrum.num_added = 4;
        // The temporary buffer lives until the end of this statement, so the pointer stays valid
        // during the call. The raw sum has to be checked before average_frames replaces it with
        // the frame in the same row.
        analyze_buffer(impulses(c.value, c.blocks).data());
        expect_all(spectrum.fftavg[0], c.row_sum, "row sum");
        average_frames();
        expect_all(spectrum.fftavg[0], c.frame, "frame");
    }
}

TEST_F(SpectrumFrames, LevelFollowsTheSignedRealPartNotTheMagnitude) {
    // An impulse at sample 1: bin k is 100 e^(-2 pi i k / 64), whose real part
    // is positive for bins 1 to 15 and negative for bins 17 to 32.
    Buffer buf = impulses(100, {0, 1, 2, 3}, 1);
    spectrum.num_added = 4;
    analyze_buffer(buf.data());
    // Band b shows bin b + 1. Band 15 is left out because the real part of bin 16 is zero in exact
    // arithmetic, so rounding alone would decide its sign.
    for (int b = 0; b < 15; ++b) EXPECT_GT(spectrum.fftavg[0][b], 0) << b;
    for (int b = 16; b < 32; ++b) EXPECT_EQ(spectrum.fftavg[0][b], 0) << b;
}

TEST_F(SpectrumFrames, BytesOutsideTheAnalysedStretchHaveNoEffect) {
    std::mt19937 gen(42);
    Buffer buf;
    for (auto& byte : buf) byte = static_cast<unsigned char>(gen());
    Buffer other = buf;
    for (int i : {0, 5, 15, 272, 273}) other[i] = static_cast<unsigned char>(~buf[i]);
    for (int i = 0; i < 16; ++i) other[i] = static_cast<unsigned char>(255 - i);

    pass(buf);
    pass(buf);
    // A copy of the whole state, taken before the reset so that the second run starts equally
    // fresh.
    const SpectrumState first = spectrum;
    spectrum = SpectrumState{};
    pass(other);
    pass(other);
    for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 32; ++b) EXPECT_EQ(spectrum.fftavg[r][b], first.fftavg[r][b]);
    for (int b = 0; b < 32; ++b) EXPECT_EQ(spectrum.tot_fftavg[b], first.tot_fftavg[b]) << b;
    // And the random stretch did reach some bands.
    int lit = 0;
    // Without this check the comparison above would also pass if both runs gave nothing but zeros.
    for (int b = 0; b < 32; ++b) lit += first.fftavg[0][b] > 0;
    EXPECT_GT(lit, 0);
}

TEST_F(SpectrumFrames, FirstPassOnTheBufferOfOnesGivesOneEverywhere) {
    for (int16_t on : {int16_t{1}, int16_t{0}}) {
        SCOPED_TRACE(on);
        spectrum = SpectrumState{};
        screen.FFT_on = on;
        Buffer ones;
        // A constant block has all its energy in bin 0, which no band shows, so the frame is 0.
        // The total is still 1, with the display on or off.
        ones.fill(1);
        pass(ones);
        expect_all(spectrum.fftavg[0], 0, "frame");
        expect_all(spectrum.tot_fftavg, 1, "total");
    }
}

TEST_F(SpectrumFrames, SteadyStateFixedPoints) {
    struct Case {
        unsigned char value;
        int level, total;
    };
    // The total has a floor of 1, reached with silent frames, and a ceiling of 30, which levels 26
    // and 27 both reach.
    const Case cases[] = {{0, 0, 1},    {1, 1, 2},    {15, 5, 6},   {37, 10, 12},
                          {71, 20, 23}, {93, 26, 30}, {100, 27, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        spectrum = SpectrumState{};
        const Buffer buf = impulses(c.value, {0, 1, 2, 3});
        // Eight passes fill the ring; 40 go round it five times, so nothing of the empty start is
        // left in the total.
        for (int i = 0; i < 40; ++i) pass(buf);
        expect_all(spectrum.fftavg[0], c.level, "frame");
        expect_all(spectrum.tot_fftavg, c.total, "total");
    }
}

TEST_F(SpectrumFrames, FullLevelRisesInEightPasses) {
    const Buffer loud = impulses(100, {0, 1, 2, 3});
    // Each pass replaces one empty row with a frame of 27, so the total climbs until all eight
    // rows are loud and then stays at 30.
    const int want[] = {4, 8, 12, 16, 19, 23, 27, 30, 30};
    for (int i = 0; i < 9; ++i) {
        pass(loud);
        expect_all(spectrum.tot_fftavg, want[i], ("pass " + std::to_string(i + 1)).c_str());
    }
}

TEST_F(SpectrumFrames, RingWrapsAfterEightPasses) {
    pass(impulses(100, {0, 1, 2, 3}));  // frame 27 into row 0
    EXPECT_EQ(spectrum.fill_index, 1);
    for (int i = 2; i <= 8; ++i) {
        pass(Buffer{});
        EXPECT_EQ(spectrum.fill_index, i % 8) << i;
    }
    expect_all(spectrum.fftavg[0], 27, "row 0 before the wrap");
    // The row must start from zero again: adding this pass's 12 to the old 27 would give 39 / 4 =
    // 9 and not 3.
    pass(impulses(10, {0, 1, 2, 3}));  // the ninth pass overwrites row 0 with frame 3
    EXPECT_EQ(spectrum.fill_index, 1);
    expect_all(spectrum.fftavg[0], 3, "row 0 after the wrap");
    for (int r = 1; r < 8; ++r) expect_all(spectrum.fftavg[r], 0, "other rows");
}

TEST_F(SpectrumFrames, FftoldFollowsTheDrawnLevelsOnlyWhileTheDisplayIsOn) {
    const Buffer loud = impulses(100, {0, 1, 2, 3});
    pass(loud);
    pass(loud);
    // The total itself has already reached 8 here, so fftold runs one pass behind it.
    expect_all(spectrum.fftold, 4, "the total of pass 1, drawn in pass 2");

    screen.FFT_on = 0;
    for (int i = 0; i < 3; ++i) pass(loud);
    expect_all(spectrum.fftold, 4, "frozen");
    // 19 is the total after five loud passes, two with the display on and three with it off.
    expect_all(spectrum.tot_fftavg, 19, "the analysis goes on");

    screen.FFT_on = 1;
    pass(loud);
    // The sixth pass takes over the total left by the fifth, jumping from 4 to 19 without the
    // steps between.
    expect_all(spectrum.fftold, 19, "following again");
}

}  // namespace
