/*
 * Copies channels between the scanner and memory, one at a time, over a link that is already
 * connected. changes_between() pairs the two lists by position and its result feeds
 * write_changes(), which writes each change and reads it back; both judge equality with
 * stored_as_sent(). Program mode is entered here if needed and left on for the caller.
 */
#include "share/scanner/transfer.h"

namespace scanner {

namespace {

std::string without_trailing_blanks(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The scanner may pad a name with blanks; that is the same name.
bool stored_as_sent(const Channel& sent, Channel got) {
    got.name = without_trailing_blanks(got.name);
    Channel want = sent;
    want.name = without_trailing_blanks(want.name);
    return same_content(want, got);
}

Outcome write_one(Link& link, const Change& c) {
    const Channel& want = c.after;
    // An empty channel is cleared by its index, so `after` must carry the right index even without
    // contents.
    if (Outcome o = want.empty() ? clear_channel(link, want.index) : set_channel(link, want); !o)
        return o;
    Channel got;
    if (Outcome o = read_channel(link, want.index, &got); !o) return o;
    if (stored_as_sent(want, got)) return {};
    return Outcome{Fault::mismatch, read_command(want.index),
                   "channel " + std::to_string(want.index) + " read back as " + describe(got) +
                       " instead of " + describe(want)};
}

}  // namespace

Outcome read_all(Link& link, std::vector<Channel>* out, const ProgressFn& progress) {
    out->clear();
    if (!link.in_program)
        if (Outcome o = enter_program(link); !o) return o;
    for (int i = 1; i <= kChannels; ++i) {
        // After a stop or a fault, `out` keeps the channels read so far and can be shorter than
        // kChannels.
        if (stop_asked(link)) return Outcome{Fault::stopped, read_command(i), ""};
        Channel c;
        if (Outcome o = read_channel(link, i, &c); !o) return o;
        out->push_back(c);
        if (progress) progress(i, kChannels);
    }
    return {};
}

std::vector<Change> changes_between(const std::vector<Channel>& current,
                                    const std::vector<Channel>& wanted) {
    std::vector<Change> out;
    for (size_t i = 0; i < wanted.size() && i < current.size(); ++i)
        if (!stored_as_sent(wanted[i], current[i])) out.push_back({current[i], wanted[i]});
    return out;
}

Outcome write_changes(Link& link, const std::vector<Change>& changes, std::vector<int>* done,
                      const ProgressFn& progress) {
    done->clear();
    if (!link.in_program)
        if (Outcome o = enter_program(link); !o) return o;
    const int total = int(changes.size());
    for (const Change& c : changes) {
        // Asked only before a write starts, so a stop never falls between a write and its
        // read-back.
        if (stop_asked(link)) return Outcome{Fault::stopped, "", ""};
        if (Outcome o = write_one(link, c); !o) return o;
        // If the third of five changes fails, `done` holds two indexes, though the third channel
        // may already have been altered on the scanner.
        done->push_back(c.after.index);
        if (progress) progress(int(done->size()), total);
    }
    return {};
}

}  // namespace scanner
