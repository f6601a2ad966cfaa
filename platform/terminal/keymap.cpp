#include "platform/terminal/keymap.h"

#include <algorithm>
#include <iterator>

#include "base/cp437.h"
#include "platform/terminal/terminfo.h"

namespace keymap {

namespace {

constexpr unsigned char ESC = 0x1B;
// Longer than any key or mouse report; a run of this many bytes without an
// end is no sequence of ours and is dropped.
constexpr size_t MAX_SEQUENCE = 64;

void emit_key(const Output& out, uint8_t b) {
    if (out.key) out.key(b);
}
void emit_ext(const Output& out, uint8_t code) {
    emit_key(out, 0);
    emit_key(out, code);
}
void emit_mouse(const Output& out, PointerReport::Kind kind, int button, int col, int row) {
    if (!out.mouse) return;
    PointerReport r;
    r.kind = kind;
    r.button = button;
    r.col = col < 1 ? 1 : col;
    r.row = row < 1 ? 1 : row;
    out.mouse(r);
}

// Modifier of an xterm-style parameter: 1 + (1 shift, 2 alt, 4 ctrl).
enum Mod { NONE, SHIFT, ALT, CTRL };
Mod modifier(int param) {
    if (param < 2) return NONE;
    int bits = param - 1;
    if (bits & 4) return CTRL;
    if (bits & 2) return ALT;
    return SHIFT;
}

// The PC's codes for the editing and cursor keys, plain, with Ctrl and Alt.
struct EditKey {
    uint8_t plain, ctrl, alt;
};
constexpr EditKey K_UP{scan::UP, scan::CTRL_UP, 0x98}, K_DOWN{scan::DOWN, scan::CTRL_DOWN, 0xA0};
constexpr EditKey K_LEFT{scan::LEFT, scan::CTRL_LEFT, 0x9B};
constexpr EditKey K_RIGHT{scan::RIGHT, scan::CTRL_RIGHT, 0x9D};
constexpr EditKey K_HOME{scan::HOME, scan::CTRL_HOME, 0x97}, K_END{scan::END, scan::CTRL_END, 0x9F};
constexpr EditKey K_PGUP{scan::PGUP, scan::CTRL_PGUP, 0x99};
constexpr EditKey K_PGDN{scan::PGDN, scan::CTRL_PGDN, 0xA1};
constexpr EditKey K_INS{scan::INS, scan::CTRL_INS, 0xA2}, K_DEL{scan::DEL, scan::CTRL_DEL, 0xA3};

void emit_edit(const Output& out, const EditKey& k, Mod m) {
    emit_ext(out, m == CTRL ? k.ctrl : m == ALT ? k.alt : k.plain);
}

// The scan code of function key n (1 to 12) with a modifier.
uint8_t fkey_code(int n, Mod m) {
    if (n <= 10) {
        static constexpr uint8_t base[] = {scan::F1, 0x54, 0x68, 0x5E};  // plain, shift, alt, ctrl
        return static_cast<uint8_t>(base[m] + n - 1);
    }
    static constexpr uint8_t base[] = {scan::F11, 0x87, 0x8B, 0x89};
    return static_cast<uint8_t>(base[m] + n - 11);
}

void emit_fkey(const Output& out, int n, Mod m) {
    if (n < 1 || n > 12) return;
    emit_ext(out, fkey_code(n, m));
}

// Cursor keys by their final byte (CSI and SS3 forms): an editing key, or
// the function key `fkey`.
bool emit_cursor_final(const Output& out, unsigned char final, Mod m) {
    struct Final {
        unsigned char final;
        const EditKey* key;
        int fkey;
    };
    static constexpr Final FINALS[] = {{'A', &K_UP, 0},   {'B', &K_DOWN, 0}, {'C', &K_RIGHT, 0},
                                       {'D', &K_LEFT, 0}, {'H', &K_HOME, 0}, {'F', &K_END, 0},
                                       {'P', nullptr, 1}, {'Q', nullptr, 2}, {'R', nullptr, 3},
                                       {'S', nullptr, 4}};
    const auto* f = std::ranges::find(FINALS, final, &Final::final);
    if (f == std::end(FINALS)) return false;
    if (f->key) {
        emit_edit(out, *f->key, m);
    } else {
        emit_fkey(out, f->fkey, m);
    }
    return true;
}

// CSI n ~ (and rxvt's n ^ for Ctrl, n $ for Shift, n @ for both). Numbers
// that are no key we know are dropped.
void emit_tilde(const Output& out, int n, Mod m) {
    static const EditKey* const EDIT[] = {&K_HOME, &K_INS,  &K_DEL,  &K_END,
                                          &K_PGUP, &K_PGDN, &K_HOME, &K_END};  // 1 to 8
    // The function keys of 11 to 34, 0 for none; negative: rxvt's shifted
    // function keys (F11 to F20 as 23 to 34), Shift and that key.
    static constexpr int FKEY[] = {1,  2,  3,  4,  5, 0,  6,  7, 8,  9,  10, 0,
                                   11, 12, -3, -4, 0, -5, -6, 0, -7, -8, -9, -10};
    if (n >= 1 && n <= 8) {
        emit_edit(out, *EDIT[n - 1], m);
    } else if (n >= 11 && n <= 34) {
        const int f = FKEY[n - 11];
        if (f > 0) emit_fkey(out, f, m);
        if (f < 0) emit_fkey(out, -f, SHIFT);
    }
}

// Terminal mouse buttons (0 left, 1 middle, 2 right) as the pointer's
// (0 left, 1 right, 2 middle).
int pointer_button(int b) {
    return b == 1 ? 2 : b == 2 ? 1 : 0;
}

// The numeric parameters of a CSI sequence, as its bytes arrive.
struct CsiParams {
    int value[4] = {0, 0, 0, 0};
    int count = 0;
    void add(unsigned char c) {
        if (count == 0) count = 1;
        if (c == ';' || c == ':') {
            ++count;
        } else if (count <= 4 && value[count - 1] < 10000) {
            value[count - 1] = value[count - 1] * 10 + (c - '0');
        }
    }
};

// What a byte is to a CSI sequence.
enum class CsiByte { Param, Ignored, Final, Cut };
CsiByte csi_byte(unsigned char c) {
    if ((c >= '0' && c <= '9') || c == ';' || c == ':') return CsiByte::Param;
    // Private parameter markers (a report, not a key) and intermediate bytes.
    if ((c >= 0x3C && c <= 0x3F) || (c >= 0x20 && c <= 0x2F && c != '$')) return CsiByte::Ignored;
    if ((c >= 0x40 && c <= 0x7E) || c == '$') return CsiByte::Final;
    return CsiByte::Cut;
}

// The key of a complete CSI sequence ending in `final`, if it is one.
void emit_csi_key(const Output& out, unsigned char final, const CsiParams& params) {
    const int* p = params.value;
    // rxvt marks modifiers of its ~ keys by the final byte.
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        Mod m = final == '^' || final == '@' ? CTRL : final == '$' ? SHIFT : modifier(p[1]);
        emit_tilde(out, p[0], m);
    } else if (final == 'Z') {
        emit_ext(out, scan::SHIFT_TAB);
    } else if (p[0] <= 1) {
        emit_cursor_final(out, final, modifier(p[1]));
    }
}

// An SGR mouse report (button word, column, row) as a pointer report;
// `press`: ended by 'M' rather than 'm'.
void emit_sgr_report(const Output& out, bool press, const int* params) {
    const int b = params[0], col = params[1], row = params[2];
    if (b & 64) {
        if ((b & 3) < 2) emit_mouse(out, PointerReport::Wheel, b & 1, col, row);
    } else if (b & 32) {
        emit_mouse(out, PointerReport::Motion, pointer_button(b & 3), col, row);
    } else if ((b & 3) != 3) {
        emit_mouse(out, press ? PointerReport::Press : PointerReport::Release,
                   pointer_button(b & 3), col, row);
    }
}

struct CapKey {
    const char* cap;
    uint8_t first, second;
};
constexpr CapKey CAP_KEYS[] = {
    {"kcuu1", 0, scan::UP},
    {"kcud1", 0, scan::DOWN},
    {"kcub1", 0, scan::LEFT},
    {"kcuf1", 0, scan::RIGHT},
    {"kpp", 0, scan::PGUP},
    {"knp", 0, scan::PGDN},
    {"kdch1", 0, scan::DEL},
    {"kich1", 0, scan::INS},
    {"khome", 0, scan::HOME},
    {"kend", 0, scan::END},
    {"kent", 13, 0},
    {"kcbt", 0, scan::SHIFT_TAB},
    {"kPRV5", 0, scan::CTRL_PGUP},
    {"kNXT5", 0, scan::CTRL_PGDN},
    {"kHOM5", 0, scan::CTRL_HOME},
    {"kEND5", 0, scan::CTRL_END},
    {"kDC5", 0, scan::CTRL_DEL},
    {"kIC5", 0, scan::CTRL_INS},
    {"kUP5", 0, scan::CTRL_UP},
    {"kDN5", 0, scan::CTRL_DOWN},
    {"kLFT5", 0, scan::CTRL_LEFT},
    {"kRIT5", 0, scan::CTRL_RIGHT},
};

}  // namespace

