// Playback: through an ALSA device, or discarded at real-time pace.
#include <cerrno>
#include <chrono>

#include "platform/voice/common.h"
#include "platform/voice/voice_io.h"

namespace voice {
namespace {

using namespace std::chrono_literals;

// Throws the samples away but hands their count to a Pacer, so the caller still gets its answer
// from the pacing and the stop control.
class DiscardSink : public PlaybackSink {
  public:
    bool write(const uint8_t*, size_t n, unsigned rate, TransferControl& ctl,
               std::string&) override {
        // A Pacer is built for one rate, so a new one is made on the first write, after drop() and
        // whenever the rate changes.
        if (!pacer_ || rate != rate_) {
            pacer_ = std::make_unique<Pacer>(rate);
            rate_ = rate;
        }
        return pacer_->advance(n, ctl);
    }
    void drain(TransferControl&) override {}
    void drop() override { pacer_.reset(); }

  private:
    std::unique_ptr<Pacer> pacer_;
    unsigned rate_ = 0;
};

class AlsaSink : public PlaybackSink {
  public:
    AlsaSink(snd_pcm_t* pcm, std::string name) : pcm_(pcm), name_(std::move(name)) {}
    ~AlsaSink() override { snd_pcm_close(pcm_); }

    bool write(const uint8_t* src, size_t n, unsigned rate, TransferControl& ctl,
               std::string& err) override {
        if (rate != rate_) {
            // Samples queued at the old rate are played out before the device is set up anew,
            // which would not keep them.
            if (rate_ != 0) drain(ctl);
            int e = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                       rate, 1, kLatencyUs);
            if (e < 0) {
                // Zero means "not configured": the next write tries the setup again, and drain()
                // and drop() leave the device alone.
                rate_ = 0;
                err = "ALSA playback device " + quoted(name_) + " cannot play 8-bit mono at " +
                      std::to_string(rate) + " Hz: " + snd_strerror(e);
                return false;
            }
            rate_ = rate;
        }
        size_t done = 0;
        while (done < n) {
            if (ctl.stopped()) return false;
            // A drain or drop leaves the stream in SETUP, where writes are refused; its parameters
            // are still set, so preparing it is enough.
            if (snd_pcm_state(pcm_) == SND_PCM_STATE_SETUP) snd_pcm_prepare(pcm_);
            // One frame of 8-bit mono is one byte, so byte and frame counts are interchangeable
            // here.
            snd_pcm_sframes_t r = snd_pcm_writei(pcm_, src + done, n - done);
            if (r > 0) {
                done += static_cast<size_t>(r);
            } else if (r == 0 || r == -EAGAIN) {
                // The device's buffer is full. The wait is limited to 50 ms so that the loop soon
                // checks for a stop again.
                snd_pcm_wait(pcm_, 50);
            } else if (int e = snd_pcm_recover(pcm_, static_cast<int>(r), 1); e < 0) {
                // Reached only when recovery fails; after a recovered underrun the loop offers the
                // same samples again, since done has not moved.
                err = "ALSA playback device " + quoted(name_) + " failed: " + snd_strerror(e);
                return false;
            }
        }
        return true;
    }

    void drain(TransferControl& ctl) override {
        if (rate_ == 0) return;
        snd_pcm_drain(pcm_);  // non-blocking: returns at once, the device drains on
        while (snd_pcm_state(pcm_) == SND_PCM_STATE_DRAINING)
            if (!ctl.sleep_until(Clock::now() + 10ms)) {
                snd_pcm_drop(pcm_);
                return;
            }
    }
    void drop() override {
        if (rate_ != 0) snd_pcm_drop(pcm_);
    }

  private:
    snd_pcm_t* pcm_;
    std::string name_;
    unsigned rate_ = 0;
};

}  // namespace

std::unique_ptr<PlaybackSink> open_playback(const SourceDesc& desc, std::string& err) {
    // Any kind but kAlsa, kFile included, ends in the discarding sink.
    if (desc.kind != SourceDesc::kAlsa) return std::make_unique<DiscardSink>();
    silence_alsa();
    snd_pcm_t* pcm = nullptr;
    int e = snd_pcm_open(&pcm, desc.name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (e < 0) {
        err = "cannot open ALSA playback device " + quoted(desc.name) + ": " + snd_strerror(e);
        return nullptr;
    }
    // The sink takes over the open handle and closes it in its destructor.
    return std::make_unique<AlsaSink>(pcm, desc.name);
}

}  // namespace voice
