#include "share/scanner/channel_files.h"

#include <cstdio>

namespace scanner {

namespace {

namespace cd = channel_details;

cd::Mode details_mode(Mode m) {
    switch (m) {
        case Mode::am:
            return cd::Mode::am;
        case Mode::fm:
            return cd::Mode::fm;
        case Mode::nfm:
            return cd::Mode::nfm;
        case Mode::automatic:
            break;
    }
    return cd::Mode::automatic;
}

// The scanner's mode for a detail; false when the detail names none.
bool scanner_mode(cd::Mode m, Mode* out) {
    switch (m) {
        case cd::Mode::am:
            *out = Mode::am;
            return true;
        case cd::Mode::fm:
            *out = Mode::fm;
            return true;
        case cd::Mode::nfm:
            *out = Mode::nfm;
            return true;
        case cd::Mode::automatic:
            *out = Mode::automatic;
            return true;
        case cd::Mode::none:
        case cd::Mode::other:
            break;
    }
    return false;
}

// The delay a channel gets. The table's flag rules: N no delay, Y the delay
// time when one is known, else the scanner's own, else 2 s. Without the flag,
// the delay time when known, else the scanner's own.
int delay_for(const Wanted& w, const Channel& held) {
    const ChannelDetails& d = w.details;
    if (!w.delay_flag_given) return d.delay_known ? d.delay_seconds : held.delay;
    if (!w.delay_flag) return 0;
    if (d.delay_known && d.delay_seconds != 0) return d.delay_seconds;
    return !held.empty() && held.delay != 0 ? held.delay : 2;
}

void lay_over_channel(const Wanted& w, Channel* c) {
    const int delay = delay_for(w, *c);
    c->name = w.ch.name;
    c->freq = w.ch.freq;
    c->lockout = w.ch.lockout;
    c->delay = delay;
    const ChannelDetails& d = w.details;
    scanner_mode(d.mode, &c->mode);
    // A tone without a code was refused when the file was read.
    if (d.tone_known && cd::scanner_tone_code(d) >= 0) c->tone = cd::scanner_tone_code(d);
    if (d.priority_known) c->priority = d.priority;
}

}  // namespace

void to_record(const Channel& c, channel_struct* r) {
    *r = channel_struct{};
    std::snprintf(r->number, sizeof r->number, "%d", c.index);
    std::snprintf(r->frequency, sizeof r->frequency, "%-10.10s",
                  c.empty() ? "000.000" : freq_mhz(c.freq).c_str());
    std::snprintf(r->comment, sizeof r->comment, "%-47.47s", c.empty() ? "" : c.name.c_str());
    if (c.empty()) return;
    r->lockout = int16_t(c.lockout);
    r->delay = int16_t(c.delay != 0);
    ChannelDetails& d = r->details;
    d.mode = details_mode(c.mode);
    cd::from_scanner_tone_code(c.tone, &d);  // every code the scanner answers has a tone
    d.delay_known = true;
    d.delay_seconds = int8_t(c.delay);
    cd::set_priority(&d, c.priority);
}

std::vector<channel_struct> to_records(const std::vector<Channel>& channels) {
    std::vector<channel_struct> records(channels.size());
    for (size_t i = 0; i < channels.size(); ++i) to_record(channels[i], &records[i]);
    return records;
}

std::string channels_csv(const std::vector<Channel>& channels, bool with_empty) {
    const std::vector<channel_struct> records = to_records(channels);
    int count = 0;
    std::string error;
    // The scanner's fields always read; a record never fails.
    return chirp_csv::records_to_csv(
        records.data(), int(records.size()), &count, &error,
        with_empty ? chirp_csv::FreeChannels::rows : chirp_csv::FreeChannels::left_out);
}

std::string channels_scanner_file(const std::vector<Channel>& channels) {
    std::string out = std::to_string(channels.size()) + "\r\n";
    char line[kRecordTextMax];
    for (const channel_struct& r : to_records(channels)) out.append(line, format_record(r, line));
    return out;
}

std::vector<Channel> lay_over(const std::vector<Channel>& current, const InputFile& in) {
    std::vector<Channel> out = current;
    for (const Wanted& w : in.channels) {
        if (w.index < 1 || w.index > int(out.size())) continue;
        Channel& c = out[size_t(w.index - 1)];
        if (w.free) {
            c = Channel{};
            c.index = w.index;
            continue;
        }
        lay_over_channel(w, &c);
    }
    return out;
}

}  // namespace scanner
