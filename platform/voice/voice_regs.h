// The voice driver's call interface as both sides see it: the registers of
// a call, the entry, the status word the driver writes and the function
// numbers. The driver (voice_driver.h) answers through it, the sndblstr
// module calls through it; neither includes the other.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#else
#include <thread>
#endif

// The registers of one driver call: BX the function number, AX a 16-bit
// argument, DX:CX a 32-bit argument (DX the high word), ES:DI a pointer
// argument (function 28 also gets it in DS:SI). The result comes back in AX.
struct DriverRegs {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    void* es_di = nullptr;
    void* ds_si = nullptr;
};

// The driver's entry: takes the registers, returns AX.
using DriverEntry = uint16_t (*)(DriverRegs& regs);

// The status word the driver writes: non-zero while a transfer runs, 0 when it
// has ended. The driver writes it from its own thread, so it is atomic. The
// 16-bit value sits in a 32-bit word so that a waiter sleeps on the word
// itself (a futex) at once: std::atomic's own wait spins through a series of
// yields first, waking the waiting thread several times per recording.
// notify_all() costs no system call while nobody waits.
//
// A transfer whose end the clock alone decides (a recording from a source
// paced by the clock) is stored with that end: the word reads 0 from then on
// without anyone storing it, and a waiter sleeps until then on its own
// timer, so that no other thread has to wake to wake it.
class StatusWord {
  public:
    using Clock = std::chrono::steady_clock;

    constexpr StatusWord(uint16_t value = 0) noexcept : word_(value) {}
    StatusWord(const StatusWord&) = delete;
    StatusWord& operator=(const StatusWord&) = delete;

    uint16_t load(std::memory_order order = std::memory_order_seq_cst) const noexcept {
        const auto v = static_cast<uint16_t>(word_.load(order));
        // The end is stored before the word, so it belongs to this value or
        // to a later transfer, which began after this one had ended.
        const int64_t end = end_.load(std::memory_order_acquire);
        if (v != 0 && end != 0 && now_ns() >= end) return 0;
        return v;
    }
    void store(uint16_t value, std::memory_order order = std::memory_order_seq_cst) noexcept {
        end_.store(0, std::memory_order_release);
        word_.store(value, order);
    }
    // Stores `value`, which reads as 0 from `end` on.
    void store_until(uint16_t value, Clock::time_point end) noexcept {
        const int64_t ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
        end_.store(ns > 0 ? ns : 1, std::memory_order_release);
        word_.store(value, std::memory_order_release);
    }
    // Sleeps while the word holds `old`, as std::atomic::wait does.
    void wait(uint16_t old, std::memory_order order = std::memory_order_seq_cst) const noexcept;
    // Sleeps until the word reads 0, leaving a transfer's end to the
    // kernel's timeout instead of reading the clock (a system call where the
    // clock source has no fast path, cold caches after every sleep anyway).
    void wait_zero(std::memory_order order = std::memory_order_seq_cst) const noexcept;
    // Wakes every waiter; call after the store.
    void notify_all() noexcept;

  private:
    static int64_t now_ns() noexcept {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    }

#if defined(__linux__)
    // One sleep while the word holds `held`: until a store, or until `end`
    // (when not 0) has come, which it then tells.
    bool sleep(uint32_t held, int64_t end) const noexcept;
#endif

    std::atomic<uint32_t> word_;
    std::atomic<int64_t> end_{0};  // steady-clock nanoseconds; 0: no end but a store
    mutable std::atomic<uint32_t> waiters_{0};
};

#if defined(__linux__)
inline bool StatusWord::sleep(uint32_t held, int64_t end) const noexcept {
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    // The kernel sleeps only while the word still holds `held`, so a store
    // between the caller's test and this call is not missed. An end is an
    // absolute CLOCK_MONOTONIC time, steady_clock's own.
    const timespec at{static_cast<time_t>(end / 1000000000), static_cast<long>(end % 1000000000)};
    const long r = syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word_),
                           end != 0 ? FUTEX_WAIT_BITSET_PRIVATE : FUTEX_WAIT_PRIVATE, held,
                           end != 0 ? &at : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
    const bool ended = end != 0 && r == -1 && errno == ETIMEDOUT;
    waiters_.fetch_sub(1, std::memory_order_relaxed);
    return ended;
}

inline void StatusWord::wait(uint16_t old, std::memory_order order) const noexcept {
    for (;;) {
        const uint32_t raw = word_.load(order);
        if (old != 0) {
            if (static_cast<uint16_t>(raw) != old) return;
            if (sleep(raw, end_.load(std::memory_order_acquire))) return;  // 0 from its end on
        } else {
            if (load(order) != 0) return;
            sleep(raw, 0);  // 0, or a transfer past its end: until the next store
        }
    }
}

inline void StatusWord::wait_zero(std::memory_order order) const noexcept {
    for (uint32_t raw = word_.load(order); static_cast<uint16_t>(raw) != 0; raw = word_.load(order))
        if (sleep(raw, end_.load(std::memory_order_acquire))) return;
}

inline void StatusWord::notify_all() noexcept {
    // A read-modify-write of the count (not a fence, which the thread
    // sanitizer does not follow) orders the store before the look at the
    // waiters: a waiter counted after it reads from this one and sees the
    // new value in the kernel's test.
    if (waiters_.fetch_add(0, std::memory_order_seq_cst) != 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, INT_MAX,
                nullptr, nullptr, 0);
}
#else
inline void StatusWord::wait(uint16_t old, std::memory_order order) const noexcept {
    for (uint32_t v = word_.load(order); load(order) == old; v = word_.load(order)) {
        const int64_t end = end_.load(std::memory_order_acquire);
        if (end != 0)
            std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(end)));
        else
            word_.wait(v, order);
    }
}

inline void StatusWord::wait_zero(std::memory_order order) const noexcept {
    for (uint16_t v = load(order); v != 0; v = load(order)) wait(v, order);
}

inline void StatusWord::notify_all() noexcept {
    word_.notify_all();
}
#endif

// Driver function numbers.
enum : uint16_t {
    SB_VERSION = 0,
    SB_INIT = 3,
    SB_SPEAKER = 4,
    SB_SET_STATUS = 5,
    SB_OUT_VOC = 6,
    SB_IN_VOC = 7,
    SB_STOP_VOC = 8,
    SB_CLOSE = 9,
    SB_PAUSE_OUT = 10,
    SB_RESUME_OUT = 11,
    SB_SET_REC_MODE = 16,
    SB_SET_REC_SRC = 17,
    SB_GET_TYPE = 20,
    SB_SETTINGS = 28,
    // Ours, beyond the card's: why the last start of a transfer failed, into
    // the std::string at ES:DI ("" when none has failed since the driver was
    // loaded); and whether the recording's device is lost and being opened
    // again (AX 1), the recording going on in silence meanwhile.
    SB_LAST_ERROR = 100,
    SB_INPUT_LOST = 101,
};

// The loader: makes the driver work from a loaded driver file image and
// returns its entry. Any earlier transfer is stopped and all settings start
// afresh. sound_dir (ending in "/" or empty) is where relative file names in
// the image are found; file_name is the driver file's path, for messages.
DriverEntry voice_driver_attach(const uint8_t* image, size_t length, const std::string& sound_dir,
                                const std::string& file_name);
