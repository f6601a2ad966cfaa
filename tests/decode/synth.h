// Sound for the decoders' tests: tones and noise, made as the live path
// delivers it (8-bit unsigned at 11000 Hz), the same on every run.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decode/decoder.h"

namespace synth {

struct Sound {
    std::vector<double> x;
    explicit Sound(double seconds) : x(size_t(seconds * decode::kRate), 0.0) {}

    // Tones from `start` for `length` seconds, with 4 ms ramps.
    void tone(double start, double length, std::vector<double> hz, std::vector<double> amp) {
        const size_t a = size_t(start * decode::kRate);
        const size_t b = std::min(x.size(), size_t((start + length) * decode::kRate));
        const double ramp = 0.004 * decode::kRate;
        for (size_t i = a; i < b; ++i) {
            double env = std::min({1.0, (i - a) / ramp, (b - i) / ramp});
            double v = 0;
            for (size_t k = 0; k < hz.size(); ++k)
                v += amp[k] * std::sin(2 * M_PI * hz[k] * double(i - a) / decode::kRate + k);
            x[i] += env * v;
        }
    }
    // White noise of the given power.
    void noise(double power, unsigned seed) {
        std::mt19937 rng(seed);
        std::normal_distribution<double> g(0, std::sqrt(power));
        for (double& v : x) v += g(rng);
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            long v = std::lround(x[i] * 128) + 128;
            out[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        return out;
    }
};

// Touch tones: the low tone twist_db above the high one, both off by
// `offset`, white noise snr_db below the pair (none when snr_db is 0).
inline Sound dtmf(const std::string& digits, double on, double off, double snr_db,
                  double twist_db = 0, double offset = 0, double lead = 0.5) {
    Sound s(lead + digits.size() * (on + off) + 0.5);
    const double level = 0.2, lo = level * std::pow(10, twist_db / 40),
                 hi = level * std::pow(10, -twist_db / 40);
    double t = lead;
    for (char d : digits) {
        double fl = 0, fh = 0;
        decode::dtmf_key_tones(d, fl, fh);
        s.tone(t, on, {fl * (1 + offset), fh * (1 + offset)}, {lo, hi});
        t += on + off;
    }
    if (snr_db != 0) s.noise((lo * lo + hi * hi) / 2 / std::pow(10, snr_db / 10), 7);
    return s;
}

// Everything a decoder finds in `bytes`, fed in pieces of `piece` bytes.
inline std::vector<decode::Event> decode_all(const std::vector<uint8_t>& bytes, size_t piece = 274,
                                             decode::Decoder* keep = nullptr) {
    decode::Decoder local;
    decode::Decoder& d = keep ? *keep : local;
    std::vector<decode::Event> out;
    for (size_t i = 0; i < bytes.size(); i += piece) {
        d.feed(bytes.data() + i, std::min(piece, bytes.size() - i));
        for (auto& e : d.take()) out.push_back(e);
    }
    d.finish();
    for (auto& e : d.take()) out.push_back(e);
    return out;
}

inline std::string all_digits(const std::vector<decode::Event>& events) {
    std::string s;
    for (const auto& e : events)
        if (e.kind == decode::Event::DTMF) s += e.digits;
    return s;
}

}  // namespace synth
