// The UTF-8 decoder on any bytes: it never takes more than it was given, a
// character it gives is the shortest form of a code point that exists, and
// the conversion to code page 437 gives at most one byte per input byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cp437.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* s = reinterpret_cast<const char*>(data);
    size_t pos = 0;
    while (pos < size) {
        char32_t cp = 0;
        size_t n = cp437::decode_utf8(s + pos, size - pos, &cp);
        if (n > size - pos) std::abort();
        if (n == 0) {
            // Cut off: only the last few bytes may be waiting for more.
            if (size - pos >= 4) std::abort();
            break;
        }
        if (cp != cp437::MALFORMED) {
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) std::abort();
            char again[4];
            size_t len = cp437::utf8_encode(cp, again);
            if (len != n || std::memcmp(again, s + pos, n) != 0) std::abort();
        }
        pos += n;
    }
    std::string text(s, size);
    if (cp437::from_utf8(text).size() > size) std::abort();
    return 0;
}
