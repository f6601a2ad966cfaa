#include "decode/file_mode.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/printable.h"
#include "base/safe_open.h"
#include "decode/decoder.h"
#include "decode/resample.h"
#include "decode/same_alerts.h"

namespace decode {

namespace {

using Sink = std::function<void(const float*, const uint8_t*, size_t)>;

// The live file source's conversion to the card's bytes.
uint8_t to_u8(float x) {
    long v = std::lrint(x * 128.0f) + 128;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

constexpr size_t kChunk = 4096;  // frames read at a time
// A day of 48 kHz stereo in 32-bit floats, and more: a bound only against
// files no recording is.
constexpr uint64_t kMaxSoundBytes = uint64_t(64) << 30;

// An open sound file and the way its frames become the decoders' bytes:
// common rates through the polyphase resampler, the rest through
// libsamplerate; both keep the band to 0.42 of the lower rate.
struct Conversion {
    const std::string& path;
    const std::string shown;  // the path as messages give it
    const Sink& sink;
    int fd = -1;
    SNDFILE* sf = nullptr;
    SF_INFO info{};
    std::unique_ptr<Resampler> poly;
    SRC_STATE* src = nullptr;
    double ratio = 1;
    std::vector<float> frames, mono, out;
    std::vector<uint8_t> bytes;

    Conversion(const std::string& p, const Sink& s) : path(p), shown(printable(p)), sink(s) {}
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    ~Conversion() {
        if (src) src_delete(src);
        if (sf) sf_close(sf);
        if (fd >= 0) close(fd);
    }
};

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// For a RIFF WAVE file whose data chunk claims more bytes than follow it,
// a line saying so; empty for any other file, for a whole one, and for one
// written as a stream, with its length left open (0 or 0xFFFFFFFF).
std::string wav_shortfall(int fd, const std::string& shown) {
    struct stat st {};
    unsigned char h[20];
    if (fstat(fd, &st) != 0 || pread(fd, h, 12, 0) != 12 || std::memcmp(h, "RIFF", 4) != 0 ||
        std::memcmp(h + 8, "WAVE", 4) != 0)
        return "";
    const auto size = uint64_t(st.st_size);
    uint64_t off = 12;
    uint32_t byte_rate = 0;
    for (int chunks = 0; chunks < 64 && off + 8 <= size; ++chunks) {
        const ssize_t got = pread(fd, h, sizeof h, off_t(off));
        if (got < 8) return "";
        const uint32_t len = le32(h + 4);
        if (std::memcmp(h, "fmt ", 4) == 0 && len >= 16 && got == sizeof h)
            byte_rate = le32(h + 16);
        if (std::memcmp(h, "data", 4) == 0) {
            const uint64_t held = size - (off + 8);
            if (len == 0 || len == 0xFFFFFFFF || len <= held) return "";
            char buf[96];
            if (byte_rate > 0)
                std::snprintf(buf, sizeof buf,
                              "its header gives %.2f s of sound, the file holds %.2f s",
                              double(len) / byte_rate, double(held) / byte_rate);
            else
                std::snprintf(buf, sizeof buf,
                              "its header gives %u bytes of sound, the file holds %llu",
                              unsigned(len), static_cast<unsigned long long>(held));
            return shown + " ended early: " + buf;
        }
        off += 8 + uint64_t(len) + (len & 1);
    }
    return "";
}

// Whether `path` still names the regular file open at `fd`.
bool still_named(int fd, const std::string& path) {
    struct stat open_one {};
    struct stat named {};
    return fstat(fd, &open_one) == 0 && stat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino;
}

bool open_sound(Conversion& c, std::string& err, std::string* note) {
    std::string why;
    c.fd = open_input(c.path, kMaxSoundBytes, why);
    if (c.fd < 0) {
        err = "cannot open " + c.shown + ": " + why;
        return false;
    }
    if (note) *note = wav_shortfall(c.fd, c.shown);
    // libsndfile gets a descriptor of its own: it closes the one it is
    // given when it cannot read the file, whatever it was asked.
    if (const int own = fcntl(c.fd, F_DUPFD_CLOEXEC, 0); own >= 0) {
        c.sf = sf_open_fd(own, SFM_READ, &c.info, SF_TRUE);
    } else {
        err = "cannot open " + c.shown + ": " + std::strerror(errno);
        return false;
    }
    // A file without a header (.vox, .gsm) is known to libsndfile by the
    // extension of its name alone, which a descriptor does not carry.
    if (!c.sf && sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT && still_named(c.fd, c.path)) {
        c.info = SF_INFO{};
        c.sf = sf_open(c.path.c_str(), SFM_READ, &c.info);
    }
    if (!c.sf) {
        err = "cannot read " + c.shown + ": " + sf_strerror(nullptr);
        return false;
    }
    if (c.info.channels <= 0 || c.info.samplerate <= 0) {
        err = "cannot read " + c.shown + ": it holds no sound";
        return false;
    }
    return true;
}

bool choose_resampler(Conversion& c, std::string& err) {
    const int rate = int(kRate);
    c.ratio = kRate / c.info.samplerate;
    if (c.info.samplerate == rate) return true;
    const double low = std::min(c.info.samplerate, rate);
    c.poly = std::make_unique<Resampler>(c.info.samplerate, rate, 0.42 * low, 0.5 * low);
    if (c.poly->usable()) return true;
    c.poly.reset();
    int e = 0;
    if (src_is_valid_ratio(c.ratio) && (c.src = src_new(SRC_SINC_FASTEST, 1, &e))) return true;
    err =
        "cannot resample " + c.path + " from " + std::to_string(c.info.samplerate) + " to 11000 Hz";
    return false;
}

void make_buffers(Conversion& c) {
    c.frames.resize(kChunk * static_cast<size_t>(c.info.channels));
    c.mono.resize(kChunk);
    c.out.reserve(size_t(kChunk * c.ratio) + 64);
}

void give(Conversion& c, const float* x, size_t n) {
    c.bytes.resize(n);
    for (size_t i = 0; i < n; ++i) c.bytes[i] = to_u8(x[i]);
    if (n > 0) c.sink(x, c.bytes.data(), n);
}

void mix_to_mono(Conversion& c, size_t n) {
    const size_t ch = static_cast<size_t>(c.info.channels);
    for (size_t i = 0; i < n; ++i) {
        float sum = 0;
        for (size_t k = 0; k < ch; ++k) sum += c.frames[i * ch + k];
        c.mono[i] = sum / static_cast<float>(ch);
    }
}

bool resample_with_src(Conversion& c, size_t n, bool end, std::string& err) {
    c.out.resize(size_t(kChunk * c.ratio) + 64);
    SRC_DATA d{};
    d.data_in = c.mono.data();
    d.input_frames = static_cast<long>(n);
    d.src_ratio = c.ratio;
    d.end_of_input = end;
    do {
        d.data_out = c.out.data();
        d.output_frames = static_cast<long>(c.out.size());
        if (int e = src_process(c.src, &d); e != 0) {
            err = "resampling " + c.shown + " failed: " + src_strerror(e);
            return false;
        }
        give(c, c.out.data(), size_t(d.output_frames_gen));
        d.data_in += d.input_frames_used;
        d.input_frames -= d.input_frames_used;
    } while (d.input_frames > 0 || (end && d.output_frames_gen > 0));
    return true;
}

// The mono frames of one chunk (none at the end) on to the sink.
bool pass_on(Conversion& c, size_t n, bool end, std::string& err) {
    if (c.poly) {
        c.out.clear();
        if (end)
            c.poly->finish(c.out);
        else
            c.poly->process(c.mono.data(), n, c.out);
        give(c, c.out.data(), c.out.size());
        return true;
    }
    if (c.src) return resample_with_src(c, n, end, err);
    give(c, c.mono.data(), n);
    return true;
}

}  // namespace

bool read_sound(const std::string& path, const std::function<void(const uint8_t*, size_t)>& sink,
                std::string& err, std::string* note) {
    return read_samples(
        path, [&](const float*, const uint8_t* bytes, size_t n) { sink(bytes, n); }, err, note);
}

bool read_samples(const std::string& path, const Sink& sink, std::string& err, std::string* note) {
    Conversion c(path, sink);
    if (note) note->clear();
    if (!open_sound(c, err, note) || !choose_resampler(c, err)) return false;
    make_buffers(c);
    for (bool end = false; !end;) {
        sf_count_t r = sf_readf_float(c.sf, c.frames.data(), kChunk);
        if (r < 0 || sf_error(c.sf) != SF_ERR_NO_ERROR) {
            err = "reading " + c.shown + " failed: " + sf_strerror(c.sf);
            return false;
        }
        end = r == 0;
        mix_to_mono(c, size_t(r));
        if (!pass_on(c, size_t(r), end, err)) return false;
    }
    return true;
}

int decode_file(const std::string& path, const PageList& pages, std::FILE* out, std::FILE* err) {
    auto dec = std::make_unique<Decoder>();
    auto alerts = std::make_unique<AlertDecoder>();
    dec->pages = pages;
    alerts->pages = pages;
    std::vector<Event> events;
    std::vector<AlertEvent> found;
    std::string why, note;
    bool ok = read_samples(
        path,
        // The touch tones and tones hear the file's finer steps: a recording
        // keeps digits far quieter than the card's 8 bits can.
        [&](const float* x, const uint8_t* bytes, size_t n) {
            dec->feed(x, n);
            alerts->feed(bytes, n);
            for (Event& e : dec->take()) events.push_back(std::move(e));
            for (AlertEvent& e : alerts->take()) found.push_back(std::move(e));
        },
        why, &note);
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
    if (!note.empty()) std::fprintf(err, "tonegrid: %s\n", note.c_str());
    return 0;
}

}  // namespace decode
