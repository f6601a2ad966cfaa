// Reading the whole scanner, and writing the channels that changed, each
// read back and compared.
#pragma once

#include <functional>
#include <vector>

#include "share/scanner/link.h"

namespace scanner {

// Called after each channel: how many are done of how many.
using ProgressFn = std::function<void(int done, int total)>;

// Reads channels 1 to 500 into `out` (index order), entering program mode
// when it is not entered yet; the caller leaves it (or the link does).
Outcome read_all(Link& link, std::vector<Channel>* out, const ProgressFn& progress = {});

struct Change {
    Channel before, after;
};

// The channels of `wanted` (index order, 500) that differ from `current`.
std::vector<Change> changes_between(const std::vector<Channel>& current,
                                    const std::vector<Channel>& wanted);

// Writes each change (an empty `after` empties the channel), reads it back
// and compares; stops at the first fault or mismatch, or when asked to
// between two channels. `done` receives the channels written and verified.
Outcome write_changes(Link& link, const std::vector<Change>& changes, std::vector<int>* done,
                      const ProgressFn& progress = {});

}  // namespace scanner
