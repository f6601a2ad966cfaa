#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/voice/test_voice_util.h"
#include "platform/voice/voice_io.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kStalled = "ALSA capture device \"dev\" delivers no sound";

struct CollectCase {
    const char* name;
    size_t total;     // frames the device delivers
    size_t per_wait;  // at most this many after each wait
    bool fail;        // fails after its frames instead of going quiet
    bool ok;          // the recording completes
    const char* err;  // the reason given when it does not
};

class VoiceCapture : public ::testing::TestWithParam<CollectCase> {};

// 274 frames wanted; the device may be silent for 500 ms at most before a
// recording fails (far above the 20 ms between its frames, even on a loaded
// machine).
TEST_P(VoiceCapture, CollectsFramesUntilTheDeviceGoesQuiet) {
    const CollectCase& c = GetParam();
    constexpr auto kStall = 500ms;
    ScriptedDevice dev(c.total, c.per_wait, 20ms, c.fail);
    voice::TransferControl ctl;
    std::vector<uint8_t> buf(274, 1);
    std::string err;
    const auto start = Clock::now();
    const bool ok = voice::collect_frames(dev, "dev", buf.data(), buf.size(), ctl, kStall, err);
    const auto took = Clock::now() - start;
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(err, c.err);
    const size_t delivered = std::min(c.total, buf.size());
    for (size_t i = 0; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], i < delivered ? static_cast<uint8_t>(i) : 1) << "byte " << i;
    if (!c.ok && !c.fail) {
        EXPECT_GE(took, kStall) << "given up before the device was quiet long";
    }
    EXPECT_LT(took, 5s);
}

INSTANTIATE_TEST_SUITE_P(
    VoiceDevices, VoiceCapture,
    ::testing::Values(CollectCase{"NeverDelivers", 0, 274, false, false, kStalled.c_str()},
                      CollectCase{"GoesQuietPartWay", 100, 40, false, false, kStalled.c_str()},
                      // 28 waits of 20 ms: longer than the limit in all, never without a
                      // frame for that long.
                      CollectCase{"SlowButSteady", ScriptedDevice::kEndless, 10, false, true, ""},
                      CollectCase{"Fails", 50, 274, true, false, "device gone"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(VoiceCaptureStop, StopEndsTheWaitForAQuietDevice) {
    ScriptedDevice dev(0, 274, 5ms);
    voice::TransferControl ctl;
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        ctl.request_stop();
    });
    std::vector<uint8_t> buf(274);
    std::string err;
    const auto start = Clock::now();
    EXPECT_FALSE(voice::collect_frames(dev, "dev", buf.data(), buf.size(), ctl, 60s, err));
    EXPECT_LT(Clock::now() - start, 5s);
    stopper.join();
    EXPECT_EQ(err, "") << "a stop is no failure";
}

}  // namespace
