// Terminal input to PC key bytes and pointer reports: the decoder behind
// term::feed_input. Keys come out as the PC keyboard gives them: ASCII as
// itself, a typed character that code page 437 holds as its byte, the
// extended keys as 0 and the PC scan code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/pointer.h"

namespace keymap {

// PC scan codes of the extended keys (second byte after 0).
namespace scan {
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F10 = 0x44, F11 = 0x85, F12 = 0x86;
constexpr uint8_t F3 = 0x3D;
constexpr uint8_t HOME = 0x47, UP = 0x48, PGUP = 0x49, LEFT = 0x4B, RIGHT = 0x4D;
constexpr uint8_t END = 0x4F, DOWN = 0x50, PGDN = 0x51, INS = 0x52, DEL = 0x53;
constexpr uint8_t SHIFT_TAB = 0x0F;
constexpr uint8_t CTRL_LEFT = 0x73, CTRL_RIGHT = 0x74, CTRL_END = 0x75, CTRL_PGDN = 0x76;
constexpr uint8_t CTRL_HOME = 0x77, CTRL_PGUP = 0x84, CTRL_UP = 0x8D, CTRL_DOWN = 0x91;
constexpr uint8_t CTRL_INS = 0x92, CTRL_DEL = 0x93;
}  // namespace scan

// Where decoded input goes.
struct Output {
    void (*key)(uint8_t byte) = nullptr;
    void (*mouse)(const PointerReport& report) = nullptr;
    void (*quit)() = nullptr;  // Ctrl+C typed
};

class Decoder {
  public:
    // Decodes `n` bytes; a sequence cut off at the end is kept for the next
    // call.
    void feed(const unsigned char* bytes, size_t n, const Output& out);
    // Nothing more came within the escape delay: a lone ESC is the ESC key,
    // a cut-off sequence is dropped.
    void timeout(const Output& out);
    bool pending() const { return !buf_.empty(); }
    void reset();
    // A terminal that sends single bytes of a locale's character set instead
    // of UTF-8: `typed` gives the code page byte of each byte 0x80-0xFF, 0
    // for one to ignore. set_utf8() goes back to UTF-8 (the default).
    void set_eight_bit(const std::array<uint8_t, 128>& typed);
    void set_utf8() { eight_bit_ = false; }
    // Takes the key strings of the terminal description `term_name` in place
    // of any loaded before, on top of the ones the decoder knows anyway (the
    // xterm, tmux, screen, rxvt and Linux console forms). False when there is
    // no such description: only those then.
    bool load_terminfo(const char* term_name);

  private:
    // Decodes one unit at the start of buf_[pos..]; returns the bytes it
    // took, or 0 when the unit is incomplete.
    size_t decode_one(size_t pos, const Output& out);
    size_t decode_escape(size_t pos, const Output& out);
    size_t decode_csi(size_t pos, const Output& out);
    size_t decode_ss3(size_t pos, const Output& out);
    size_t decode_sgr_mouse(size_t pos, const Output& out);
    size_t decode_x10_mouse(size_t pos, const Output& out);
    size_t decode_utf8(size_t pos, const Output& out);

    // A key string of the terminal description.
    struct KeyString {
        std::string seq;
        uint8_t first;  // 0 for an extended key
        uint8_t second;
    };
    std::vector<KeyString> terminfo_keys_;
    std::string buf_;
    int x10_button_ = 0;  // X10 releases do not say which button
    bool eight_bit_ = false;
    std::array<uint8_t, 128> typed_{};
};

}  // namespace keymap
