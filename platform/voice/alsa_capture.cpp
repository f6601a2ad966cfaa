// Recording from an ALSA capture device: its frames collected as they
// arrive, a device that stops delivering failing the recording.
#include <atomic>
#include <cerrno>
#include <chrono>

#include "platform/voice/common.h"
#include "platform/voice/voice_io.h"
#include "platform/voice/voice_reopen.h"

namespace voice {
namespace {

using namespace std::chrono_literals;

// An ALSA PCM opened non-blocking, waiting in snd_pcm_wait while no frames
// are ready so a stop is seen within one wait.
class AlsaDevice : public FrameDevice {
  public:
    // Takes over the open pcm and closes it when destroyed. The name serves only for messages.
    AlsaDevice(snd_pcm_t* pcm, std::string name) : pcm_(pcm), name_(std::move(name)) {}
    ~AlsaDevice() override { snd_pcm_close(pcm_); }

    // Gives the frames read, 0 when there are none yet, kOverrun when some were lost, or -1 with
    // err set. Samples are 8-bit mono, so a frame is one byte and n counts both.
    long take(uint8_t* dst, size_t n, std::string& err) override {
        // A read need not start a prepared stream by itself. This also restarts one that the
        // recovery below has left prepared.
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
        snd_pcm_sframes_t r = snd_pcm_readi(pcm_, dst, n);
        if (r > 0) return static_cast<long>(r);
        if (r == 0 || r == -EAGAIN) return 0;
        // An overrun (a busy machine) or a suspend loses frames, not the
        // device: prepared again, it records on.
        if (int e = snd_pcm_recover(pcm_, static_cast<int>(r), 1); e < 0) {
            err = "ALSA capture device " + quoted(name_) + " failed: " + snd_strerror(e);
            return -1;
        }
        // An interrupted call is recovered too, but loses no frames, so it does not count as an
        // overrun.
        return r == -EPIPE || r == -ESTRPIPE ? kOverrun : 0;
    }
    // At most 50 ms, which bounds how late a stop is noticed. The result can be ignored, as the
    // next take meets any error itself.
    void wait() override { snd_pcm_wait(pcm_, 50); }

  private:
    snd_pcm_t* pcm_;
    std::string name_;
};

class FrameCapture : public CaptureSource {
  public:
    FrameCapture(std::unique_ptr<FrameDevice> dev, std::string name)
        : dev_(std::move(dev)), name_(std::move(name)) {}
    // The limit is looked up at each read, so a changed one holds from the next read on.
    bool read(uint8_t* dst, size_t n, TransferControl& ctl, std::string& err) override {
        return collect_frames(*dev_, name_, dst, n, ctl, capture_stall_limit(), err);
    }

  private:
    std::unique_ptr<FrameDevice> dev_;
    std::string name_;
};

// Kept as a bare tick count so that it can be atomic: one thread may change it while another
// records.
std::atomic<Clock::rep> stall_limit{std::chrono::duration_cast<Clock::duration>(2s).count()};

}  // namespace

Clock::duration capture_stall_limit() {
    return Clock::duration(stall_limit.load());
}

// Returns the former limit, so that a caller can put it back.
Clock::duration set_capture_stall_limit(Clock::duration limit) {
    return Clock::duration(stall_limit.exchange(limit.count()));
}

// Fills dst with exactly n frames or returns false. A stop leaves err untouched, which tells it
// from a failure; what had arrived by then stays in dst, uncounted.
bool collect_frames(FrameDevice& dev, const std::string& name, uint8_t* dst, size_t n,
                    TransferControl& ctl, Clock::duration stall, std::string& err) {
    // The stall time runs from the call, so a device that never delivers a frame is caught as
    // well.
    Clock::time_point last_frame = Clock::now();
    size_t got = 0;
    while (got < n) {
        if (ctl.stopped()) return false;
        long r = dev.take(dst + got, n - got, err);
        // Tested ahead of r < 0, so that an overrun is counted and not taken for a failure.
        if (r == FrameDevice::kOverrun) {
            capture_health().overruns.fetch_add(1, std::memory_order_relaxed);
            r = 0;  // no frame yet: a device that only overruns still stalls
        }
        if (r < 0) return false;
        if (r > 0) {
            got += static_cast<size_t>(r);
            last_frame = Clock::now();
            // While frames come there is neither a wait nor a stall check; a stop is still seen at
            // the top of the loop.
            continue;
        }
        // Any frame restarts this time. With the initial 2 s and waits of 50 ms, a silent device
        // fails after about 40 waits.
        if (Clock::now() - last_frame >= stall) {
            err = "ALSA capture device " + quoted(name) + " delivers no sound";
            return false;
        }
        dev.wait();
    }
    return true;
}

std::unique_ptr<CaptureSource> make_frame_capture(std::unique_ptr<FrameDevice> dev,
                                                  std::string name) {
    return std::make_unique<FrameCapture>(std::move(dev), std::move(name));
}

std::unique_ptr<CaptureSource> open_alsa(const SourceDesc& desc, unsigned rate, std::string& err) {
    silence_alsa();
    snd_pcm_t* pcm = nullptr;
    // Non-blocking also for the open itself: a device in use gives an error at once instead of
    // holding the caller.
    int e = snd_pcm_open(&pcm, desc.name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (e < 0) {
        err = "cannot open ALSA capture device " + quoted(desc.name) + ": " + snd_strerror(e);
        return nullptr;
    }
    // One channel, with ALSA's own resampling allowed for hardware that lacks the rate. At 8000 Hz
    // the 100 ms buffer asked for is 800 frames, or 800 bytes.
    e = snd_pcm_set_params(pcm, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1,
                           kLatencyUs);
    if (e < 0) {
        // No AlsaDevice owns the pcm yet, so it is closed by hand.
        snd_pcm_close(pcm);
        err = "ALSA capture device " + quoted(desc.name) + " cannot record 8-bit mono at " +
              std::to_string(rate) + " Hz: " + snd_strerror(e);
        return nullptr;
    }
    return make_frame_capture(std::make_unique<AlsaDevice>(pcm, desc.name), desc.name);
}

}  // namespace voice
