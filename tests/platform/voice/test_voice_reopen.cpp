// A recording whose device goes away and comes back (a sound server killed
// and restarted), and a device that overruns: through capture devices that
// fail, recover and overrun on command.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/voice/test_voice_util.h"
#include "platform/voice/voice_driver.h"
#include "platform/voice/voice_io.h"
#include "platform/voice/voice_reopen.h"
#include "sndblstr/sndblstr.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The device's state, switched by the test: up, it delivers frames of
// value 7, 55 after each 5 ms wait; down, it fails, and opening it fails.
struct Switchboard {
    std::atomic<bool> up{true};
    std::atomic<int> opens{0};
};

class SwitchedDevice : public voice::FrameDevice {
  public:
    explicit SwitchedDevice(Switchboard& board) : board_(board) {}
    long take(uint8_t* dst, size_t n, std::string& err) override {
        if (!board_.up) {
            err = "device gone";
            return -1;
        }
        if (!ready_) return 0;
        ready_ = false;
        size_t k = std::min<size_t>(n, 55);
        std::fill(dst, dst + k, 7);
        return static_cast<long>(k);
    }
    void wait() override {
        std::this_thread::sleep_for(5ms);
        ready_ = true;
    }

  private:
    Switchboard& board_;
    bool ready_ = true;
};

std::unique_ptr<voice::CaptureSource> open_switched(Switchboard& board, std::string& err) {
    ++board.opens;
    if (!board.up) {
        err = "cannot open: server gone";
        return nullptr;
    }
    return voice::make_frame_capture(std::make_unique<SwitchedDevice>(board), "sw");
}

bool all_are(const std::vector<uint8_t>& b, uint8_t v) {
    return std::all_of(b.begin(), b.end(), [v](uint8_t x) { return x == v; });
}

class VoiceReopen : public ::testing::Test {
  protected:
    std::unique_ptr<voice::CaptureSource> make(voice::ReopenTiming timing) {
        std::string open_err;
        auto first = open_switched(board, open_err);
        return voice::make_reopening_capture(
            std::move(first), [this](std::string& e) { return open_switched(board, e); }, 11000,
            health, timing);
    }
    Switchboard board;
    voice::CaptureHealth health;
    voice::TransferControl ctl;
    std::vector<uint8_t> buf = std::vector<uint8_t>(274, 1);
    std::string err;
};

TEST_F(VoiceReopen, LostDeviceGivesSilenceAtThePaceUntilItIsBack) {
    auto src = make({50ms, 10s});
    ASSERT_TRUE(src->read(buf.data(), buf.size(), ctl, err));
    EXPECT_TRUE(all_are(buf, 7));
    EXPECT_FALSE(health.lost);

    board.up = false;
    // 20 buffers of 274 samples at 11000 per second: 498 ms of silence.
    const auto start = Clock::now();
    for (int i = 0; i < 20; ++i) {
        std::fill(buf.begin(), buf.end(), 1);
        ASSERT_TRUE(src->read(buf.data(), buf.size(), ctl, err)) << err;
        ASSERT_TRUE(all_are(buf, 128)) << "buffer " << i;
        EXPECT_TRUE(health.lost);
    }
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 450ms) << "silence faster than the real pace";
    EXPECT_LT(took, 2s);
    // An attempt every 50 ms: about ten in half a second, never one per buffer.
    EXPECT_GE(board.opens.load(), 1 + 5);
    EXPECT_LE(board.opens.load(), 1 + 12);

    board.up = true;
    bool back = false;
    for (int i = 0; i < 20 && !back; ++i) {
        ASSERT_TRUE(src->read(buf.data(), buf.size(), ctl, err)) << err;
        back = all_are(buf, 7);
    }
    EXPECT_TRUE(back) << "the device was not opened again";
    EXPECT_FALSE(health.lost);
    EXPECT_EQ(err, "");
}

TEST_F(VoiceReopen, DeviceNotBackInTimeFailsWithItsFirstReason) {
    auto src = make({20ms, 300ms});
    board.up = false;
    const auto start = Clock::now();
    int silent = 0;
    while (src->read(buf.data(), buf.size(), ctl, err)) {
        ASSERT_TRUE(all_are(buf, 128));
        ASSERT_LT(++silent, 200) << "never gave up";
    }
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_EQ(err, "device gone");
    EXPECT_TRUE(health.lost);
    src.reset();
    EXPECT_FALSE(health.lost) << "a source that is gone reports nothing lost";
}

TEST_F(VoiceReopen, GiveUpTimeZeroFailsAtOnce) {
    auto src = make({20ms, 0s});
    board.up = false;
    EXPECT_FALSE(src->read(buf.data(), buf.size(), ctl, err));
    EXPECT_EQ(err, "device gone");
    EXPECT_EQ(board.opens.load(), 1);
}

TEST_F(VoiceReopen, StopEndsTheSilence) {
    auto src = make({20ms, 60s});
    board.up = false;
    ASSERT_TRUE(src->read(buf.data(), buf.size(), ctl, err));
    std::thread stopper([&] {
        std::this_thread::sleep_for(30ms);
        ctl.request_stop();
    });
    const auto start = Clock::now();
    while (src->read(buf.data(), buf.size(), ctl, err)) ASSERT_LT(Clock::now() - start, 5s);
    stopper.join();
    EXPECT_EQ(err, "") << "a stop is no failure";
}

