/*
 * Checks the sb* wrappers without a sound card by pointing sb.driver at a fake that records the
 * registers and returns a preset value. A table pairs wrapper calls with the registers they must
 * load, and a second test varies the driver's result. calls and fake_result are shared by these
 * tests, so they are set again before they matter. sbLoadVoc is tested apart from this, on files
 * in a scratch directory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/voice/test_voice_util.h"
#include "sndblstr/sndblstr.h"

namespace {

// Holds copies, so a test sees the registers as they stood at the moment of the call.
std::vector<DriverRegs> calls;
uint16_t fake_result = 0;

uint16_t fake_driver(DriverRegs& r) {
    calls.push_back(r);
    return fake_result;
}

class SbCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        sb.driver = fake_driver;
    }
    // Takes the fake out again, so it does not stay installed after the test that needed it.
    void TearDown() override { sb.driver = nullptr; }
};

// Only the addresses count. The fake never reads through es_di, so eight bytes are enough even
// where a row passes a length of 0x12345.
unsigned char buffer[8];
StatusWord status{0};

struct WrapperCase {
    const char* name;
    std::function<int()> call;  // returns the wrapper's result, or 0 for void ones
    uint16_t bx, ax, dx, cx;
    void* es_di;
    bool returns_result;
};

TEST_F(SbCalls, EachWrapperIsOneCallWithItsRegisters) {
    // A recording length is split into high word dx and low word cx: 0x12345 gives 1 and 0x2345,
    // 65536 gives 1 and 0, and 274 leaves dx at 0. sbSpeaker passes on just the lowest bit, so 2
    // becomes 0 and 3 becomes 1. Void wrappers use the comma operator to yield the 0 that the
    // function type needs.
    const WrapperCase cases[] = {
        {"sbInit", [] { return sbInit(); }, 3, 0, 0, 0, nullptr, true},
        {"sbGetType", [] { return sbGetType(); }, 20, 0, 0, 0, nullptr, true},
        {"sbClose", [] { return sbClose(), 0; }, 9, 0, 0, 0, nullptr, false},
        {"sbSpeaker 1", [] { return sbSpeaker(1); }, 4, 1, 0, 0, nullptr, true},
        {"sbSpeaker 0", [] { return sbSpeaker(0); }, 4, 0, 0, 0, nullptr, true},
        {"sbSpeaker 2", [] { return sbSpeaker(2); }, 4, 0, 0, 0, nullptr, true},
        {"sbSpeaker 3", [] { return sbSpeaker(3); }, 4, 1, 0, 0, nullptr, true},
        {"sbSetStatWord", [] { return sbSetStatWord(&status); }, 5, 0, 0, 0, &status, true},
        {"sbOutVoc", [] { return sbOutVoc(buffer); }, 6, 0, 0, 0, buffer, true},
        {"sbInVoc 274", [] { return sbInVoc(11000, buffer, 274); }, 7, 11000, 0, 274, buffer, true},
        {"sbInVoc 65536", [] { return sbInVoc(11000, buffer, 65536); }, 7, 11000, 1, 0, buffer,
         true},
        {"sbInVoc 0x12345", [] { return sbInVoc(22050, buffer, 0x12345); }, 7, 22050, 1, 0x2345,
         buffer, true},
        {"sbStopVoc", [] { return sbStopVoc(), 0; }, 8, 0, 0, 0, nullptr, false},
        {"sbPauseOut", [] { return sbPauseOut(); }, 10, 0, 0, 0, nullptr, true},
        {"sbResumeOut", [] { return sbResumeOut(); }, 11, 0, 0, 0, nullptr, true},
        {"sbSetRecMode", [] { return sbSetRecMode(0); }, 16, 0, 0, 0, nullptr, true},
        {"sbSetRecSrc 3", [] { return sbSetRecSrc(3); }, 17, 3, 0, 0, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so without this the second row would already find
        // two recorded calls.
        calls.clear();
        fake_result = 0xBEEF;
        int result = c.call();
        // Must stop the test on failure, since calls[0] is read next.
        ASSERT_EQ(calls.size(), 1u);
        const DriverRegs& r = calls[0];
        EXPECT_EQ(r.bx, c.bx);
        EXPECT_EQ(r.ax, c.ax);
        EXPECT_EQ(r.dx, c.dx);
        EXPECT_EQ(r.cx, c.cx);
        EXPECT_EQ(r.es_di, c.es_di);
        if (c.returns_result) {
            // 0xBEEF has its top bit set, so a wrapper that went through a signed 16-bit type
            // would return -16657 instead of 48879.
            EXPECT_EQ(result, 0xBEEF) << "the driver's result comes back unchanged";
        }
    }
}

TEST_F(SbCalls, ResultsPassThroughUnchanged) {
    for (const int v : {0, 1, 5, 0x7FFF}) {
        fake_result = static_cast<uint16_t>(v);
        EXPECT_EQ(sbInVoc(11000, buffer, 274), v);
        EXPECT_EQ(sbSetRecSrc(1), v);
        EXPECT_EQ(sbInit(), v);
    }
}

class SbLoadVoc : public ::testing::Test {
  protected:
    TempDir dir{"tg_voice"};
};

TEST_F(SbLoadVoc, ReturnsTheDataAfterTheHeader) {
    std::string bytes(26, 'H');
    // The bytes start with 0 and wrap past 255, so zeros lie inside the data and a loader that
    // stopped at one would fail the comparison.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7);
    std::string p = dir.write("a.voc", bytes);
    unsigned char* data = sbLoadVoc(p.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, bytes.data() + 26, 300), 0);
    // The block belongs to the caller and is released with free, not delete.
    std::free(data);
}

TEST_F(SbLoadVoc, NullForMissingOrShortFiles) {
    EXPECT_EQ(sbLoadVoc((dir / "none.voc").c_str()), nullptr);
    // 25 is one byte short of the 26-byte header, the longest length that must still be refused.
    for (int len : {0, 1, 25}) {
        std::string p = dir.write("short.voc", std::string(static_cast<size_t>(len), 'x'));
        EXPECT_EQ(sbLoadVoc(p.c_str()), nullptr) << len << " bytes";
    }
    // A directory opens on this system but cannot be read.
    EXPECT_EQ(sbLoadVoc(dir.path().c_str()), nullptr);
}

TEST_F(SbLoadVoc, HeaderOnlyGivesAnEmptyBlock) {
    std::string p = dir.write("empty.voc", std::string(26, 'H'));
    unsigned char* data = sbLoadVoc(p.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 0) << "the block ends in a terminator";
    std::free(data);
}

}  // namespace
