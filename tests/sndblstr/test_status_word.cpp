// The status word's wait and wake: no lost wake-up, no wait on a changed word.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sndblstr/sndblstr.h"

namespace {

TEST(SbStatusWord, WaitReturnsAtOnceWhenTheWordHoldsAnotherValue) {
    StatusWord w{5};
    w.wait(4);
    EXPECT_EQ(w.load(), 5);
    w.notify_all();  // nobody waits: nothing happens
    w.store(0xFFFF);
    EXPECT_EQ(w.load(), 0xFFFF);
}

// Two threads hand a turn back and forth through two words, as the driver
// and the main loop do, many thousand times: a wake-up lost between a
// waiter's test and its sleep would hang here.
TEST(SbStatusWord, PingPongLosesNoWakeUp) {
    constexpr int kRounds = 20000;
    StatusWord ping{0}, pong{0};
    std::thread other([&] {
        for (int i = 1; i <= kRounds; ++i) {
            for (uint16_t v = ping.load(std::memory_order_acquire); v != (i & 0xFFFF);
                 v = ping.load(std::memory_order_acquire))
                ping.wait(v, std::memory_order_acquire);
            pong.store(static_cast<uint16_t>(i), std::memory_order_release);
            pong.notify_all();
        }
    });
    for (int i = 1; i <= kRounds; ++i) {
        ping.store(static_cast<uint16_t>(i), std::memory_order_release);
        ping.notify_all();
        for (uint16_t v = pong.load(std::memory_order_acquire); v != (i & 0xFFFF);
             v = pong.load(std::memory_order_acquire))
            pong.wait(v, std::memory_order_acquire);
    }
    other.join();
    EXPECT_EQ(pong.load(), kRounds & 0xFFFF);
}

// A transfer stored with its end reads as running until then and as 0 from
// then on, without a store; a waiter comes back at the end without being
// woken, and a plain store takes the end back.
TEST(SbStatusWord, AWordStoredWithItsEndEndsByTheClock) {
    using namespace std::chrono_literals;
    using Clock = StatusWord::Clock;
    StatusWord w{0};
    const auto end = Clock::now() + 60ms;
    w.store_until(0xFFFF, end);
    EXPECT_EQ(w.load(), 0xFFFF);
    std::thread waiter([&] {
        for (uint16_t v = w.load(std::memory_order_acquire); v != 0;
             v = w.load(std::memory_order_acquire))
            w.wait(v, std::memory_order_acquire);
        EXPECT_GE(Clock::now(), end);
        EXPECT_LT(Clock::now(), end + 1s);
    });
    std::thread zero_waiter([&] {
        w.wait_zero(std::memory_order_acquire);
        EXPECT_GE(Clock::now(), end);
        EXPECT_LT(Clock::now(), end + 1s);
    });
    waiter.join();
    zero_waiter.join();
    EXPECT_EQ(w.load(), 0);

    w.store_until(7, Clock::now() - 1ms);  // ended already
    EXPECT_EQ(w.load(), 0);
    w.wait(7);  // comes back at once
    w.wait_zero();
    w.store(7);
    EXPECT_EQ(w.load(), 7) << "a plain store has no end";
    w.wait(5);

    // A store before the end ends the transfer early; the waiter is woken.
    w.store_until(0xFFFF, Clock::now() + 10s);
    std::thread early([&] {
        for (uint16_t v = w.load(); v != 0; v = w.load()) w.wait(v);
    });
    std::thread early_zero([&] { w.wait_zero(); });
    std::this_thread::sleep_for(20ms);
    const auto stopped = Clock::now();
    w.store(0);
    w.notify_all();
    early.join();
    early_zero.join();
    EXPECT_LT(Clock::now() - stopped, 1s);
    EXPECT_EQ(w.load(), 0);

    // Waiting while it reads 0 past an end lasts until the next store.
    w.store_until(9, Clock::now() - 1ms);
    std::atomic<bool> stored{false};
    std::thread idle([&] {
        w.wait(0);
        EXPECT_TRUE(stored.load());
        EXPECT_EQ(w.load(), 3);
    });
    std::this_thread::sleep_for(30ms);
    stored = true;
    w.store(3);
    w.notify_all();
    idle.join();
}

}  // namespace
