// tonegrid --sound-setup [DIR]: writes DIR/drv/CT-VOICE.DRV for this
// machine's devices that can record and says what to put in the shell's
// profile; with none that can, it writes nothing and says so.
#pragma once

#include <string>
#include <vector>

#include "platform/voice/voice_devices.h"

// The BLASTER value the written driver file answers to.
inline constexpr const char* SETUP_BLASTER = "A220 I5 D1 H5 T6";

// The directory written to when none is named: $XDG_CONFIG_HOME/tonegrid/sound,
// else ~/.config/tonegrid/sound; "" when neither variable says where that is.
std::string default_sound_dir();

// The device the three sources record from: ALSA's "default" when it is
// among `devices`, else the first of them.
std::string active_device(const std::vector<voice::CaptureDevice>& devices);

// The driver file's text: the three sources on the active device, each with
// the other devices as commented-out alternatives.
std::string setup_driver_text(const std::vector<voice::CaptureDevice>& devices,
                              const std::string& sound_dir);

// The two lines for the shell's profile.
std::string export_lines(const std::string& sound_dir);

// Runs the set-up for the arguments after the option (none or one DIR);
// returns the exit status: 0 written, 1 refused or failed (said on stderr).
int sound_setup_main(const std::vector<std::string>& args);