bool Decoder::load_terminfo(const char* term_name) {
    terminfo_keys_.clear();
    terminfo::Description d;
    if (!d.open(term_name)) return false;
    auto add = [this, &d](const char* cap, uint8_t first, uint8_t second) {
        std::string s = d.str(cap);
        // Only escape sequences: single bytes (kbs and the like) are mapped
        // by the decoder itself.
        if (s.size() < 2 || static_cast<unsigned char>(s[0]) != ESC) return;
        terminfo_keys_.push_back({s, first, second});
    };
    for (const auto& k : CAP_KEYS) add(k.cap, k.first, k.second);
    static const char* fkeys[] = {"kf1", "kf2", "kf3", "kf4",  "kf5",  "kf6",
                                  "kf7", "kf8", "kf9", "kf10", "kf11", "kf12"};
    static const char* shift_fkeys[] = {"kf13", "kf14", "kf15", "kf16", "kf17", "kf18",
                                        "kf19", "kf20", "kf21", "kf22", "kf23", "kf24"};
    for (int i = 0; i < 12; ++i) {
        add(fkeys[i], 0, fkey_code(i + 1, NONE));
        add(shift_fkeys[i], 0, fkey_code(i + 1, SHIFT));
    }
    return true;
}

void Decoder::reset() {
    buf_.clear();
    x10_button_ = 0;
}