// Overruns forced through the capture seam: the recording completes with
// every frame that came, and each overrun is counted.
class OverrunDevice : public voice::FrameDevice {
  public:
    // Overruns at the calls listed (counted from 0), delivers 50 frames at
    // the others; with every_call, it only ever overruns.
    OverrunDevice(std::vector<int> at, bool every_call) : at_(std::move(at)), every_(every_call) {}
    long take(uint8_t* dst, size_t n, std::string&) override {
        const int call = calls_++;
        if (every_ || std::find(at_.begin(), at_.end(), call) != at_.end()) return kOverrun;
        size_t k = std::min<size_t>(n, 50);
        for (size_t i = 0; i < k; ++i) dst[i] = static_cast<uint8_t>(sent_++);
        return static_cast<long>(k);
    }
    void wait() override { std::this_thread::sleep_for(2ms); }

  private:
    std::vector<int> at_;
    bool every_;
    int calls_ = 0;
    uint8_t sent_ = 0;
};

TEST(VoiceOverrun, OverrunsAreCountedAndRiddenOut) {
    std::atomic<unsigned long>& overruns = voice::capture_health().overruns;
    const unsigned long before = overruns;
    OverrunDevice dev({0, 2, 3, 9}, false);
    voice::TransferControl ctl;
    std::vector<uint8_t> buf(274, 1);
    std::string err;
    EXPECT_TRUE(voice::collect_frames(dev, "dev", buf.data(), buf.size(), ctl, 1s, err)) << err;
    EXPECT_EQ(err, "");
    for (size_t i = 0; i < buf.size(); ++i) ASSERT_EQ(buf[i], static_cast<uint8_t>(i));
    EXPECT_EQ(overruns - before, 3u) << "the fourth overrun would have come after the buffer";
}

TEST(VoiceOverrun, DeviceThatOnlyOverrunsStillStalls) {
    OverrunDevice dev({}, true);
    voice::TransferControl ctl;
    std::vector<uint8_t> buf(274);
    std::string err;
    const auto start = Clock::now();
    EXPECT_FALSE(voice::collect_frames(dev, "dev", buf.data(), buf.size(), ctl, 100ms, err));
    EXPECT_GE(Clock::now() - start, 100ms);
    EXPECT_EQ(err, "ALSA capture device \"dev\" delivers no sound");
}

// The driver with an ALSA source whose device goes and comes on command:
// recordings go on in silence, the driver reports the input lost, and the
// sound is back without a failed recording; a device not back in time fails
// the recording as a failed device always did.
class VoiceDriverReopen : public AttachedDriver {
  protected:
    void SetUp() override {
        timing_ = voice::set_capture_reopen_timing({30ms, 1500ms});
        voice::set_alsa_capture_opener(
            [this](const voice::SourceDesc&, unsigned, std::string& err) {
                return open_switched(board, err);
            });
        image_ = "version 2.10\ntype 6\nblaster A220\nsource 1 alsa tgswitch\n";
        attach_image(image_, "", "/nowhere/drv/CT-VOICE.DRV");
        ASSERT_EQ(sbInit(), 0);
    }
    void TearDown() override {
        AttachedDriver::TearDown();
        voice::set_alsa_capture_opener(nullptr);
        voice::set_capture_reopen_timing(timing_);
    }
    // One recording; false when it could not be started.
    bool record() {
        std::fill(buf.begin(), buf.end(), 1);
        if (sbInVoc(11000, buf.data(), static_cast<long>(buf.size())) != 0) return false;
        wait_done();
        return true;
    }
    Switchboard board;
    std::vector<uint8_t> buf = std::vector<uint8_t>(274);
    std::string image_;
    voice::ReopenTiming timing_;
};

TEST_F(VoiceDriverReopen, ServerRestartIsRiddenOut) {
    ASSERT_TRUE(record());
    EXPECT_TRUE(all_are(buf, 7));
    EXPECT_FALSE(voice_driver_input_lost());

    board.up = false;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(record()) << voice_driver_last_error();
        EXPECT_TRUE(all_are(buf, 128));
        EXPECT_TRUE(voice_driver_input_lost());
    }
    board.up = true;
    bool back = false;
    for (int i = 0; i < 20 && !back; ++i) {
        ASSERT_TRUE(record()) << voice_driver_last_error();
        back = all_are(buf, 7);
    }
    EXPECT_TRUE(back);
    EXPECT_FALSE(voice_driver_input_lost());
    EXPECT_EQ(voice_driver_last_error(), "");
}

TEST_F(VoiceDriverReopen, ServerThatStaysAwayFailsTheRecording) {
    ASSERT_TRUE(record());
    board.up = false;
    const auto start = Clock::now();
    int silent = 0;
    while (record()) ASSERT_LT(++silent, 1000);
    EXPECT_GE(Clock::now() - start, 1500ms);
    EXPECT_EQ(voice_driver_last_error(), "recording source 1: device gone");
    EXPECT_FALSE(voice_driver_input_lost());
    EXPECT_EQ(status.load(), 0);
}

}  // namespace
