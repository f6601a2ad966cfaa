// The capture devices ALSA knows on this machine, for writing a driver file.
#pragma once

#include <string>
#include <vector>

namespace voice {

struct CaptureDevice {
    std::string name;         // the PCM name a "source N alsa" line takes
    std::string description;  // ALSA's description, on one line; may be empty
};

// ALSA's name hints for capture (default, pulse, pipewire, each card's
// devices), then each card's capture devices as plughw:CARD,DEVICE where the
// hints do not already name them so. In ALSA's order; no name twice.
std::vector<CaptureDevice> list_capture_devices();

// Whether `name` opens for capture in the recording's format (8-bit mono at
// 11000 Hz). ALSA's "null" device opens but records only silence: it never
// counts.
bool can_record(const std::string& name);

// The devices of list_capture_devices() that can_record.
std::vector<CaptureDevice> recording_devices();

}  // namespace voice