void Decoder::set_eight_bit(const std::array<uint8_t, 128>& typed) {
    eight_bit_ = true;
    typed_ = typed;
}

void Decoder::feed(const unsigned char* bytes, size_t n, const Output& out) {
    buf_.append(reinterpret_cast<const char*>(bytes), n);
    size_t pos = 0;
    while (pos < buf_.size()) {
        size_t used = decode_one(pos, out);
        if (used == 0) {
            if (buf_.size() - pos > MAX_SEQUENCE) {
                ++pos;  // never completes: drop its first byte and go on
                continue;
            }
            break;
        }
        pos += used;
    }
    buf_.erase(0, pos);
}

void Decoder::timeout(const Output& out) {
    if (buf_.size() == 1 && static_cast<unsigned char>(buf_[0]) == ESC) emit_key(out, 27);
    buf_.clear();
}

size_t Decoder::decode_one(size_t pos, const Output& out) {
    auto b = static_cast<unsigned char>(buf_[pos]);
    if (b == ESC) return decode_escape(pos, out);
    if (b >= 0x80) {
        if (!eight_bit_) return decode_utf8(pos, out);
        if (typed_[b - 0x80] != 0) emit_key(out, typed_[b - 0x80]);
        return 1;
    }
    switch (b) {
        case 0x00:
            break;  // Ctrl+Space: would read as the start of an extended key
        case 0x03:
            if (out.quit) out.quit();
            break;
        case 0x7F:
        case 0x08:
            emit_key(out, 8);
            break;
        default:
            emit_key(out, b);
            break;  // printable, Enter, Tab, Ctrl+J, other Ctrl keys
    }
    return 1;
}

size_t Decoder::decode_escape(size_t pos, const Output& out) {
    size_t avail = buf_.size() - pos;
    if (avail < 2) return 0;
    // The terminal's own key strings first: they may differ from the forms
    // below (rxvt's Ctrl+PgUp is ESC [ 5 ^).
    size_t best = 0;
    const KeyString* match = nullptr;
    for (const auto& k : terminfo_keys_) {
        if (k.seq.size() > best && buf_.compare(pos, k.seq.size(), k.seq) == 0) {
            best = k.seq.size();
            match = &k;
        }
    }
    if (match != nullptr) {
        emit_key(out, match->first);
        if (match->first == 0) emit_key(out, match->second);
        return best;
    }
    auto next = static_cast<unsigned char>(buf_[pos + 1]);
    if (next == '[') return decode_csi(pos, out);
    if (next == 'O') return decode_ss3(pos, out);
    if (next == ESC) {
        emit_key(out, 27);  // ESC pressed, then the start of something else
        return 1;
    }
    // ESC and a key: Alt and that key, which means nothing here.
    return 2;
}

