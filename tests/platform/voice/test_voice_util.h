// Sound files and a scripted capture device for the voice driver's tests.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/voice/voice_driver.h"
#include "platform/voice/voice_io.h"
#include "sndblstr/sndblstr.h"
#include "test_files.h"

// An 8-bit unsigned mono WAV holding exactly these samples.
inline void write_wav_u8(const std::string& path, int rate, const std::vector<uint8_t>& samples) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<short> s(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) s[i] = static_cast<short>((samples[i] - 128) * 256);
    sf_write_short(sf, s.data(), static_cast<sf_count_t>(s.size()));
    sf_close(sf);
}

// A 16-bit WAV with `channels` copies of the given samples per frame.
inline void write_wav_s16(const std::string& path, int rate, int channels,
                          const std::vector<short>& samples) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<short> frames;
    for (short v : samples)
        for (int c = 0; c < channels; ++c) frames.push_back(v);
    sf_writef_short(sf, frames.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(sf);
}

// A pattern that shows any shift, repeat or loss.
inline std::vector<uint8_t> test_pattern(size_t n) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((i * 37 + i / 256 * 11 + 5) & 0xFF);
    return p;
}

// A capture device that delivers `total` frames, at most `per_wait` of them
// after each wait, and then nothing (or fails, with `fail`). Frame i is
// (i & 0xFF).
class ScriptedDevice : public voice::FrameDevice {
  public:
    static constexpr size_t kEndless = std::numeric_limits<size_t>::max();

    ScriptedDevice(size_t total, size_t per_wait, std::chrono::milliseconds wait, bool fail = false)
        : total_(total), per_wait_(per_wait), wait_(wait), fail_(fail) {}

    long take(uint8_t* dst, size_t n, std::string& err) override {
        if (sent_ == total_) {
            if (!fail_) return 0;
            err = "device gone";
            return -1;
        }
        if (!ready_) return 0;
        ready_ = false;
        size_t k = std::min({n, per_wait_, total_ - sent_});
        for (size_t i = 0; i < k; ++i) dst[i] = static_cast<uint8_t>(sent_ + i);
        sent_ += k;
        return static_cast<long>(k);
    }
    void wait() override {
        std::this_thread::sleep_for(wait_);
        ready_ = true;
    }

  private:
    size_t total_, per_wait_;
    std::chrono::milliseconds wait_;
    bool fail_;
    size_t sent_ = 0;
    bool ready_ = true;
};

// The driver attached from a text image held here, reporting to `status`;
// closed again after each test.
class AttachedDriver : public ::testing::Test {
  protected:
    void TearDown() override {
        sbClose();
        sb.driver = nullptr;
    }

    void attach_image(const std::string& image, const std::string& sound_dir,
                      const std::string& driver_path) {
        image_ = image;
        sb.driver = voice_driver_attach(reinterpret_cast<const uint8_t*>(image_.data()),
                                        image_.size(), sound_dir, driver_path);
        ASSERT_EQ(sbSetStatWord(&status), 0);
    }

    // The main loop's wait: blocks until the driver has set the word to 0.
    void wait_done() {
        uint16_t v;
        while ((v = status.load()) != 0) status.wait(v);
    }

    StatusWord status{0};

  private:
    std::string image_;
};
