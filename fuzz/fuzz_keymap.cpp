// The terminal input decoder on any bytes, fed in pieces: every key and
// pointer report it gives is in range, and after the escape delay nothing is
// left pending.
#include <cstdint>
#include <cstdlib>

#include "platform/terminal/keymap.h"

namespace {

void on_key(uint8_t) {}
void on_mouse(const PointerReport& r) {
    if (r.kind < PointerReport::Press || r.kind > PointerReport::Wheel) std::abort();
    if (r.col < 1 || r.row < 1) std::abort();
    if ((r.kind == PointerReport::Press || r.kind == PointerReport::Release) &&
        (r.button < 0 || r.button > 2))
        std::abort();
}
void on_quit() {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const keymap::Output out{on_key, on_mouse, on_quit};
    keymap::Decoder d;
    // The first byte says where the input is cut, as reads would cut it.
    size_t cut = 1 + data[0] % 17;
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    while (left > 0) {
        size_t n = left < cut ? left : cut;
        d.feed(p, n, out);
        p += n;
        left -= n;
        if (n % 5 == 4) d.timeout(out);  // now and then a pause mid-stream
    }
    d.timeout(out);
    if (d.pending()) std::abort();
    return 0;
}
