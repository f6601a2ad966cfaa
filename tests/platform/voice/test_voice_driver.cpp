#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/voice/test_voice_util.h"
#include "platform/voice/voice_config.h"
#include "platform/voice/voice_driver.h"
#include "platform/voice/voice_io.h"
#include "platform/voice/voice_reopen.h"
#include "sndblstr/sndblstr.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ALSA reads its configuration on first use: a capture device "tgtest" that
// serves the bytes of a raw file (and writes what is played to /dev/null).
// It does not pace, and past the file's end it repeats stale data, so it is
// used for the bytes only.
struct AlsaTestDevice {
    TempDir dir{"tg_voice"};
    std::string infile = dir / "in.raw";
    AlsaTestDevice() {
        std::string conf = dir.write(
            "asound.conf", "pcm.tgtest { type file; slave.pcm null; file \"/dev/null\"; infile \"" +
                               infile + "\"; format raw }\n");
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf).c_str(), 1);
    }
};
AlsaTestDevice alsa_device;

class VoiceDriver : public AttachedDriver {
  protected:
    void attach(const std::string& text) {
        attach_image(text, dir.path().string() + "/", dir / "drv/CT-VOICE.DRV");
    }

    std::vector<uint8_t> record(size_t n, int rate = 11000) {
        std::vector<uint8_t> buf(n, 1);
        EXPECT_EQ(sbInVoc(rate, buf.data(), static_cast<long>(n)), 0);
        wait_done();
        return buf;
    }

    TempDir dir{"tg_voice"};
};

const std::string kHead = "version 2.10\ntype 6\nblaster A220 I5 D1 H5 T6\n";

TEST_F(VoiceDriver, FileSourceDeliversItsSamplesLooping) {
    const auto pattern = test_pattern(600);
    write_wav_u8(dir / "rec/a.wav", 11000, pattern);
    attach(kHead + "source 1 file rec/a.wav\n");
    ASSERT_EQ(sbInit(), 0);
    for (size_t pass = 0; pass < 4; ++pass) {
        auto got = record(274);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], pattern[(pass * 274 + i) % 600]) << "pass " << pass << " byte " << i;
    }
}

// The file is read in stretches of its own length: its samples follow each
// other across a stretch's end and the file's, whatever the file's length
// against a stretch (up to 8192 samples) and a recording.
TEST_F(VoiceDriver, FileSourceLoopsAcrossTheStretchesItReads) {
    // A high rate and recordings under 100 ms, so that the pace costs little
    // time and never counts as fallen behind.
    const struct {
        size_t file_len;
        int rate;
        size_t rec_len, recordings;
    } cases[] = {
        {8192, 64000, 6000, 2},   // the file one stretch exactly
        {9001, 64000, 6000, 3},   // the file's end within its second stretch
        {20000, 64000, 6000, 4},  // stretches end within the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_len);
        const auto pattern = test_pattern(c.file_len);
        const std::string name = "loop" + std::to_string(c.file_len) + ".wav";
        write_wav_u8(dir / name, c.rate, pattern);
        attach(kHead + "source 1 file " + name + "\n");
        size_t pos = 0;
        for (size_t k = 0; k < c.recordings; ++k) {
            const auto got = record(c.rec_len, c.rate);
            for (size_t i = 0; i < got.size(); ++i, ++pos)
                ASSERT_EQ(got[i], pattern[pos % c.file_len]) << "sample " << pos;
        }
    }
}

TEST_F(VoiceDriver, FileSourceKeepsRealTimePace) {
    write_wav_u8(dir / "a.wav", 11000, test_pattern(5000));
    attach(kHead + "source 1 file a.wav\n");
    auto start = Clock::now();
    for (int i = 0; i < 10; ++i) record(274);
    // 2740 samples at 11000 per second: about 249 ms.
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 1s);
}

