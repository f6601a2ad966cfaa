// The entry of the decoding modes from tonegrid's command line.
#pragma once

#include <string>

#include "decode/live.h"

namespace decode {

// --decode-file runs here to its end; --decode readies live decoding.
// Returns the exit status when the program ends here, else -1.
// `times` puts each event's time of day on its row of the panel.
int start_mode(bool live_decode, const std::string& audio_file, const std::string& pages_path,
               const std::string& log_path, bool times = false);

}  // namespace decode
