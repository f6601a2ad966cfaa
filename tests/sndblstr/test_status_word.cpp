// The status word's wait and wake: no lost wake-up, no wait on a changed word.
#include <gtest/gtest.h>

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

}  // namespace
