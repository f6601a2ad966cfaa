// Transfer control and real-time pacing of the voice driver's streams.
#include <chrono>

#include "platform/voice_io.h"

namespace voice {
namespace {

using namespace std::chrono_literals;

// How far a paced stream may fall behind before it starts afresh from now.
constexpr auto kMaxLag = 100ms;

}  // namespace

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

bool TransferControl::sleep_until(Clock::time_point t) {
    std::unique_lock lk(m_);
    if (Clock::now() >= t) return !stop_;  // due already: no wait, no system call
    return !cv_.wait_until(lk, t, [this] { return stop_; });
}

bool TransferControl::wait_unpaused() {
    std::unique_lock lk(m_);
    cv_.wait(lk, [this] { return stop_ || !paused_; });
    return !stop_;
}

bool Pacer::advance(size_t n, TransferControl& ctl) {
    auto due = [this](uint64_t pos) {
        return base_ + std::chrono::nanoseconds(pos * 1000000000ull / rate_);
    };
    Clock::time_point now = Clock::now();
    if (!started_ || now - due(pos_) > kMaxLag) {
        base_ = now - std::chrono::nanoseconds(pos_ * 1000000000ull / rate_);
        started_ = true;
    }
    pos_ += n;
    const Clock::time_point until = due(pos_);
    // A worker that slept until the samples were due finds them due: the
    // time just read tells so, without reading the clock again.
    if (now >= until) return !ctl.stopped();
    return ctl.sleep_until(until);
}

std::optional<Clock::time_point> Pacer::due_after(size_t n) const {
    if (!started_) return std::nullopt;
    return base_ + std::chrono::nanoseconds((pos_ + n) * 1000000000ull / rate_);
}

}  // namespace voice
