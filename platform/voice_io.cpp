/*
 * Moves 8-bit unsigned mono sound between memory and ALSA devices or sound files at the speed of
 * real time, and sets mixer controls. open_capture and open_playback choose by desc.kind and
 * return an object that owns its handles. Reads and writes block their thread, and another thread
 * ends them through TransferControl; in the classes here a stop returns false with err left alone,
 * while a failure fills err. File input and discarded output keep time with a Pacer, whereas ALSA
 * capture follows the device and collect_frames decides when it has gone silent. The stall limit
 * and the capture opener are shared by the whole process.
 */
#include "platform/voice_io.h"

#include "platform/voice_reopen.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace voice {
namespace {

using namespace std::chrono_literals;

// How far a paced stream may fall behind before it starts afresh from now.
constexpr auto kMaxLag = 100ms;
// ALSA buffer length asked for, in microseconds.
constexpr unsigned kLatencyUs = 100000;

// ALSA writes its own diagnostics to standard error; our driver reports one
// line of its own instead.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// The handler is set for the whole process, so once is enough; call_once lets several threads open
// devices at the same time.
void silence_alsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quiet_alsa); });
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// Silence, 0.0, becomes 128 and -1.0 becomes 0. 1.0 would give 256, so the clamp to 255 is needed
// even for full-scale input, not just for overshoot.
uint8_t to_u8(float x) {
    long v = std::lrint(x * 128.0f) + 128;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// An ALSA PCM opened non-blocking, waiting in snd_pcm_wait while no frames
// are ready so a stop is seen within one wait.
class AlsaDevice : public FrameDevice {
  public:
    // Takes over pcm: the destructor closes it, so the caller must not.
    AlsaDevice(snd_pcm_t* pcm, std::string name) : pcm_(pcm), name_(std::move(name)) {}
    ~AlsaDevice() override { snd_pcm_close(pcm_); }

    // Returns frames read, 0 when there are none yet, kOverrun after lost frames, or -1 with err
    // set. A frame is one byte here, so n counts both.
    long take(uint8_t* dst, size_t n, std::string& err) override {
        // A capture stream gathers nothing until it is started. This covers the first call and the
        // one after a recovery, which leaves the stream prepared.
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
        // Both codes mean that frames were lost, which collect_frames counts. Another recovered
        // error, such as an interrupted call, is reported as no frames yet.
        return r == -EPIPE || r == -ESTRPIPE ? kOverrun : 0;
    }
    // The 50 ms limit bounds how long a stop goes unnoticed, and lets the stall check run on a
    // silent device. The result is not needed, as take finds out the state itself.
    void wait() override { snd_pcm_wait(pcm_, 50); }

  private:
    snd_pcm_t* pcm_;
    std::string name_;
};

// Joins a FrameDevice to the CaptureSource interface. The stall limit is fetched for each read, so
// a change applies from the next recording buffer on.
class FrameCapture : public CaptureSource {
  public:
    FrameCapture(std::unique_ptr<FrameDevice> dev, std::string name)
        : dev_(std::move(dev)), name_(std::move(name)) {}
    bool read(uint8_t* dst, size_t n, TransferControl& ctl, std::string& err) override {
        return collect_frames(*dev_, name_, dst, n, ctl, capture_stall_limit(), err);
    }

  private:
    std::unique_ptr<FrameDevice> dev_;
    std::string name_;
};

// An audio file as live input: mixed to mono, resampled to the asked rate,
// looped at its end and delivered no faster than real time.
class FileSource : public CaptureSource {
  public:
    // Takes over sf and src, which the destructor frees. ratio_ is output over input, as
    // libsamplerate wants it: 44100 Hz down to 11025 Hz gives 0.25.
    FileSource(SNDFILE* sf, const SF_INFO& info, SRC_STATE* src, unsigned rate, std::string path)
        : sf_(sf),
          info_(info),
          src_(src),
          ratio_(static_cast<double>(rate) / info.samplerate),
          pacer_(rate),
          path_(std::move(path)) {}
    ~FileSource() override {
        if (src_) src_delete(src_);
        // Closes the file descriptor too, since open_file handed it over with SF_TRUE.
        sf_close(sf_);
    }

    // Like a card's transfer, the buffer is complete once the time of its
    // last sample has come, never ahead of it. Nobody reads it before, so it
    // is written then, in one piece: one wait per recording.
    bool read(uint8_t* dst, size_t n, TransferControl& ctl, std::string& err) override {
        // The order matters: a stop during the wait returns before convert, so dst and the place
        // in the file stay untouched.
        return pacer_.advance(n, ctl) && convert(dst, n, err);
    }
    // The time at which a read of n samples would complete, or nothing before the first read has
    // started the clock.
    std::optional<Clock::time_point> ready_at(size_t n) const override {
        return pacer_.due_after(n);
    }

  private:
    static constexpr size_t kChunk = 1024;

    // The next n samples of the file, converted to 8-bit unsigned.
    bool convert(uint8_t* dst, size_t n, std::string& err) {
        size_t got = 0;
        while (got < n) {
            // Input left from the last round or the last read is used up first. With no resampling
            // and a long file, 2500 samples take 1024, 1024 and 452, and the other 572 wait in in_
            // for the next read.
            if (in_avail_ == 0 && !fill(err)) return false;
            // out_ holds kChunk samples, so a round may not ask for more.
            size_t want = std::min(n - got, kChunk);
            size_t made = 0, used = 0;
            if (!src_) {
                made = used = std::min(want, in_avail_);
                std::memcpy(out_, in_.data() + in_off_, made * sizeof(float));
            } else {
                // end_of_input stays 0 from the braces: the file loops, so the resampler's state
                // carries over the seam and is not flushed.
                SRC_DATA d{};
                d.data_in = in_.data() + in_off_;
                d.input_frames = static_cast<long>(in_avail_);
                d.data_out = out_;
                d.output_frames = static_cast<long>(want);
                d.src_ratio = ratio_;
                if (int e = src_process(src_, &d); e != 0) {
                    err = "resampling " + quoted(path_) + " failed: " + src_strerror(e);
                    return false;
                }
                used = static_cast<size_t>(d.input_frames_used);
                made = static_cast<size_t>(d.output_frames_gen);
            }
            // The resampler may take input without giving output, or leave some input unused, so
            // the two counts are kept apart and the loop runs until got reaches n.
            in_off_ += used;
            in_avail_ -= used;
            for (size_t i = 0; i < made; ++i) dst[got + i] = to_u8(out_[i]);
            got += made;
        }
        return true;
    }

    // Reads the next stretch of the file as mono, from its start again at the end.
    bool fill(std::string& err) {
        const int ch = info_.channels;
        frames_.resize(kChunk * static_cast<size_t>(ch));
        in_.resize(kChunk);
        sf_count_t r = sf_readf_float(sf_, frames_.data(), kChunk);
        if (r <= 0) {
            // At the end of the file, rewind and read once more. If that gives nothing either, it
            // is an error, or convert would loop for ever on a file with no readable frames.
            if (sf_seek(sf_, 0, SEEK_SET) < 0 ||
                (r = sf_readf_float(sf_, frames_.data(), kChunk)) <= 0) {
                err = "reading " + quoted(path_) + " failed: " + sf_strerror(sf_);
                return false;
            }
        }
        // Averages the interleaved channels of a frame, so the sum cannot exceed the input range:
        // 0.5 and -0.1 in stereo give 0.2.
        for (sf_count_t i = 0; i < r; ++i) {
            float sum = 0;
            for (int c = 0; c < ch; ++c) sum += frames_[static_cast<size_t>(i * ch + c)];
            in_[static_cast<size_t>(i)] = sum / static_cast<float>(ch);
        }
        in_off_ = 0;
        in_avail_ = static_cast<size_t>(r);
        return true;
    }

    SNDFILE* sf_;
    SF_INFO info_;
    SRC_STATE* src_;  // null when the file already has the asked rate
    double ratio_;
    Pacer pacer_;
    std::string path_;
    std::vector<float> frames_, in_;
    size_t in_off_ = 0, in_avail_ = 0;
    float out_[kChunk];
};

std::unique_ptr<CaptureSource> open_file(const SourceDesc& desc, unsigned rate, std::string& err) {
    // Ask the system first, so a missing file is reported with its reason.
    // Non-blocking, and only a regular file: a FIFO would hold the start-up
    // in open() or read() for ever.
    int fd = open(desc.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        err = "cannot open " + quoted(desc.name) + ": " + std::strerror(errno);
        return nullptr;
    }
    // Checked on the open descriptor rather than the path, so the file tested is the one that is
    // read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        err = "cannot open " + quoted(desc.name) + ": not a regular file";
        return nullptr;
    }
    // O_NONBLOCK was wanted for open() alone; libsndfile gets an ordinary blocking descriptor.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // For reading, libsndfile wants the format field zero on entry; the braces see to that.
    SF_INFO info{};
    SNDFILE* sf = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!sf) {
        err = "cannot read " + quoted(desc.name) + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    // FileSource relies on this: it divides by the sample rate and the channel count.
    if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
        sf_close(sf);
        err = "cannot read " + quoted(desc.name) + ": it holds no sound";
        return nullptr;
    }
    SRC_STATE* src = nullptr;
    // src stays null when the rates agree, and convert then copies samples instead of resampling.
    // One channel is enough because fill mixes to mono first.
    if (static_cast<unsigned>(info.samplerate) != rate) {
        double ratio = static_cast<double>(rate) / info.samplerate;
        int e = 0;
        if (!src_is_valid_ratio(ratio) || !(src = src_new(SRC_SINC_FASTEST, 1, &e))) {
            sf_close(sf);
            err = "cannot resample " + quoted(desc.name) + " from " +
                  std::to_string(info.samplerate) + " to " + std::to_string(rate) + " Hz";
            return nullptr;
        }
    }
    return std::make_unique<FileSource>(sf, info, src, rate, desc.name);
}

