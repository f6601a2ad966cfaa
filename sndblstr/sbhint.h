// The one line on standard error that follows a sound set-up message a new
// user cannot act on alone: what to set, where the installed driver file is,
// and the command that writes one for this machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class SetupFault { kNoSound, kNoDriverFile, kNoBlaster, kCardNotReady };

// The installed driver directory (PREFIX/share/tonegrid/sound).
std::string installed_sound_dir();

// The hint for fault. path is the driver file tried (kNoDriverFile) or loaded
// (kNoBlaster), reason the system's reason it could not be opened (or, for
// kCardNotReady, the driver's reason the card could not be readied), and
// blaster the driver file's blaster fields as BLASTER wants them ("" when it
// gives none).
std::string setup_hint(SetupFault fault, const std::string& path, const std::string& reason,
                       const std::string& blaster);

// Prints setup_hint on standard error, after what standard output holds.
void print_setup_hint(SetupFault fault, const std::string& path, const std::string& reason,
                      const uint8_t* image, size_t length);
