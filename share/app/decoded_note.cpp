#include "share/app/decoded_note.h"

#include <array>
#include <string>

#include "decode/live.h"
#include "share/screen/notes.h"

void decode_pass(const unsigned char* buffer, size_t n, bool recorded) {
    if (!decode::live.on) return;
    decode::live.width = size_t(notes::WIDTH);
    if (!decode::live_pass(buffer, n, recorded)) return;
    const std::array<std::string, 3> rows = decode::live_rows(decode::live);
    notes::Rows r;
    for (size_t i = 0; i < r.size(); ++i) r[i] = rows[i];
    notes::show(notes::TONES, r);
}
