// Where our voice driver's sound comes from and goes to: ALSA capture and
// playback, an audio file played as live input, and the ALSA mixer. Each
// lives in its own file under platform/voice/.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/voice/voice_config.h"

namespace voice {

using Clock = std::chrono::steady_clock;

// Stop and pause requests for the transfer a worker runs; its waits wake at
// once on a stop.
class TransferControl {
  public:
    void request_stop();
    void reset();
    bool stopped();
    void set_paused(bool paused);
    // Sleeps until t; false when a stop came first.
    bool sleep_until(Clock::time_point t);
    // Waits while paused; false when a stop came.
    bool wait_unpaused();

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool paused_ = false;
};

// Keeps a stream to real-time pace: samples up to pos are due at
// base + pos / rate. A stream that fell far behind (the reader was away)
// starts afresh from now instead of catching up in a burst.
class Pacer {
  public:
    explicit Pacer(unsigned rate) : rate_(rate) {}
    // Sleeps until the samples up to pos + n are due; false on a stop.
    bool advance(size_t n, TransferControl& ctl);
    // Takes the next n samples without waiting and tells when they are due,
    // `now` being the time; none before the first advance, which starts the
    // pace.
    std::optional<Clock::time_point> take_at(size_t n, Clock::time_point now);

  private:
    Clock::time_point take(size_t n, Clock::time_point now);

    unsigned rate_;
    bool started_ = false;
    Clock::time_point base_;
    uint64_t pos_ = 0;
};

class CaptureSource {
  public:
    virtual ~CaptureSource() = default;
    // Fills dst with the next n samples, 8-bit unsigned mono. False on a stop
    // (ctl stopped, err empty) or a failure (err set).
    virtual bool read(uint8_t* dst, size_t n, TransferControl& ctl, std::string& err) = 0;
    // For a source paced by the clock, once its pace runs: fills dst with the
    // next n samples at once and tells when they are due (`now` being the
    // time), so that the recording can end by the clock without a thread
    // waiting for it. None for a device that signals its own frames, and on a
    // failure (err set).
    virtual std::optional<Clock::time_point> read_ahead(uint8_t*, size_t, Clock::time_point,
                                                        std::string&) {
        return std::nullopt;
    }
};

// Opens a recording source at the given rate; null with err set (the device
// and the system's reason) when it cannot be opened.
std::unique_ptr<CaptureSource> open_capture(const SourceDesc& desc, unsigned rate,
                                            std::string& err);

// A capture device that hands out its frames as they arrive, without
// blocking: what a recording needs from ALSA, and where tests stand in a
// device of their own.
class FrameDevice {
  public:
    virtual ~FrameDevice() = default;
    // Takes up to n ready frames into dst: their count, 0 when none are
    // ready, kOverrun when frames were lost to an overrun and the device has
    // been set going again, or -1 with err set when the device failed.
    static constexpr long kOverrun = -2;
    virtual long take(uint8_t* dst, size_t n, std::string& err) = 0;
    // Sleeps until frames may be ready, a short while at most.
    virtual void wait() = 0;
};

// Fills dst with n frames from dev, named name in messages. False on a stop
// (err empty), when the device failed, or when no frame came for `stall`: a
// device that stopped delivering must not hold the recording for ever. An
// overrun is counted in capture_health() and the recording goes on.
bool collect_frames(FrameDevice& dev, const std::string& name, uint8_t* dst, size_t n,
                    TransferControl& ctl, Clock::duration stall, std::string& err);

// A recording source over dev; its recordings fail after
// capture_stall_limit() without a frame.
std::unique_ptr<CaptureSource> make_frame_capture(std::unique_ptr<FrameDevice> dev,
                                                  std::string name);

// How long an ALSA capture device may deliver nothing before the recording
// fails: 2 s. The setter returns the limit it replaces.
Clock::duration capture_stall_limit();
Clock::duration set_capture_stall_limit(Clock::duration limit);

// Opens the ALSA capture sources instead of ALSA when set (an empty function
// gives ALSA back); returns the opener it replaces.
using AlsaCaptureOpener =
    std::function<std::unique_ptr<CaptureSource>(const SourceDesc&, unsigned, std::string&)>;
AlsaCaptureOpener set_alsa_capture_opener(AlsaCaptureOpener opener);

class PlaybackSink {
  public:
    virtual ~PlaybackSink() = default;
    // Plays n samples, 8-bit unsigned mono at rate. False on a stop or failure.
    virtual bool write(const uint8_t* src, size_t n, unsigned rate, TransferControl& ctl,
                       std::string& err) = 0;
    // Waits until what was written has been played.
    virtual void drain(TransferControl& ctl) = 0;
    // Drops what is still queued (after a stop).
    virtual void drop() = 0;
};

// ALSA playback when desc names a device, otherwise a sink that discards at
// real-time pace.
std::unique_ptr<PlaybackSink> open_playback(const SourceDesc& desc, std::string& err);

// Sets desc's mixer control; false with err set when it cannot be done.
bool apply_mixer(const SourceDesc& desc, std::string& err);

}  // namespace voice
