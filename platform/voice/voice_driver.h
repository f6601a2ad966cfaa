// Our own voice driver: it stands in for the card's driver behind the same
// call interface. It works from the driver file's image, a text description
// of the card (see voice_config.h); it records through ALSA or from audio
// files played as live input, and plays voice data through ALSA or discards
// it at real-time pace. Transfers run on one worker thread of the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/voice/voice_regs.h"

// The entry: BX the function number, the other registers as the function
// takes them; returns AX.
uint16_t voice_driver_entry(DriverRegs& regs);

// Why the last start of a recording or playback failed ("recording source 1:
// ..."), or "" when none has failed since the driver was attached.
std::string voice_driver_last_error();

// True while the recording's device is lost and being opened again; the
// recording goes on in silence meanwhile.
bool voice_driver_input_lost();
