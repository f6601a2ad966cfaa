// A recording source that rides out its device going away: a sound server
// restarted, a USB card re-plugged.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/voice/voice_io.h"

namespace voice {

// How the running recording fares, for the program to show: whether its
// device is lost and being opened again, and how many overruns were ridden out.
struct CaptureHealth {
    std::atomic<bool> lost{false};
    std::atomic<unsigned long> overruns{0};
};

// The recording's: written by the driver's worker, read by the program.
CaptureHealth& capture_health();

struct ReopenTiming {
    Clock::duration retry = std::chrono::milliseconds(500);  // between attempts to open
    Clock::duration give_up = std::chrono::seconds(10);      // lost this long: the recording fails
};

// The timing ALSA capture sources get: 0.5 s and 10 s. The setter returns
// the timing it replaces.
ReopenTiming capture_reopen_timing();
ReopenTiming set_capture_reopen_timing(ReopenTiming timing);

using Reopener = std::function<std::unique_ptr<CaptureSource>(std::string& err)>;

// Reads from first; when it fails, the recording goes on in silence (bytes
// of 128) at rate, the real pace, and health.lost is set while reopen is
// tried every timing.retry. The source is back, and lost cleared, once a
// read from a reopened device succeeds. Lost for timing.give_up, a read
// fails with the reason the device first gave.
std::unique_ptr<CaptureSource> make_reopening_capture(std::unique_ptr<CaptureSource> first,
                                                      Reopener reopen, unsigned rate,
                                                      CaptureHealth& health, ReopenTiming timing);

}  // namespace voice