// The worker sleeps until the next recording is due when it can tell when
// that is; recordings shorter than the last one, or started late, must not
// wait for that time.
TEST_F(VoiceDriver, FileSourceRecordingsOfChangingLengthAndLateStartsKeepTheirPace) {
    const auto pattern = test_pattern(5000);
    write_wav_u8(dir / "a.wav", 11000, pattern);
    attach(kHead + "source 1 file a.wav\n");
    size_t pos = 0;
    auto expect_next = [&](size_t n, std::chrono::milliseconds at_least,
                           std::chrono::milliseconds below) {
        const auto start = Clock::now();
        const auto got = record(n);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, at_least) << n;
        EXPECT_LT(took, below) << n;
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], pattern[(pos + i) % pattern.size()]) << n << " byte " << i;
        pos += n;
    };
    expect_next(2750, 200ms, 1s);        // 250 ms
    expect_next(274, 15ms, 150ms);       // 25 ms, not the 250 of the last one
    expect_next(1100, 70ms, 500ms);      // 100 ms: longer than the last one
    std::this_thread::sleep_for(200ms);  // the program away for a while
    expect_next(274, 15ms, 150ms);
}

TEST_F(VoiceDriver, FileSourceIsMixedAndResampledToTheAskedRate) {
    std::vector<short> sine(22050);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<short>(
            12000 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / 22050.0));
    write_wav_s16(dir / "sine.wav", 22050, 2, sine);
    attach(kHead + "source 1 file sine.wav\n");
    auto got = record(2200);  // 0.2 s at 11000 per second
    int crossings = 0;
    for (size_t i = 201; i < got.size(); ++i) crossings += (got[i - 1] < 128) != (got[i] < 128);
    // 1000 Hz over the last 2000 samples: 2 crossings per period, 181.8 periods.
    EXPECT_NEAR(crossings, 364, 8);
    EXPECT_GT(*std::max_element(got.begin(), got.end()), 128 + 40);
}

TEST_F(VoiceDriver, RecordingCycleAsTheMainLoopRunsIt) {
    const auto pattern = test_pattern(3000);
    write_wav_u8(dir / "cd.wav", 11000, pattern);
    attach(kHead + "source 1 file cd.wav\n");
    EXPECT_EQ(sbSetRecSrc(1), 0);
    EXPECT_EQ(sbSetRecMode(0), 0);
    EXPECT_EQ(sbSpeaker(1), 0);
    std::vector<unsigned char> bufone(274, 1), buftwo(274, 1);
    unsigned char* bufin = nullptr;
    for (size_t pass = 0; pass < 6; ++pass) {
        bufin = bufin == bufone.data() ? buftwo.data() : bufone.data();
        ASSERT_EQ(sbInVoc(11000, bufin, 274), 0);
        wait_done();
        for (size_t i = 0; i < 274; ++i)
            ASSERT_EQ(bufin[i], pattern[pass * 274 + i]) << "pass " << pass << " byte " << i;
    }
    EXPECT_EQ(sbSpeaker(0), 0);
}

TEST_F(VoiceDriver, StopEndsTheRecordingAndLeavesTheBufferAlone) {
    const auto pattern = test_pattern(1000);
    write_wav_u8(dir / "cd.wav", 11000, pattern);
    attach(kHead + "source 1 file cd.wav\n");
    std::vector<uint8_t> big(65536, 1);
    ASSERT_EQ(sbInVoc(11000, big.data(), 65536), 0);  // about 6 s
    EXPECT_NE(status.load(), 0);
    std::vector<uint8_t> other(274);
    EXPECT_NE(sbInVoc(11000, other.data(), 274), 0) << "one transfer at a time";
    std::this_thread::sleep_for(30ms);  // the worker is inside the transfer
    // The buffer fills as the sound comes: 30 ms in, its end is untouched.
    EXPECT_TRUE(std::all_of(big.end() - 1000, big.end(), [](uint8_t b) { return b == 1; }));
    auto asked = Clock::now();
    sbStopVoc();
    EXPECT_LT(Clock::now() - asked, 3s) << "a stop does not wait for the transfer's end";
    EXPECT_EQ(status.load(), 0);
    auto snapshot = big;
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(big, snapshot);
    // Recording starts afresh afterwards.
    auto got = record(274);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), pattern.begin()));
}

