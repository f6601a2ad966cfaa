// tonegrid --decode-file: a recording decoded without screen, sound device
// or scanner file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "decode/pages.h"

namespace decode {

// Reads any sound file libsndfile reads and hands it on as the live path
// records it: mixed to mono, resampled to 11000 Hz, 8-bit unsigned. Only a
// regular file is read. False with err set when the file cannot be read;
// `note`, when given, says whether the file ended before its header's end
// (what is there is read all the same).
bool read_sound(const std::string& path, const std::function<void(const uint8_t*, size_t)>& sink,
                std::string& err, std::string* note = nullptr);
// The same, handing on each stretch also as it was before the 8-bit step
// (mono, 11000 Hz, -1 to 1).
bool read_samples(const std::string& path,
                  const std::function<void(const float*, const uint8_t*, size_t)>& sink,
                  std::string& err, std::string* note = nullptr);

// Decodes `path` and writes one line per event to `out`, in the order of
// their start. Returns the exit status: 0, or 1 after one line on `err`;
// a file cut short is decoded as far as it goes, with one line on `err`.
int decode_file(const std::string& path, const PageList& pages, std::FILE* out, std::FILE* err);

}  // namespace decode
