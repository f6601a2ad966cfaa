#include "platform/voice/voice_voc.h"

#include <algorithm>

namespace voice {
namespace {

unsigned u16(const uint8_t* p) {
    return static_cast<unsigned>(p[0] | p[1] << 8);
}
unsigned u24(const uint8_t* p) {
    return static_cast<unsigned>(p[0] | p[1] << 8 | p[2] << 16);
}
uint32_t u32(const uint8_t* p) {
    return u24(p) | static_cast<uint32_t>(p[3]) << 24;
}
// Rates from time constants, rounded: the time constant was rounded too.
unsigned divide_rounded(uint32_t n, uint32_t d) {
    return (n + d / 2) / d;
}
unsigned rate_of(uint8_t time_constant) {
    return divide_rounded(1000000u, 256u - time_constant);
}

}  // namespace

// Moves to the next block that yields sound or silence, counting the blocks
// looked at in walked.
VocReader::Walk VocReader::start_block(size_t& walked) {
    for (;;) {
        if (walked >= kMaxWalk) return Walk::kFar;
        ++walked;
        const uint8_t type = p_[0];
        if (type == 0) return Walk::kEnd;
        const uint8_t* b = p_ + 4;
        const size_t len = u24(p_ + 1);
        p_ = b + len;
        if (take_block(type, b, len)) return Walk::kSound;
    }
}

bool VocReader::take_block(uint8_t type, const uint8_t* b, size_t len) {
    switch (type) {
        case 1:
            return sound_block(b, len);
        case 2:  // more samples in the format of the last sound block
            if (rate_ == 0) return false;
            start_sound(b, len);
            return true;
        case 3:  // silence: length - 1, time constant
            if (len < 3) return false;
            body_ = nullptr, left_ = u16(b) + 1u, silence_ = true;
            silence_rate_ = rate_of(b[2]);
            return true;
        case 6:  // repeat start: count - 1, 0xFFFF for ever
            if (len < 2) return false;
            repeat_at_ = p_;
            repeats_left_ = u16(b) == 0xFFFF ? -1 : static_cast<long>(u16(b));
            produced_ = looped_ = false;
            return false;
        case 7:
            repeat_end();
            return false;
        case 8:  // extended: 16-bit time constant, packing, mode (1 = stereo)
            if (len < 4) return false;
            ext_channels_ = b[3] == 1 ? 2 : 1;
            ext_rate_ =
                b[2] == 0 ? divide_rounded(256000000u, (65536u - u16(b)) * ext_channels_) : 0;
            have_ext_ = true;
            return false;
        case 9:
            return typed_sound_block(b, len);
        default:  // markers, text and anything newer: nothing to play
            return false;
    }
}

void VocReader::start_sound(const uint8_t* body, size_t len) {
    body_ = body, left_ = len, silence_ = false;
}

// Sound (type 1): time constant, packing, samples.
bool VocReader::sound_block(const uint8_t* b, size_t len) {
    if (len < 2) return false;
    rate_ = have_ext_ ? ext_rate_ : rate_of(b[0]);
    channels_ = have_ext_ ? ext_channels_ : 1;
    have_ext_ = false;
    bits_ = 8;
    if (b[1] != 0 || rate_ == 0) {  // compressed: not played
        rate_ = 0;
        return false;
    }
    start_sound(b + 2, len - 2);
    return true;
}

// Sound of a stated format (type 9): rate, bits, channels, codec (0 unsigned
// 8-bit, 4 signed 16-bit).
bool VocReader::typed_sound_block(const uint8_t* b, size_t len) {
    if (len < 12) return false;
    const unsigned codec = u16(b + 6);
    rate_ = u32(b), bits_ = b[4], channels_ = b[5];
    const bool playable = rate_ > 0 && channels_ >= 1 && channels_ <= 2 &&
                          ((codec == 0 && bits_ == 8) || (codec == 4 && bits_ == 16));
    if (!playable) {
        rate_ = 0;
        return false;
    }
    start_sound(b + 12, len - 12);
    return true;
}

// Repeat end (type 7). A pass gives what the one before it gave, from its
// second on (the first may still lack the format a block 2 needs): a later
// pass without sound ends the repeat, or an endless one would never give
// anything again.
void VocReader::repeat_end() {
    if (repeat_at_ && repeats_left_ != 0 && (produced_ || !looped_)) {
        if (repeats_left_ > 0) --repeats_left_;
        p_ = repeat_at_;
        produced_ = false;
        looped_ = true;
    } else {
        repeat_at_ = nullptr;
    }
}

bool VocReader::next(VocStretch& out, size_t max_samples) {
    max_samples = std::max<size_t>(max_samples, 1);
    out.data.clear();
    size_t walked = 0;
    for (;;) {
        while (left_ == 0) {
            switch (start_block(walked)) {
                case Walk::kSound:
                    break;
                case Walk::kEnd:
                    return false;
                case Walk::kFar:
                    out.rate = 0;
                    return true;
            }
        }
        if (silence_) {
            size_t n = std::min(left_, max_samples);
            out.rate = silence_rate_;
            out.data.assign(n, 128);
            left_ -= n;
            produced_ = true;
            return true;
        }
        const size_t frame = channels_ * (bits_ / 8);
        size_t frames = std::min(left_ / frame, max_samples);
        if (frames == 0) {  // a torn last frame
            left_ = 0;
            continue;
        }
        out.rate = rate_;
        out.data.resize(frames);
        for (size_t i = 0; i < frames; ++i) {
            int sum = 0;
            for (unsigned c = 0; c < channels_; ++c) {
                const uint8_t* s = body_ + i * frame + c * (bits_ / 8);
                // 16-bit signed: its high byte, moved to unsigned
                sum += bits_ == 16 ? (static_cast<int8_t>(s[1]) + 128) : s[0];
            }
            out.data[i] = static_cast<uint8_t>(sum / static_cast<int>(channels_));
        }
        body_ += frames * frame;
        left_ -= frames * frame;
        produced_ = true;
        return true;
    }
}

}  // namespace voice