size_t Decoder::decode_csi(size_t pos, const Output& out) {
    size_t avail = buf_.size() - pos;
    if (avail < 3) return 0;
    auto third = static_cast<unsigned char>(buf_[pos + 2]);
    if (third == 'M') return decode_x10_mouse(pos, out);
    if (third == '<') return decode_sgr_mouse(pos, out);
    if (third == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
        if (avail < 4) return 0;
        auto f = static_cast<unsigned char>(buf_[pos + 3]);
        if (f >= 'A' && f <= 'E') emit_fkey(out, f - 'A' + 1, NONE);
        return 4;
    }
    CsiParams params;
    for (size_t i = pos + 2; i < buf_.size(); ++i) {
        auto c = static_cast<unsigned char>(buf_[i]);
        switch (csi_byte(c)) {
            case CsiByte::Param:
                params.add(c);
                break;
            case CsiByte::Ignored:
                break;
            case CsiByte::Final:
                emit_csi_key(out, c, params);
                return i - pos + 1;  // any other sequence (a report of the terminal) is dropped
            case CsiByte::Cut:
                return i - pos;  // a control byte inside: the sequence was cut; drop what we have
        }
    }
    return 0;
}

size_t Decoder::decode_ss3(size_t pos, const Output& out) {
    int mod = 0;
    for (size_t i = pos + 2; i < buf_.size(); ++i) {
        auto c = static_cast<unsigned char>(buf_[i]);
        if (c >= '0' && c <= '9') {
            mod = mod * 10 + (c - '0');
            if (mod > 100) return i - pos + 1;
            continue;
        }
        size_t len = i - pos + 1;
        if (emit_cursor_final(out, c, modifier(mod))) return len;
        // The keypad in application mode.
        if (c == 'M') {
            emit_key(out, 13);
        } else if (c >= 'p' && c <= 'y') {
            emit_key(out, static_cast<uint8_t>('0' + (c - 'p')));
        } else {
            static const char keypad[] = {'*', '+', ',', '-', '.', '/'};  // j to o
            if (c >= 'j' && c <= 'o') emit_key(out, static_cast<uint8_t>(keypad[c - 'j']));
            if (c == 'X') emit_key(out, '=');
        }
        return len;
    }
    return 0;
}

size_t Decoder::decode_sgr_mouse(size_t pos, const Output& out) {
    int params[3] = {0, 0, 0};
    int count = 0;
    for (size_t i = pos + 3; i < buf_.size(); ++i) {
        auto c = static_cast<unsigned char>(buf_[i]);
        if (c >= '0' && c <= '9') {
            if (params[count] < 100000) params[count] = params[count] * 10 + (c - '0');
        } else if (c == ';') {
            if (++count > 2) return i - pos + 1;  // malformed: dropped
        } else if (c == 'M' || c == 'm') {
            if (count == 2) emit_sgr_report(out, c == 'M', params);
            return i - pos + 1;
        } else {
            return i - pos;  // malformed: dropped
        }
    }
    return 0;
}

size_t Decoder::decode_x10_mouse(size_t pos, const Output& out) {
    if (buf_.size() - pos < 6) return 0;
    int b = static_cast<unsigned char>(buf_[pos + 3]) - 32;
    int col = static_cast<unsigned char>(buf_[pos + 4]) - 32;
    int row = static_cast<unsigned char>(buf_[pos + 5]) - 32;
    if (b < 0) return 6;
    if (b & 64) {
        if ((b & 3) < 2) emit_mouse(out, PointerReport::Wheel, b & 1, col, row);
    } else if (b & 32) {
        emit_mouse(out, PointerReport::Motion, x10_button_, col, row);
    } else if ((b & 3) == 3) {
        emit_mouse(out, PointerReport::Release, x10_button_, col, row);
    } else {
        x10_button_ = pointer_button(b & 3);
        emit_mouse(out, PointerReport::Press, x10_button_, col, row);
    }
    return 6;
}

size_t Decoder::decode_utf8(size_t pos, const Output& out) {
    char32_t cp;
    // 0: cut off at the end of this read, kept for the next one.
    size_t len = cp437::decode_utf8(buf_.data() + pos, buf_.size() - pos, &cp);
    if (len == 0 || cp == cp437::MALFORMED) return len;  // malformed: dropped
    int byte = cp437::from_unicode(cp);
    // Only the code page's own characters; a glyph that stands for a control
    // code (such as the arrow of ESC) must not act as that key. The house
    // glyph of 0x7F is typed as that byte: the raw DEL byte is Backspace, so
    // no key can be taken for it.
    if (byte >= 0x80 || byte == 0x7F) emit_key(out, static_cast<uint8_t>(byte));
    return len;
}

}  // namespace keymap
