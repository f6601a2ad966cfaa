// The driver file of our voice driver: a small text that describes the card
// (version, type, the BLASTER settings it answers to) and where each recording
// source's sound comes from. Nothing in it is ever run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voice {

struct SourceDesc {
    enum Kind { kNone, kAlsa, kFile } kind = kNone;
    std::string name;  // ALSA PCM name, or the file's path (already resolved)
    // Optional ALSA mixer setting made when this source is selected.
    std::string mixer_device, mixer_control, mixer_value;
    bool has_mixer() const { return !mixer_control.empty(); }
};

// One BLASTER field: an upper-case letter and its value as written.
using BlasterField = std::pair<char, std::string>;

struct DriverConfig {
    uint16_t version = 0;  // high byte major, low byte minor
    uint16_t type = 0;
    std::vector<BlasterField> blaster;  // the fields a BLASTER value must agree with
    SourceDesc sources[3];              // recording sources 1 CD, 2 microphone, 3 line
    SourceDesc output;                  // playback: kAlsa, or kNone to discard at real-time pace
    std::string error;                  // first fault found, "line N: ..."; empty when none
};

// Parses a driver file's text. Relative file names are taken from base_dir
// (which ends in "/" or is empty). Faulty lines are skipped; the first fault
// is kept in error.
DriverConfig parse_driver_file(std::string_view text, const std::string& base_dir);

// Splits a BLASTER text into its letter+value fields. False when it is not
// well formed (empty, a field without a letter or value, a letter twice).
bool parse_blaster(std::string_view text, std::vector<BlasterField>& fields);

// 0 when text is well formed and agrees with every field the driver file
// gives; 1 when it is malformed; 2 when a field is missing or differs.
int match_blaster(std::string_view text, const std::vector<BlasterField>& wanted);

}  // namespace voice
