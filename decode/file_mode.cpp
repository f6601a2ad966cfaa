#include "decode/file_mode.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "decode/decoder.h"
#include "decode/resample.h"
#include "decode/same_alerts.h"

namespace decode {

namespace {

// The live file source's conversion to the card's bytes.
uint8_t to_u8(float x) {
    long v = std::lrint(x * 128.0f) + 128;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

bool read_sound(const std::string& path, const std::function<void(const uint8_t*, size_t)>& sink,
                std::string& err) {
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        err = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (!sf) {
        err = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(sf);
        err = "cannot read " + path + ": it holds no sound";
        return false;
    }
    // Common rates go through the polyphase resampler, the rest through
    // libsamplerate; both keep the band to 0.42 of the lower rate.
    const int rate = int(kRate);
    std::unique_ptr<Resampler> poly;
    SRC_STATE* src = nullptr;
    const double ratio = kRate / info.samplerate;
    if (info.samplerate != rate) {
        const double low = std::min(info.samplerate, rate);
        poly = std::make_unique<Resampler>(info.samplerate, rate, 0.42 * low, 0.5 * low);
        if (!poly->usable()) {
            poly.reset();
            int e = 0;
            if (!src_is_valid_ratio(ratio) || !(src = src_new(SRC_SINC_FASTEST, 1, &e))) {
                sf_close(sf);
                err = "cannot resample " + path + " from " + std::to_string(info.samplerate) +
                      " to 11000 Hz";
                return false;
            }
        }
    }
    constexpr size_t kChunk = 4096;
    const size_t ch = static_cast<size_t>(info.channels);
    std::vector<float> frames(kChunk * ch), mono(kChunk), out;
    out.reserve(size_t(kChunk * ratio) + 64);
    std::vector<uint8_t> bytes;
    auto give = [&](const float* x, size_t n) {
        bytes.resize(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = to_u8(x[i]);
        if (n > 0) sink(bytes.data(), n);
    };
    bool ok = true, end = false;
    while (ok && !end) {
        sf_count_t r = sf_readf_float(sf, frames.data(), kChunk);
        if (r < 0 || sf_error(sf) != SF_ERR_NO_ERROR) {
            err = "reading " + path + " failed: " + sf_strerror(sf);
            ok = false;
            break;
        }
        end = r == 0;
        for (sf_count_t i = 0; i < r; ++i) {
            float sum = 0;
            for (size_t c = 0; c < ch; ++c) sum += frames[size_t(i) * ch + c];
            mono[size_t(i)] = sum / static_cast<float>(ch);
        }
        if (poly) {
            out.clear();
            if (end)
                poly->finish(out);
            else
                poly->process(mono.data(), size_t(r), out);
            give(out.data(), out.size());
            continue;
        }
        if (!src) {
            give(mono.data(), size_t(r));
            continue;
        }
        out.resize(size_t(kChunk * ratio) + 64);
        SRC_DATA d{};
        d.data_in = mono.data();
        d.input_frames = static_cast<long>(r);
        d.src_ratio = ratio;
        d.end_of_input = end;
        do {
            d.data_out = out.data();
            d.output_frames = static_cast<long>(out.size());
            if (int e = src_process(src, &d); e != 0) {
                err = "resampling " + path + " failed: " + src_strerror(e);
                ok = false;
                break;
            }
            give(out.data(), size_t(d.output_frames_gen));
            d.data_in += d.input_frames_used;
            d.input_frames -= d.input_frames_used;
        } while (d.input_frames > 0 || (end && d.output_frames_gen > 0));
    }
    if (src) src_delete(src);
    sf_close(sf);
    return ok;
}

int decode_file(const std::string& path, const PageList& pages, std::FILE* out, std::FILE* err) {
    auto dec = std::make_unique<Decoder>();
    auto alerts = std::make_unique<AlertDecoder>();
    dec->pages = pages;
    std::vector<Event> events;
    std::vector<AlertEvent> found;
    std::string why;
    bool ok = read_sound(
        path,
        [&](const uint8_t* s, size_t n) {
            dec->feed(s, n);
            alerts->feed(s, n);
            for (Event& e : dec->take()) events.push_back(std::move(e));
            for (AlertEvent& e : alerts->take()) found.push_back(std::move(e));
        },
        why);
    if (!ok) {
        std::fprintf(err, "tonegrid: %s\n", why.c_str());
        return 1;
    }
    dec->finish();
    alerts->finish();
    for (Event& e : dec->take()) events.push_back(std::move(e));
    for (AlertEvent& e : alerts->take()) found.push_back(std::move(e));
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.start < b.start; });
    write_file_lines(events, found, out);
    std::fflush(out);
    return 0;
}

}  // namespace decode
