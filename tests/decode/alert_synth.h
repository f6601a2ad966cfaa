// Weather alert bursts and five-tone calls written from their definitions,
// on top of the tones and noise of synth.h, the same on every run.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode/selcall.h"
#include "synth.h"

namespace synth {

constexpr double kMarkHz = 6250.0 / 3, kSpaceHz = 1562.5, kBaud = 6250.0 / 12;

// One burst: sixteen 0xAB then `text`, each byte least significant bit
// first, in AFSK with a continuous phase, from a sender whose clock runs
// `clock` times the right speed. Returns where it ends.
inline double same_burst(Sound& s, double start, const std::string& text, double amp = 0.3,
                         double clock = 1.0) {
    std::string bytes(16, char(0xAB));
    bytes += text;
    double phase = 0;
    const double rate = decode::kRate;
    size_t i = size_t(start * rate);
    size_t bit = 0;
    for (unsigned char c : bytes)
        for (int k = 0; k < 8; ++k, ++bit) {
            const double hz = (((c >> k) & 1) ? kMarkHz : kSpaceHz) * clock;
            const size_t end = size_t((start + double(bit + 1) / (kBaud * clock)) * rate);
            for (; i < end && i < s.x.size(); ++i) {
                s.x[i] += amp * std::sin(phase);
                phase += 2 * M_PI * hz / rate;
            }
        }
    return double(i) / rate;
}

// A header three times a second apart; returns where the last ends.
inline double same_header(Sound& s, double start, const std::string& text, double amp = 0.3,
                          double clock = 1.0) {
    double t = start;
    for (int k = 0; k < 3; ++k) t = same_burst(s, t, text, amp, clock) + 1.0;
    return t - 1.0;
}

// A call in `system`: five tones back to back, a digit like the one before
// sent as the repeat tone, from a sender whose tones lie `hz_scale` times
// the table's and last `len_scale` times the system's length.
inline double selcall(Sound& s, double start, const std::string& system, const std::string& call,
                      double amp = 0.3, double hz_scale = 1.0, double len_scale = 1.0) {
    const decode::SelcallSystem* sys = decode::find_selcall_system(system);
    const double len = sys->tone_ms / 1000 * len_scale;
    double t = start;
    char before = 0;
    for (char c : call) {
        const int d = c <= '9' ? c - '0' : c - 'A' + 10;
        const double hz = (c == before ? sys->hz[14] : sys->hz[size_t(d)]) * hz_scale;
        before = c == before ? 0 : c;
        // Back to back: each tone starts where the one before ends, no ramps.
        const size_t a = size_t(t * decode::kRate), b = size_t((t + len) * decode::kRate);
        for (size_t i = a; i < b && i < s.x.size(); ++i)
            s.x[i] += amp * std::sin(2 * M_PI * hz * double(i) / decode::kRate);
        t += len;
    }
    return t;
}

// White noise `snr_db` below a tone of amplitude `amp`.
inline void noise_below(Sound& s, double amp, double snr_db, unsigned seed) {
    s.noise(amp * amp / 2 / std::pow(10, snr_db / 10), seed);
}

// The sound as a 16-bit WAV file at 11000 Hz; false when it cannot be written.
inline bool write_wav(const std::string& path, const Sound& s) {
    SF_INFO info{};
    info.samplerate = int(decode::kRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!sf) return false;
    std::vector<short> pcm(s.x.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = short(std::lround(std::max(-1.0, std::min(1.0, s.x[i])) * 32767));
    const bool ok =
        sf_write_short(sf, pcm.data(), sf_count_t(pcm.size())) == sf_count_t(pcm.size());
    return sf_close(sf) == 0 && ok;
}

// What a program prints on standard output (the tests' own command lines).
inline std::string output_of(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline bool have_multimon() {
    return std::system("command -v multimon-ng >/dev/null 2>&1") == 0;
}

// Lines of `text` that start with `prefix`.
inline size_t count_lines(const std::string& text, const std::string& prefix) {
    size_t n = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0) ++n;
        at = end + 1;
    }
    return n;
}

}  // namespace synth