// Once the file's pace runs, a recording ends by the clock: the status word
// goes to 0 at its time with nobody calling the driver, one transfer runs at
// a time all the same, and a stop ends it at once.
TEST_F(VoiceDriver, LaterRecordingsEndByTheClock) {
    const auto pattern = test_pattern(5000);
    write_wav_u8(dir / "cd.wav", 11000, pattern);
    attach(kHead + "source 1 file cd.wav\n");
    auto first = record(274);
    ASSERT_TRUE(std::equal(first.begin(), first.end(), pattern.begin()));

    std::vector<uint8_t> buf(274, 1), other(274);
    const auto start = Clock::now();
    ASSERT_EQ(sbInVoc(11000, buf.data(), 274), 0);
    EXPECT_NE(status.load(), 0);
    EXPECT_NE(sbInVoc(11000, other.data(), 274), 0) << "one transfer at a time";
    while (status.load() != 0 && Clock::now() - start < 2s) std::this_thread::sleep_for(1ms);
    const auto took = Clock::now() - start;
    // 274 samples are 25 ms; a recording that waited for anything but the
    // clock would run to the loop's bound. The margin rides out a loaded run.
    EXPECT_GE(took, 20ms);
    EXPECT_LT(took, 1s);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), pattern.begin() + 274));
    auto next = record(274);
    EXPECT_TRUE(std::equal(next.begin(), next.end(), pattern.begin() + 548));

    std::vector<uint8_t> big(33000, 1);  // 3 s
    ASSERT_EQ(sbInVoc(11000, big.data(), 33000), 0);
    std::this_thread::sleep_for(30ms);
    const auto asked = Clock::now();
    sbStopVoc();
    EXPECT_EQ(status.load(), 0);
    wait_done();
    EXPECT_LT(Clock::now() - asked, 1s) << "a stop does not wait for the recording's end";
    auto afresh = record(274);
    EXPECT_TRUE(std::equal(afresh.begin(), afresh.end(), pattern.begin()));
}

// A read that fails in a recording after the first ends it at once and
// fails the next start with the reason, as a failure in the worker does.
TEST_F(VoiceDriver, SourceFailingInALaterRecordingFailsTheNextStart) {
    std::string wav = dir / "cd.wav";
    write_wav_u8(wav, 11000, test_pattern(2000));
    attach(kHead + "source 1 file cd.wav\n");
    record(274);
    std::filesystem::resize_file(wav, 44);
    std::vector<uint8_t> buf(274);
    int started = 0;
    errno = 0;
    // What was read before the file shrank is delivered first.
    for (; started < 20 && sbInVoc(11000, buf.data(), 274) == 0; ++started) wait_done();
    EXPECT_LT(started, 20);
    EXPECT_EQ(errno, EIO);
    const std::string said = voice_driver_last_error();
    EXPECT_EQ(said.rfind("recording source 1: reading \"" + wav + "\" failed", 0), 0u) << said;
    EXPECT_EQ(status.load(), 0);
}

// A file cut short while it plays (emptied, or down to its header) fails
// with what happened, not with the library's "No Error.".
TEST_F(VoiceDriver, FileShrunkWhilePlayingSaysItEndedEarly) {
    for (const uintmax_t size : {uintmax_t{0}, uintmax_t{44}}) {
        SCOPED_TRACE(size);
        const std::string wav = dir / ("shrunk" + std::to_string(size) + ".wav");
        write_wav_u8(wav, 11000, test_pattern(2000));
        attach(kHead + "source 1 file " + wav + "\n");
        record(274);
        std::filesystem::resize_file(wav, size);
        std::vector<uint8_t> buf(274);
        int started = 0;
        for (; started < 20 && sbInVoc(11000, buf.data(), 274) == 0; ++started) wait_done();
        ASSERT_LT(started, 20);
        const std::string said = voice_driver_last_error();
        EXPECT_EQ(said, "recording source 1: reading \"" + wav +
                            "\" failed: the file ended early: it shrank to " +
                            std::to_string(size) + " bytes while it played");
        sbClose();
    }
}

