/*
 * Turns a sound set-up fault into one line of advice on standard error. print_setup_hint gathers
 * the blaster fields from the driver image, if it has one, and passes them with the path and
 * reason to setup_hint, which only builds the text. There those three go through printable, so
 * control bytes in them cannot act on the user's terminal.
 */
#include "sndblstr/sbhint.h"

#include <cstdio>
#include <string_view>

#include "base/printable.h"
#include "platform/voice/voice_config.h"

#ifndef TONEGRID_SOUND_DIR
#define TONEGRID_SOUND_DIR "/usr/local/share/tonegrid/sound"
#endif

std::string installed_sound_dir() {
    return TONEGRID_SOUND_DIR;
}

std::string setup_hint(SetupFault fault, const std::string& path, const std::string& reason,
                       const std::string& blaster) {
    // Carries its own full stop, so kNoSound can go on with a second sentence after it.
    const std::string where = " (installed: " + installed_sound_dir() +
                              "), or run 'tonegrid --sound-setup' to write one for this machine.";
    switch (fault) {
        case SetupFault::kNoSound:
            return "tonegrid: set SOUND to the directory above drv/CT-VOICE.DRV" + where +
                   " To edit lists without a sound card: tonegrid --no-sound";
        case SetupFault::kNoDriverFile:
            return "tonegrid: " + printable(path) + ": " + printable(reason) +
                   "; set SOUND to the directory above drv/CT-VOICE.DRV" + where;
        case SetupFault::kNoBlaster:
            // Blaster fields "A220 I5" give the clause export BLASTER="A220 I5"; with no fields
            // the whole clause is left out.
            return "tonegrid: set BLASTER to the fields of the blaster line in " + printable(path) +
                   (blaster.empty() ? "" : ": export BLASTER=\"" + printable(blaster) + "\"") +
                   " (installed driver directory: " + installed_sound_dir() +
                   "; 'tonegrid --sound-setup' writes a driver file for this machine).";
        case SetupFault::kCardNotReady:
            return "tonegrid: " + printable(path) + " could not ready the card" +
                   (reason.empty() ? "" : ": " + printable(reason)) +
                   "; 'tonegrid --sound-setup' writes a driver file for the devices here that "
                   "can record, or start with --no-sound to edit lists without sound.";
    }
    // Reached only by a value outside the four enumerators, since each case above returns.
    return {};
}

void print_setup_hint(SetupFault fault, const std::string& path, const std::string& reason,
                      const uint8_t* image, size_t length) {
    std::string blaster;
    if (image) {
        std::string_view text(reinterpret_cast<const char*>(image), length);
        for (const voice::BlasterField& f : voice::parse_driver_file(text, "").blaster) {
            // The separator goes in before every field but the first, which finds blaster still
            // empty.
            if (!blaster.empty()) blaster += ' ';
            blaster += f.first;
            blaster += f.second;
        }
    }
    // The message it follows is on standard output; that must come out first.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", setup_hint(fault, path, reason, blaster).c_str());
}
