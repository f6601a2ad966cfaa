// Walks the blocks of voice data (a .VOC file after its 26-byte header) as
// stretches of 8-bit unsigned mono sound at a rate, or of silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voice {

struct VocStretch {
    unsigned rate = 0;          // samples per second
    std::vector<uint8_t> data;  // 8-bit unsigned mono; for silence, 128s
};

class VocReader {
  public:
    // Blocks one call of next() looks at, at most: a player gets control back
    // (to see a stop) however much there is to skip.
    static constexpr size_t kMaxWalk = 1024;

    explicit VocReader(const uint8_t* data) : p_(data) {}
    // The next stretch, at most max_samples long; false at the terminator.
    // Blocks this driver cannot play (compressed sound) are skipped. After
    // kMaxWalk blocks without sound the stretch is empty (rate 0) and the
    // next call goes on from there.
    bool next(VocStretch& out, size_t max_samples);

  private:
    enum class Walk { kSound, kEnd, kFar };
    Walk start_block(size_t& walked);
    // Takes in the block of `type` whose `len` bytes start at `b`; true when
    // it gives sound or silence.
    bool take_block(uint8_t type, const uint8_t* b, size_t len);
    bool sound_block(const uint8_t* b, size_t len);
    bool typed_sound_block(const uint8_t* b, size_t len);
    void start_sound(const uint8_t* body, size_t len);
    void repeat_end();

    const uint8_t* p_;               // the next block's type byte
    const uint8_t* body_ = nullptr;  // the rest of the current sound block
    size_t left_ = 0;                // bytes of sound left in it (or silence samples)
    bool silence_ = false;
    unsigned silence_rate_ = 0;
    unsigned rate_ = 0, channels_ = 1, bits_ = 8;
    // A pending extended block (type 8) sets rate and channels for the next block 1.
    bool have_ext_ = false;
    unsigned ext_rate_ = 0, ext_channels_ = 1;
    // One level of repeat (types 6 and 7); repeats_left_ < 0 repeats endlessly.
    const uint8_t* repeat_at_ = nullptr;
    long repeats_left_ = 0;
    // Whether the current pass through the repeat gave sound or silence, and
    // whether it is a pass after the first.
    bool produced_ = false;
    bool looped_ = false;
};

}  // namespace voice
