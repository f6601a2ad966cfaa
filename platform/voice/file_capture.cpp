// An audio file played as live input.
#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/voice/common.h"
#include "platform/voice/voice_io.h"

namespace voice {
namespace {

uint8_t to_u8(float x) {
    long v = std::lrint(x * 128.0f) + 128;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// An audio file as live input: mixed to mono, resampled to the asked rate,
// looped at its end and delivered no faster than real time.
class FileSource : public CaptureSource {
  public:
    FileSource(SNDFILE* sf, int fd, const SF_INFO& info, SRC_STATE* src, unsigned rate,
               std::string path)
        : sf_(sf),
          fd_(fd),
          info_(info),
          src_(src),
          ratio_(static_cast<double>(rate) / info.samplerate),
          pacer_(rate),
          path_(std::move(path)) {}
    ~FileSource() override {
        if (src_) src_delete(src_);
        sf_close(sf_);
    }

    // Like a card's transfer, the first recording's buffer is complete once
    // the time of its last sample has come, never ahead of it. Nobody reads
    // it before, so it is written then, in one piece: one wait per recording.
    bool read(uint8_t* dst, size_t n, TransferControl& ctl, std::string& err) override {
        return pacer_.advance(n, ctl) && convert(dst, n, err);
    }
    // Once the pace runs, the buffer is written at the start instead and the
    // recording ends by the clock: nobody reads it before then either.
    std::optional<Clock::time_point> read_ahead(uint8_t* dst, size_t n, Clock::time_point now,
                                                std::string& err) override {
        const auto due = pacer_.take_at(n, now);
        if (!due || !convert(dst, n, err)) return std::nullopt;
        return due;
    }

  private:
    static constexpr size_t kChunk = 1024;
    // Without resampling the file is read in longer stretches: a read in
    // about 30 recordings instead of one in 4.
    static constexpr size_t kPlainChunk = 8192;

    // The next n samples of the file, converted to 8-bit unsigned.
    bool convert(uint8_t* dst, size_t n, std::string& err) {
        size_t got = 0;
        while (got < n) {
            if (in_avail_ == 0 && !fill(err)) return false;
            size_t want = std::min(n - got, kChunk);
            size_t made = 0, used = 0;
            const float* from = out_;
            if (!src_) {
                made = used = std::min(want, in_avail_);
                from = in_.data() + in_off_;
            } else {
                SRC_DATA d{};
                d.data_in = in_.data() + in_off_;
                d.input_frames = static_cast<long>(in_avail_);
                d.data_out = out_;
                d.output_frames = static_cast<long>(want);
                d.src_ratio = ratio_;
                if (int e = src_process(src_, &d); e != 0) {
                    err = "resampling " + quoted(path_) + " failed: " + src_strerror(e);
                    return false;
                }
                used = static_cast<size_t>(d.input_frames_used);
                made = static_cast<size_t>(d.output_frames_gen);
            }
            in_off_ += used;
            in_avail_ -= used;
            for (size_t i = 0; i < made; ++i) dst[got + i] = to_u8(from[i]);
            got += made;
        }
        return true;
    }

    // Reads the next stretch of the file as mono, from its start again at the end.
    bool fill(std::string& err) {
        const int ch = info_.channels;
        const size_t chunk = src_ ? kChunk : kPlainChunk;
        frames_.resize(chunk * static_cast<size_t>(ch));
        in_.resize(chunk);
        const auto frames = static_cast<sf_count_t>(chunk);
        sf_count_t r = sf_readf_float(sf_, frames_.data(), frames);
        if (r <= 0) {
            if (sf_seek(sf_, 0, SEEK_SET) < 0 ||
                (r = sf_readf_float(sf_, frames_.data(), frames)) <= 0) {
                err = "reading " + quoted(path_) + " failed: " + why_no_sound();
                return false;
            }
        }
        for (sf_count_t i = 0; i < r; ++i) {
            float sum = 0;
            for (int c = 0; c < ch; ++c) sum += frames_[static_cast<size_t>(i * ch + c)];
            in_[static_cast<size_t>(i)] = sum / static_cast<float>(ch);
        }
        in_off_ = 0;
        in_avail_ = static_cast<size_t>(r);
        return true;
    }

    // Why the file gave no sound from its start: the library's error, or,
    // where it saw none, the file cut short under it.
    std::string why_no_sound() const {
        if (sf_error(sf_) != SF_ERR_NO_ERROR) return sf_strerror(sf_);
        struct stat st;
        if (fstat(fd_, &st) == 0)
            return "the file ended early: it shrank to " + std::to_string(st.st_size) +
                   " bytes while it played";
        return "the file ended early: it shrank while it played";
    }

    SNDFILE* sf_;
    int fd_;  // the file's descriptor, closed by sf_close
    SF_INFO info_;
    SRC_STATE* src_;  // null when the file already has the asked rate
    double ratio_;
    Pacer pacer_;
    std::string path_;
    std::vector<float> frames_, in_;
    size_t in_off_ = 0, in_avail_ = 0;
    float out_[kChunk];
};

}  // namespace

std::unique_ptr<CaptureSource> open_file(const SourceDesc& desc, unsigned rate, std::string& err) {
    // Ask the system first, so a missing file is reported with its reason.
    // Non-blocking, and only a regular file: a FIFO would hold the start-up
    // in open() or read() for ever.
    int fd = open(desc.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        err = "cannot open " + quoted(desc.name) + ": " + std::strerror(errno);
        return nullptr;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        err = "cannot open " + quoted(desc.name) + ": not a regular file";
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SF_INFO info{};
    SNDFILE* sf = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!sf) {
        err = "cannot read " + quoted(desc.name) + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
        sf_close(sf);
        err = "cannot read " + quoted(desc.name) + ": it holds no sound";
        return nullptr;
    }
    SRC_STATE* src = nullptr;
    if (static_cast<unsigned>(info.samplerate) != rate) {
        double ratio = static_cast<double>(rate) / info.samplerate;
        int e = 0;
        if (!src_is_valid_ratio(ratio) || !(src = src_new(SRC_SINC_FASTEST, 1, &e))) {
            sf_close(sf);
            err = "cannot resample " + quoted(desc.name) + " from " +
                  std::to_string(info.samplerate) + " to " + std::to_string(rate) + " Hz";
            return nullptr;
        }
    }
    return std::make_unique<FileSource>(sf, fd, info, src, rate, desc.name);
}

}  // namespace voice
