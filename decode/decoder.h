// The decoders together: one stream of 8-bit sound at 11000 Hz in, touch
// tone lines, pages and long tones out, pages named from the pages file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "decode/dtmf.h"
#include "decode/events.h"
#include "decode/pages.h"
#include "decode/tones.h"

namespace decode {

struct Decoder {
    DtmfState dtmf;
    ToneState tones;
    PageList pages;
    uint64_t samples = 0;  // taken so far

    void feed(const uint8_t* s, size_t n);
    // The same as -1 to 1, for a recording whose finer steps are worth keeping.
    void feed(const float* s, size_t n);
    // The end of the sound: what is still open is closed.
    void finish();
    // The events found since the last call, in the order they ended.
    std::vector<Event> take();
    // The touch-tone line still collecting digits, if any.
    std::optional<Event> open_line() const;
    double seconds() const { return static_cast<double>(samples) / kRate; }
};

}  // namespace decode
