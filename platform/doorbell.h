// A futex word to sleep on with a deadline, woken early by ring().
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>

namespace voice {

// What the worker sleeps on until a recording's samples are due: a futex
// word with a deadline. A condition variable's timed wait would do, but it
// leaves its mutex marked as waited for, so that the unlock after every such
// wait costs a system call. ring() costs none while nobody sleeps.
class Doorbell {
  public:
    uint32_t rings() const noexcept { return word_.load(std::memory_order_acquire); }
    // Sleeps until `deadline` unless the bell has rung since `seen` was read.
    void sleep_until(uint32_t seen, std::chrono::steady_clock::time_point deadline) noexcept {
        const auto since_epoch = deadline.time_since_epoch();
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
        const timespec at{static_cast<time_t>(secs.count()),
                          static_cast<long>((since_epoch - secs) / std::chrono::nanoseconds(1))};
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        // steady_clock is CLOCK_MONOTONIC, the clock of an absolute
        // FUTEX_WAIT_BITSET.
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAIT_BITSET_PRIVATE, seen,
                &at, nullptr, FUTEX_BITSET_MATCH_ANY);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
    }
    void ring() noexcept {
        word_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.fetch_add(0, std::memory_order_seq_cst) != 0)
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, INT_MAX,
                    nullptr, nullptr, 0);
    }

  private:
    std::atomic<uint32_t> word_{0};
    std::atomic<uint32_t> sleepers_{0};
};

}  // namespace voice
