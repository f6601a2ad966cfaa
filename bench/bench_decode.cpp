// The tone decoders' cost: one main-loop pass's worth of sound (274 bytes)
// against the 0.5 % of a 25 ms pass they may take, --decode-file on a
// recording of one hour against its 10 s, and the same hour at 11025 and
// 48000 Hz beside multimon-ng with its tone decoders on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_signal.h"
#include "decode/decoder.h"
#include "decode/file_mode.h"

namespace {

// A minute of what a scanner gives at `rate`: pages, touch tones, noise
// and quiet, -1 to 1.
std::vector<double> scanner_minute_at(double rate) {
    const size_t n = size_t(60 * rate);
    std::vector<double> x(n, 0.0);
    std::mt19937 rng(1);
    std::normal_distribution<double> g(0, 0.03);
    for (auto& v : x) v = g(rng);
    auto tone = [&](double start, double len, std::vector<double> hz) {
        for (size_t i = size_t(start * rate); i < size_t((start + len) * rate) && i < n; ++i)
            for (double f : hz) x[i] += 0.3 * std::sin(2 * M_PI * f * double(i) / rate);
    };
    for (double t = 0; t < 55; t += 12) {
        tone(t + 1, 1, {600.9});
        tone(t + 2, 3, {788.5});
        const char* keys = "5551212#";
        for (int k = 0; keys[k]; ++k) {
            double lo, hi;
            decode::dtmf_key_tones(keys[k], lo, hi);
            tone(t + 6 + 0.16 * k, 0.08, {lo, hi});
        }
    }
    return x;
}

std::vector<uint8_t> scanner_minute() {
    return card_bytes(scanner_minute_at(decode::kRate));
}

void BM_DecodePass(benchmark::State& state) {
    static const std::vector<uint8_t> sound = scanner_minute();
    decode::Decoder d;
    feed_passes(state, d, sound);
    state.SetLabel("budget: 125 us per pass (0.5 % of 25 ms)");
}
BENCHMARK(BM_DecodePass)->Unit(benchmark::kMicrosecond);

// The demo's recording of touch tones and a page, looped to an hour, as the
// 8-bit 11025 Hz WAV it is.
std::string hour_file() {
    const std::string path = "/tmp/tonegrid_bench_hour.wav";
    std::ifstream in(SOURCE_DIR "/demo/sound/rec/tones.wav", std::ios::binary);
    std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string data = wav.substr(44);
    const size_t loops = size_t(3600 * 11025 / data.size()) + 1;
    std::string o = wav.substr(0, 44);
    const uint32_t bytes = uint32_t(data.size() * loops);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) o[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    put(4, 36 + bytes);
    put(40, bytes);
    std::ofstream out(path, std::ios::binary);
    out << o;
    for (size_t i = 0; i < loops; ++i) out << data;
    return path;
}

void BM_DecodeFileHour(benchmark::State& state) {
    const std::string path = hour_file();
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) benchmark::DoNotOptimize(decode::decode_file(path, {}, sink, stderr));
    std::fclose(sink);
    std::remove(path.c_str());
    state.SetLabel("goal: under 10 s for one hour");
}
BENCHMARK(BM_DecodeFileHour)->Unit(benchmark::kSecond)->Iterations(1);

// An hour of the scanner minute at `rate` as a 16-bit WAV.
std::string hour_wav(int rate) {
    const std::string path = "/tmp/tonegrid_bench_hour_" + std::to_string(rate) + ".wav";
    const std::vector<double> x = scanner_minute_at(rate);
    std::string minute(x.size() * 2, '\0');
    for (size_t i = 0; i < x.size(); ++i) {
        const auto v =
            static_cast<uint16_t>(std::clamp(std::lround(x[i] * 32767), -32768L, 32767L));
        minute[2 * i] = char(v & 0xFF);
        minute[2 * i + 1] = char(v >> 8);
    }
    const uint32_t bytes = uint32_t(minute.size() * 60);
    std::string h = "RIFF....WAVEfmt ";
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h += char((v >> (8 * i)) & 0xFF);
    };
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(uint32_t(rate), 4);
    put(uint32_t(rate) * 2, 4);
    put(2, 2);
    put(16, 2);
    h += "data";
    put(bytes, 4);
    for (int i = 0; i < 4; ++i) h[size_t(4 + i)] = char(((36 + bytes) >> (8 * i)) & 0xFF);
    std::ofstream out(path, std::ios::binary);
    out << h;
    for (int m = 0; m < 60; ++m) out << minute;
    return path;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// multimon-ng with its touch-tone, EAS and selective-call decoders on the
// same file, fed through sox at the 22050 Hz it takes; -1 without them.
double multimon_seconds(const std::string& path) {
    if (std::system("command -v multimon-ng >/dev/null && command -v sox >/dev/null") != 0)
        return -1;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd =
        "sox " + path +
        " -t raw -r 22050 -e signed -b 16 -c 1 - 2>/dev/null | multimon-ng -q "
        "-t raw -a DTMF -a EAS -a ZVEI1 -a ZVEI2 -a CCIR -a EEA - >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return -1;
    return seconds_since(t0);
}

// Both on one hour, one after the other in the same run, so that the
// machine's other work weighs on both alike.
void BM_DecodeFileHourBesideMultimon(benchmark::State& state) {
    const std::string path = hour_wav(int(state.range(0)));
    std::FILE* sink = std::fopen("/dev/null", "w");
    double ours = 0, theirs = -1;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decode::decode_file(path, {}, sink, stderr));
        ours = seconds_since(t0);
        state.SetIterationTime(ours);
        theirs = multimon_seconds(path);
    }
    std::fclose(sink);
    std::remove(path.c_str());
    state.counters["multimon_s"] = theirs;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.SetLabel(state.range(0) == 48000 ? "goal: ratio under 0.6" : "goal: ratio under 0.5");
}
BENCHMARK(BM_DecodeFileHourBesideMultimon)
    ->Arg(11025)
    ->Arg(48000)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
