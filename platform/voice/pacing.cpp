// Transfer control and real-time pacing of the voice driver's streams.
#include <chrono>

#include "platform/voice/voice_io.h"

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

Clock::time_point Pacer::take(size_t n, Clock::time_point now) {
    auto due = [this](uint64_t pos) {
        return base_ + std::chrono::nanoseconds(pos * 1000000000ull / rate_);
    };
    if (!started_ || now - due(pos_) > kMaxLag) {
        base_ = now - std::chrono::nanoseconds(pos_ * 1000000000ull / rate_);
        started_ = true;
    }
    pos_ += n;
    return due(pos_);
}

bool Pacer::advance(size_t n, TransferControl& ctl) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = take(n, now);
    // Due already (the reader came late): the time just read tells so,
    // without reading the clock again under the transfer's lock.
    if (now >= until) return !ctl.stopped();
    return ctl.sleep_until(until);
}

std::optional<Clock::time_point> Pacer::take_at(size_t n, Clock::time_point now) {
    if (!started_) return std::nullopt;
    return take(n, now);
}

}  // namespace voice
