/*
 * Wraps a capture source so that a recording survives the loss of its device. Each read goes to
 * the current source; a failure drops that source, and from then on reads return paced silence
 * while reopening is tried from inside read itself, with no thread of its own. The outage ends
 * with the first successful read, or fails the recording once it has lasted give_up. The timing
 * used for new sources is kept here too, behind a mutex.
 */
#include "platform/voice/voice_reopen.h"

#include <cstring>
#include <mutex>
#include <optional>

namespace voice {
namespace {

class ReopeningCapture : public CaptureSource {
  public:
    ReopeningCapture(std::unique_ptr<CaptureSource> first, Reopener reopen, unsigned rate,
                     CaptureHealth& health, ReopenTiming timing)
        : source_(std::move(first)),
          reopen_(std::move(reopen)),
          rate_(rate),
          health_(health),
          timing_(timing) {}
    ~ReopeningCapture() override {
        // The health record outlives this source, so a recording that ends while lost must not
        // leave the flag set.
        if (lost_since_) health_.lost.store(false);
    }

    bool read(uint8_t* dst, size_t n, TransferControl& ctl, std::string& err) override {
        if (!source_ && Clock::now() >= next_try_) try_reopen();
        if (source_) {
            std::string why;
            if (source_->read(dst, n, ctl, why)) {
                if (lost_since_) {
                    lost_since_.reset();
                    health_.lost.store(false);
                }
                return true;
            }
            if (why.empty()) return false;  // a stop
            lose(why);
        }
        // lost_since_ is set whenever control gets here, provided the first source was not null.
        if (Clock::now() - *lost_since_ >= timing_.give_up) {
            err = first_reason_;
            return false;
        }
        // Whatever the device gave of this buffer before it failed is cut
        // off; silence keeps the analysis from showing a torn stretch.
        std::memset(dst, 128, n);
        // False here means a stop; err stays empty, which tells it from a failure.
        return pacer_->advance(n, ctl);
    }

  private:
    void lose(const std::string& why) {
        source_.reset();
        const Clock::time_point now = Clock::now();
        next_try_ = now + timing_.retry;
        // Keeping the first time and reason means a device that opens but never delivers cannot
        // extend give_up.
        if (lost_since_) return;  // reopened, but failed again before any sound came
        lost_since_ = now;
        first_reason_ = why;
        pacer_.emplace(rate_);
        health_.lost.store(true);
    }

    void try_reopen() {
        // Counted from the attempt's start: with retry at 500 ms, an open taking 200 ms leaves 300
        // ms to wait.
        next_try_ = Clock::now() + timing_.retry;
        std::string why;
        source_ = reopen_(why);
    }

    std::unique_ptr<CaptureSource> source_;  // null while lost
    Reopener reopen_;
    unsigned rate_;
    CaptureHealth& health_;
    ReopenTiming timing_;
    std::optional<Clock::time_point> lost_since_;  // set from the failure until sound is back
    Clock::time_point next_try_;
    std::string first_reason_;
    std::optional<Pacer> pacer_;
};

std::mutex timing_mutex;
ReopenTiming timing_now;

}  // namespace

CaptureHealth& capture_health() {
    static CaptureHealth health;
    return health;
}

ReopenTiming capture_reopen_timing() {
    std::lock_guard lk(timing_mutex);
    return timing_now;
}

ReopenTiming set_capture_reopen_timing(ReopenTiming timing) {
    std::lock_guard lk(timing_mutex);
    // After the swap the parameter holds the replaced timing.
    std::swap(timing_now, timing);
    return timing;
}

std::unique_ptr<CaptureSource> make_reopening_capture(std::unique_ptr<CaptureSource> first,
                                                      Reopener reopen, unsigned rate,
                                                      CaptureHealth& health, ReopenTiming timing) {
    return std::make_unique<ReopeningCapture>(std::move(first), std::move(reopen), rate, health,
                                              timing);
}

}  // namespace voice
