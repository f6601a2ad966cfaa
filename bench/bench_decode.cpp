// The tone decoders' cost: one main-loop pass's worth of sound (274 bytes)
// against the 0.5 % of a 25 ms pass they may take, and --decode-file on a
// recording of one hour against its 10 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/file_mode.h"

namespace {

// A minute of what a scanner gives: pages, touch tones, noise and quiet.
std::vector<uint8_t> scanner_minute() {
    const size_t n = size_t(60 * decode::kRate);
    std::vector<double> x(n, 0.0);
    std::mt19937 rng(1);
    std::normal_distribution<double> g(0, 0.03);
    for (auto& v : x) v = g(rng);
    auto tone = [&](double start, double len, std::vector<double> hz) {
        for (size_t i = size_t(start * decode::kRate);
             i < size_t((start + len) * decode::kRate) && i < n; ++i)
            for (double f : hz) x[i] += 0.3 * std::sin(2 * M_PI * f * double(i) / decode::kRate);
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
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(std::clamp(std::lround(x[i] * 128) + 128, 0L, 255L));
    return out;
}

void BM_DecodePass(benchmark::State& state) {
    static const std::vector<uint8_t> sound = scanner_minute();
    decode::Decoder d;
    size_t at = 0;
    for (auto _ : state) {
        if (at + 274 > sound.size()) at = 0;
        d.feed(sound.data() + at, 274);
        benchmark::DoNotOptimize(d.take());
        at += 274;
    }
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

}  // namespace
