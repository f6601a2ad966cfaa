// The reader's messages for a channel count out of range, as the user sees them.
#pragma once

#include <string>

inline const std::string kCountTooSmall =
    "Number of channels too small, minimum 15 channels.\n"
    "First line of scanner file should indicate # of channels.\n";
inline const std::string kCountTooLarge =
    "Number of channels too large, maximum of 2000 channels.\n"
    "First line of scanner file should indicate # of channels.\n";
