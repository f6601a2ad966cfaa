// A band-limited resampler for rates whose ratio is a fraction with a small
// numerator: a polyphase FIR, a Kaiser-windowed sinc with one set of taps
// per output phase. It does what libsamplerate's sinc converters do for
// these ratios at about a tenth of their cost, which an hour of --decode-file
// needs. Output sample k lies at input time k * in_rate / out_rate: the
// filter delays nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace decode {

class Resampler {
  public:
    // Flat (within 0.05 dB) up to pass_hz, at least 60 dB down from stop_hz
    // on. usable() is false when the ratio needs more than kMaxTable taps.
    Resampler(int in_rate, int out_rate, double pass_hz, double stop_hz);

    static constexpr size_t kMaxTable = size_t(1) << 20;
    bool usable() const { return !taps_.empty(); }
    int half_length() const { return half_; }

    // Appends the outputs that n more inputs complete.
    void process(const float* in, size_t n, std::vector<float>& out);
    // The end of the input: appends the remaining outputs, up to the one
    // nearest the input's end.
    void finish(std::vector<float>& out);

  private:
    int64_t up_ = 1, down_ = 1;  // out_rate / in_rate, reduced
    int half_ = 0;               // taps on either side of an output's time
    size_t row_ = 0;             // taps per phase
    std::vector<float> taps_;    // up_ rows of row_
    std::vector<float> buf_;     // inputs still needed, from input index start_
    int64_t start_ = 0;
    int64_t centre_ = 0;  // the input at or before the next output's time
    int64_t phase_ = 0;   // that time's fraction past centre_, in 1 / up_
    int64_t taken_ = 0, given_ = 0;
    bool finished_ = false;
};

}  // namespace decode