// Opens and sets up the device in two steps, so a device that is absent and one that refuses the
// format give different messages. The handle is closed here on failure and belongs to AlsaDevice
// after that.
std::unique_ptr<CaptureSource> open_alsa(const SourceDesc& desc, unsigned rate, std::string& err) {
    silence_alsa();
    snd_pcm_t* pcm = nullptr;
    int e = snd_pcm_open(&pcm, desc.name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (e < 0) {
        err = "cannot open ALSA capture device " + quoted(desc.name) + ": " + snd_strerror(e);
        return nullptr;
    }
    // One channel, and the 1 after rate lets ALSA resample when the hardware lacks that rate.
    e = snd_pcm_set_params(pcm, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1,
                           kLatencyUs);
    if (e < 0) {
        snd_pcm_close(pcm);
        err = "ALSA capture device " + quoted(desc.name) + " cannot record 8-bit mono at " +
              std::to_string(rate) + " Hz: " + snd_strerror(e);
        return nullptr;
    }
    return make_frame_capture(std::make_unique<AlsaDevice>(pcm, desc.name), desc.name);
}

// Plays to nowhere, but takes as long as a real device would, so a caller that times itself by
// write keeps its pace.
class DiscardSink : public PlaybackSink {
  public:
    bool write(const uint8_t*, size_t n, unsigned rate, TransferControl& ctl,
               std::string&) override {
        // A Pacer is bound to one rate, so a new rate needs a new one; so does the first write
        // after drop.
        if (!pacer_ || rate != rate_) {
            pacer_ = std::make_unique<Pacer>(rate);
            rate_ = rate;
        }
        return pacer_->advance(n, ctl);
    }
    // Nothing is left to wait for: write returns once the time of its last sample has come.
    void drain(TransferControl&) override {}
    void drop() override { pacer_.reset(); }

  private:
    std::unique_ptr<Pacer> pacer_;
    unsigned rate_ = 0;
};

// rate_ is 0 while the device is not set up. drain and drop then leave it alone, and the next
// write sets it up.
class AlsaSink : public PlaybackSink {
  public:
    AlsaSink(snd_pcm_t* pcm, std::string name) : pcm_(pcm), name_(std::move(name)) {}
    ~AlsaSink() override { snd_pcm_close(pcm_); }

    bool write(const uint8_t* src, size_t n, unsigned rate, TransferControl& ctl,
               std::string& err) override {
        if (rate != rate_) {
            // Sound still queued was written for the old rate, so it is played out before the
            // parameters change.
            if (rate_ != 0) drain(ctl);
            int e = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                       rate, 1, kLatencyUs);
            if (e < 0) {
                // Forgets the old rate, so a later write at that rate sets the device up again
                // instead of trusting a half-changed one.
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
            // A finished drain or a drop leaves the stream in SETUP, where writes are refused
            // until it is prepared.
            if (snd_pcm_state(pcm_) == SND_PCM_STATE_SETUP) snd_pcm_prepare(pcm_);
            snd_pcm_sframes_t r = snd_pcm_writei(pcm_, src + done, n - done);
            if (r > 0) {
                done += static_cast<size_t>(r);
            } else if (r == 0 || r == -EAGAIN) {
                // The ALSA buffer is full. Waiting at most 50 ms at a time brings the loop back to
                // the stop check.
                snd_pcm_wait(pcm_, 50);
            } else if (int e = snd_pcm_recover(pcm_, static_cast<int>(r), 1); e < 0) {
                err = "ALSA playback device " + quoted(name_) + " failed: " + snd_strerror(e);
                return false;
            }
        }
        return true;
    }

    void drain(TransferControl& ctl) override {
        if (rate_ == 0) return;
        snd_pcm_drain(pcm_);  // non-blocking: returns at once, the device drains on
        // Polls every 10 ms until the queued sound is out. A stop ends the sleep early and throws
        // the rest away.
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

// The flag is sticky: transfers go on failing until reset clears it.
void TransferControl::request_stop() {
    std::lock_guard lk(m_);
    stop_ = true;
    cv_.notify_all();
}

void TransferControl::reset() {
    std::lock_guard lk(m_);
    stop_ = false;
    paused_ = false;
}

bool TransferControl::stopped() {
    std::lock_guard lk(m_);
    return stop_;
}

void TransferControl::set_paused(bool paused) {
    std::lock_guard lk(m_);
    paused_ = paused;
    cv_.notify_all();
}

// Returns true when t was reached and false on a stop, even if t had already passed. A pause does
// not shorten or lengthen the sleep: set_paused wakes it, but the predicate looks at stop_ alone.
bool TransferControl::sleep_until(Clock::time_point t) {
    std::unique_lock lk(m_);
    if (Clock::now() >= t) return !stop_;  // due already: no wait, no system call
    return !cv_.wait_until(lk, t, [this] { return stop_; });
}

// Blocks while paused. A stop gets through a pause and returns false, so a paused transfer can
// still be ended.
bool TransferControl::wait_unpaused() {
    std::unique_lock lk(m_);
    cv_.wait(lk, [this] { return stop_ || !paused_; });
    return !stop_;
}

namespace {
// Held as a plain tick count so that it can be atomic; the default is two seconds.
std::atomic<Clock::rep> stall_limit{std::chrono::duration_cast<Clock::duration>(2s).count()};
std::mutex opener_mutex;
AlsaCaptureOpener alsa_opener;
}  // namespace

Clock::duration capture_stall_limit() {
    return Clock::duration(stall_limit.load());
}

// Returns the former limit, so a caller can put it back.
Clock::duration set_capture_stall_limit(Clock::duration limit) {
    return Clock::duration(stall_limit.exchange(limit.count()));
}

// Returns the former opener by way of the swap. An empty one brings open_alsa back for captures
// opened later.
AlsaCaptureOpener set_alsa_capture_opener(AlsaCaptureOpener opener) {
    std::lock_guard lk(opener_mutex);
    std::swap(alsa_opener, opener);
    return opener;
}

// Fills dst with exactly n frames or returns false. How many arrived before a failure is not told,
// so a partly filled buffer counts as lost.
bool collect_frames(FrameDevice& dev, const std::string& name, uint8_t* dst, size_t n,
                    TransferControl& ctl, Clock::duration stall, std::string& err) {
    Clock::time_point last_frame = Clock::now();
    size_t got = 0;
    while (got < n) {
        if (ctl.stopped()) return false;
        long r = dev.take(dst + got, n - got, err);
        // Tested before the sign of r, because it is a marker and not a count of frames or a
        // failure.
        if (r == FrameDevice::kOverrun) {
            capture_health().overruns.fetch_add(1, std::memory_order_relaxed);
            r = 0;  // no frame yet: a device that only overruns still stalls
        }
        if (r < 0) return false;
        if (r > 0) {
            got += static_cast<size_t>(r);
            // The limit runs from the last frame, not from the start: a long recording may take
            // far more than two seconds as long as frames keep coming.
            last_frame = Clock::now();
            continue;
        }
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

// Counts n samples on and sleeps until the last of them is due. At 8000 Hz, 2000 samples are due
// 250 ms after the start. Due times come from the total count, so rounding does not add up from
// call to call.
bool Pacer::advance(size_t n, TransferControl& ctl) {
    auto due = [this](uint64_t pos) {
        return base_ + std::chrono::nanoseconds(pos * 1000000000ull / rate_);
    };
    Clock::time_point now = Clock::now();
    // A caller up to 100 ms late keeps the old base and catches up: 40 ms late, a 250 ms buffer
    // takes 210 ms. Beyond that, base_ moves so that pos_ is due now, and the lost time is not
    // made up by a burst.
    if (!started_ || now - due(pos_) > kMaxLag) {
        base_ = now - std::chrono::nanoseconds(pos_ * 1000000000ull / rate_);
        started_ = true;
    }
    pos_ += n;
    return ctl.sleep_until(due(pos_));
}

std::optional<Clock::time_point> Pacer::due_after(size_t n) const {
    if (!started_) return std::nullopt;
    return base_ + std::chrono::nanoseconds((pos_ + n) * 1000000000ull / rate_);
}

std::unique_ptr<CaptureSource> open_capture(const SourceDesc& desc, unsigned rate,
                                            std::string& err) {
    switch (desc.kind) {
        case SourceDesc::kAlsa: {
            AlsaCaptureOpener opener;
            {
                // The opener is copied under the lock and called outside it, so a slow device does
                // not hold up set_alsa_capture_opener.
                std::lock_guard lk(opener_mutex);
                opener = alsa_opener;
            }
            auto first = opener ? opener(desc, rate, err) : open_alsa(desc, rate, err);
            if (!first) return nullptr;
            // A device can go away under a running recording (its sound
            // server restarted): it is opened again before the recording fails.
            Reopener reopen = [opener, desc, rate](std::string& e) {
                return opener ? opener(desc, rate, e) : open_alsa(desc, rate, e);
            };
            // The lambda holds copies because it outlives this call. A reopening therefore uses
            // the same opener, even if another has been set since.
            return make_reopening_capture(std::move(first), std::move(reopen), rate,
                                          capture_health(), capture_reopen_timing());
        }
        case SourceDesc::kFile:
            return open_file(desc, rate, err);
        case SourceDesc::kNone:
            break;
    }
    // Reached for kNone, a source without a line in the driver file.
    err = "the driver file gives no input for it";
    return nullptr;
}

std::unique_ptr<PlaybackSink> open_playback(const SourceDesc& desc, std::string& err) {
    // Whatever is not ALSA is discarded at real-time speed. An ALSA device is opened here but set
    // up at the first write, which brings the rate.
    if (desc.kind != SourceDesc::kAlsa) return std::make_unique<DiscardSink>();
    silence_alsa();
    snd_pcm_t* pcm = nullptr;
    int e = snd_pcm_open(&pcm, desc.name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (e < 0) {
        err = "cannot open ALSA playback device " + quoted(desc.name) + ": " + snd_strerror(e);
        return nullptr;
    }
    return std::make_unique<AlsaSink>(pcm, desc.name);
}

// Returns true with nothing done when no mixer is configured. Otherwise the kind of control
// decides how the value is read: an item name, on or off, or a percentage.
bool apply_mixer(const SourceDesc& desc, std::string& err) {
    if (!desc.has_mixer()) return true;
    silence_alsa();
    const std::string where =
        "mixer control " + quoted(desc.mixer_control) + " on " + quoted(desc.mixer_device);
    snd_mixer_t* mixer = nullptr;
    int e = snd_mixer_open(&mixer, 0);
    // The chain stops at the first negative result and leaves it in e for the message.
    if (e >= 0 && (e = snd_mixer_attach(mixer, desc.mixer_device.c_str())) >= 0 &&
        (e = snd_mixer_selem_register(mixer, nullptr, nullptr)) >= 0)
        e = snd_mixer_load(mixer);
    if (e < 0) {
        if (mixer) snd_mixer_close(mixer);
        err = "cannot open " + where + ": " + snd_strerror(e);
        return false;
    }
    snd_mixer_selem_id_t* sid;
    // The id lives on this function's stack, so it needs no free and must not be kept.
    snd_mixer_selem_id_alloca(&sid);
    snd_mixer_selem_id_set_name(sid, desc.mixer_control.c_str());
    snd_mixer_selem_id_set_index(sid, 0);
    snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, sid);
    const std::string& v = desc.mixer_value;
    bool ok = false;
    if (!elem) {
        err = "no " + where;
    } else if (snd_mixer_selem_is_enumerated(elem)) {
        int item = -1, items = snd_mixer_selem_get_enum_items(elem);
        // The first item whose name matches without regard to case wins; item >= 0 ends the
        // search.
        for (int i = 0; i < items && item < 0; ++i) {
            char name[128] = "";
            if (snd_mixer_selem_get_enum_item_name(elem, static_cast<unsigned>(i), sizeof name,
                                                   name) >= 0 &&
                strcasecmp(name, v.c_str()) == 0)
                item = i;
        }
        if (item < 0) {
            err = where + " has no item " + quoted(v);
        } else {
            e = 0;
            // Channel 0 is set even if the control reports no capture channels; the others only
            // where they exist. The first error ends the loop.
            for (int c = 0; c <= SND_MIXER_SCHN_LAST && e >= 0; ++c) {
                auto chn = static_cast<snd_mixer_selem_channel_id_t>(c);
                if (c == 0 || snd_mixer_selem_has_capture_channel(elem, chn))
                    e = snd_mixer_selem_set_enum_item(elem, chn, static_cast<unsigned>(item));
            }
            ok = e >= 0;
            if (!ok) err = "cannot set " + where + ": " + snd_strerror(e);
        }
    } else if (snd_mixer_selem_has_capture_switch(elem) && (v == "on" || v == "off")) {
        e = snd_mixer_selem_set_capture_switch_all(elem, v == "on");
        ok = e >= 0;
        if (!ok) err = "cannot set " + where + ": " + snd_strerror(e);
    } else if (snd_mixer_selem_has_capture_volume(elem) && !v.empty() && v.back() == '%') {
        long lo = 0, hi = 0;
        long pct = std::clamp(std::atol(v.c_str()), 0L, 100L);
        snd_mixer_selem_get_capture_volume_range(elem, &lo, &hi);
        // Maps the percentage onto the control's own range, rounding down: for 0 to 31, 50% gives
        // 1550 / 100 = 15.
        e = snd_mixer_selem_set_capture_volume_all(elem, lo + (hi - lo) * pct / 100);
        ok = e >= 0;
        if (!ok) err = "cannot set " + where + ": " + snd_strerror(e);
    } else {
        err = where + " takes no value " + quoted(v);
    }
    snd_mixer_close(mixer);
    return ok;
}

}  // namespace voice
