// What the voice layer's sources and sinks share: the ALSA settings, how
// device and file names appear in messages, and the openers behind
// open_capture.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <mutex>
#include <string>

#include "base/printable.h"
#include "platform/voice/voice_io.h"

namespace voice {

// ALSA buffer length asked for, in microseconds.
constexpr unsigned kLatencyUs = 100000;

// ALSA writes its own diagnostics to standard error; our driver reports one
// line of its own instead.
inline void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

inline void silence_alsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quiet_alsa); });
}

// A device or file name, or a value from the driver file, in a message: in
// quotes, and safe to show on a terminal.
inline std::string quoted(const std::string& s) {
    return "\"" + printable(s) + "\"";
}

// The ALSA capture device desc names, at rate (alsa_capture.cpp).
std::unique_ptr<CaptureSource> open_alsa(const SourceDesc& desc, unsigned rate, std::string& err);
// The audio file desc names as live input at rate (file_capture.cpp).
std::unique_ptr<CaptureSource> open_file(const SourceDesc& desc, unsigned rate, std::string& err);

}  // namespace voice
