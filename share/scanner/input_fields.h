// Internal to the channel files: the text of single fields.
#pragma once

#include <cstdint>
#include <string>

#include "share/scanner/channel.h"

namespace scanner {

// MHz text in the scanner's units of 100 Hz, rounded down; `rounded` tells
// whether anything was dropped. False when it is no decimal number or above
// 99999 MHz.
bool mhz_to_units(const std::string& text, uint32_t* freq, bool* rounded);

// A comment (code page bytes, blank padded) as a scanner name: its first 16
// characters without trailing blanks, anything outside printable ASCII and
// the comma as '?'. `cut` tells whether more than blanks was dropped.
std::string name_from_comment(const std::string& comment, bool* cut);

std::string trim_blanks(const std::string& s);

}  // namespace scanner
