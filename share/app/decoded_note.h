// The decoders' events in the notes rows: the live decoders hand over their
// rows, the notes rows' owner decides what shows.
#pragma once

#include <cstddef>

// One recording buffer through the live decoders (when on), their rows to
// the notes when they changed; --on-alert started for each weather alert.
void decode_pass(const unsigned char* buffer, size_t n, bool recorded);
