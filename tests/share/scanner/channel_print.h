// Channels shown readably in the tests' failures.
#pragma once

#include <ostream>

#include "share/scanner/channel.h"

namespace scanner {

inline void PrintTo(const Channel& c, std::ostream* os) {
    *os << c.index << ": " << set_command(c);
}

}  // namespace scanner