TEST_F(VoiceDriver, CloseDuringARecordingJoinsTheWorker) {
    write_wav_u8(dir / "cd.wav", 11000, test_pattern(1000));
    attach(kHead + "source 1 file cd.wav\n");
    std::vector<uint8_t> big(65536, 1);
    ASSERT_EQ(sbInVoc(11000, big.data(), 65536), 0);
    std::this_thread::sleep_for(30ms);
    auto asked = Clock::now();
    sbClose();
    EXPECT_LT(Clock::now() - asked, 3s);
    EXPECT_EQ(status.load(), 0);
    auto snapshot = big;
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(big, snapshot);
}

TEST_F(VoiceDriver, SourceSwitchAppliesFromTheNextRecording) {
    write_wav_u8(dir / "one.wav", 11000, std::vector<uint8_t>(500, 10));
    write_wav_u8(dir / "two.wav", 11000, std::vector<uint8_t>(500, 200));
    attach(kHead + "source 1 file one.wav\nsource 2 file two.wav\n");
    std::vector<uint8_t> buf(274, 1);
    ASSERT_EQ(sbInVoc(11000, buf.data(), 274), 0);
    EXPECT_EQ(sbSetRecSrc(2), 0);
    wait_done();
    EXPECT_EQ(buf, std::vector<uint8_t>(274, 10)) << "the running recording keeps its source";
    EXPECT_EQ(record(274), std::vector<uint8_t>(274, 200));
    EXPECT_EQ(sbSetRecSrc(1), 0);
    EXPECT_EQ(record(274), std::vector<uint8_t>(274, 10));
    for (int bad : {0, 4, -1}) EXPECT_NE(sbSetRecSrc(bad), 0) << bad;
}

TEST_F(VoiceDriver, ModesTypeAndUnknownFunctions) {
    attach("version 1.2\ntype 3\n");
    EXPECT_EQ(sbGetType(), 3);
    EXPECT_EQ(sbSetRecMode(0), 0);
    for (int mode : {1, 2, 0x100}) EXPECT_NE(sbSetRecMode(mode), 0) << mode;
    DriverRegs r;
    r.bx = 0;
    EXPECT_EQ(sb_call(r), 0x0102);
    r.bx = 99;
    EXPECT_NE(sb_call(r), 0);
}

TEST_F(VoiceDriver, SourceThatCannotBeOpenedFailsTheRecording) {
    attach(kHead + "source 2 file gone.wav\n");
    std::vector<uint8_t> buf(274);
    for (int src : {2, 3}) {  // 3 has no input in the driver file
        EXPECT_EQ(sbSetRecSrc(src), 0);
        EXPECT_NE(sbInVoc(11000, buf.data(), 274), 0) << src;
        EXPECT_EQ(status.load(), 0);
    }
}

TEST_F(VoiceDriver, SourceFailingWhileRecordingFailsTheNextStart) {
    std::string wav = dir / "cd.wav";
    write_wav_u8(wav, 11000, test_pattern(2000));
    attach(kHead + "source 1 file cd.wav\n");
    ASSERT_EQ(sbInit(), 0);  // opens the file
    std::filesystem::resize_file(wav, 44);
    std::vector<uint8_t> buf(274);
    ASSERT_EQ(sbInVoc(11000, buf.data(), 274), 0);
    wait_done();
    testing::internal::CaptureStderr();
    EXPECT_NE(sbInVoc(11000, buf.data(), 274), 0);
    // Nothing is printed while the program has the screen; the reason is kept
    // for its report.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string said = voice_driver_last_error();
    EXPECT_EQ(said.rfind("recording source 1: reading \"" + wav + "\" failed", 0), 0u) << said;
    EXPECT_EQ(status.load(), 0);
}

TEST_F(VoiceDriver, SwitchingToASourceThatCannotOpenFailsTheNextStartWithItsReason) {
    write_wav_u8(dir / "cd.wav", 11000, test_pattern(2000));
    { std::ofstream(dir / "notes.txt") << "not a sound file\n"; }
    attach(kHead + "source 1 file cd.wav\nsource 2 file notes.txt\n");
    ASSERT_EQ(sbInit(), 0);
    record(274);
    sbSetRecSrc(2);
    std::vector<uint8_t> buf(274);
    testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_NE(sbInVoc(11000, buf.data(), 274), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string why = voice_driver_last_error();
    EXPECT_EQ(why.rfind("recording source 2: ", 0), 0u) << why;
    EXPECT_NE(why.find("notes.txt"), std::string::npos) << why;
    EXPECT_EQ(status.load(), 0);
}

// Stands in for ALSA: a device that delivers 300 frames and then nothing on
// its first opening, and a working one after that.
struct StallingAlsa {
    voice::Clock::duration limit = voice::set_capture_stall_limit(100ms);
    // Not opened again: the recording fails as soon as the device does.
    voice::ReopenTiming timing = voice::set_capture_reopen_timing({100ms, 0s});
    int opened = 0;
    StallingAlsa() {
        voice::set_alsa_capture_opener(
            [this](const voice::SourceDesc& desc, unsigned, std::string&) {
                size_t frames = ++opened == 1 ? 300 : ScriptedDevice::kEndless;
                return voice::make_frame_capture(
                    std::make_unique<ScriptedDevice>(frames, 1000, 5ms), desc.name);
            });
    }
    ~StallingAlsa() {
        voice::set_alsa_capture_opener(nullptr);
        voice::set_capture_stall_limit(limit);
        voice::set_capture_reopen_timing(timing);
    }
};

TEST_F(VoiceDriver, CaptureDeviceThatGoesQuietFailsTheRecording) {
    StallingAlsa alsa;
    attach(kHead + "source 1 alsa tgquiet\n");
    ASSERT_EQ(sbInit(), 0);
    auto first = record(274);
    EXPECT_EQ(first[273], 273 & 0xFF);

    std::vector<uint8_t> buf(274, 1);
    const auto start = Clock::now();
    ASSERT_EQ(sbInVoc(11000, buf.data(), 274), 0);
    // The main loop's blocking wait must come back.
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        wait_done();
        woke = true;
    });
    for (auto deadline = Clock::now() + 5s; !woke && Clock::now() < deadline;)
        std::this_thread::sleep_for(5ms);
    if (!woke) {  // free the waiter; the failure is reported below
        sbStopVoc();
        status.notify_all();
    }
    waiter.join();
    ASSERT_TRUE(woke) << "the status word never went back to 0";
    EXPECT_GE(Clock::now() - start, 100ms);
    EXPECT_EQ(buf[25], 299 & 0xFF) << "the frames that came are kept";

    testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_NE(sbInVoc(11000, buf.data(), 274), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(voice_driver_last_error(),
              "recording source 1: ALSA capture device \"tgquiet\" delivers no sound");
    EXPECT_EQ(status.load(), 0);
    // The device is opened afresh for the next recording.
    EXPECT_EQ(record(274)[10], 10);
    EXPECT_EQ(alsa.opened, 2);
}

TEST_F(VoiceDriver, InitNamesTheDeviceAndTheReasonOnOneLine) {
    attach(kHead + "source 1 alsa tg_no_such_pcm\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(sbInit(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nvoice driver: recording source 1: cannot open ALSA capture device "
              "\"tg_no_such_pcm\": No such file or directory\n");
}

TEST_F(VoiceDriver, MixerThatCannotBeSetIsReported) {
    write_wav_u8(dir / "cd.wav", 11000, test_pattern(300));
    attach(kHead + "source 1 file cd.wav\nmixer 1 tg_no_such_ctl \"Capture Source\" CD\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(sbInit(), 3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("mixer control \"Capture Source\" on \"tg_no_such_ctl\""), std::string::npos)
        << err;
    EXPECT_NE(sbSetRecSrc(1), 0);
}

TEST_F(VoiceDriver, AlsaCaptureDeliversTheDeviceBytes) {
    const auto pattern = test_pattern(1000);
    std::ofstream(alsa_device.infile, std::ios::binary)
        .write(reinterpret_cast<const char*>(pattern.data()), 1000);
    attach(kHead + "source 1 alsa tgtest\n");
    ASSERT_EQ(sbInit(), 0);
    for (size_t pass = 0; pass < 3; ++pass) {
        auto got = record(274);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], pattern[pass * 274 + i]) << "pass " << pass << " byte " << i;
    }
}

}  // namespace
