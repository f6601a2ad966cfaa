#include "share/scanner/channel_files.h"

#include <cstdio>
#include <cstring>

#include "share/scanner/input_fields.h"

namespace scanner {

namespace {

std::string csv_quote(const std::string& s) {
    const bool plain = s.find_first_of(",\"\r\n") == std::string::npos &&
                       (s.empty() || (s.front() != ' ' && s.back() != ' '));
    if (plain) return s;
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

std::string chirp_mode(Mode m) {
    return m == Mode::automatic ? "Auto" : std::string(mode_word(m));
}

std::string tenths_text(int tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string dcs_text(int number) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", number);
    return buf;
}

std::string scanner_tone_text(int tq) {
    if (tq == kToneSearch) return "search";
    if (tq == kNoTone) return "no tone";
    return "";
}

std::string csv_row(const Channel& c) {
    const int tenths = ctcss_tenths(c.tone);
    const int dcs = dcs_number(c.tone);
    const std::string tone = tenths >= 0 ? "TSQL" : dcs >= 0 ? "DTCS" : "";
    const std::vector<std::string> f = {std::to_string(c.index),
                                        csv_quote(c.name),
                                        mhz_six_decimals(c.freq),
                                        "",
                                        "0.000000",
                                        tone,
                                        "88.5",
                                        tenths >= 0 ? tenths_text(tenths) : "88.5",
                                        dcs >= 0 ? dcs_text(dcs) : "023",
                                        "NN",
                                        "023",
                                        "Tone->Tone",
                                        chirp_mode(c.mode),
                                        "5.00",
                                        c.lockout ? "S" : "",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "",
                                        c.delay != 0 ? "Y" : "N",
                                        std::to_string(c.delay),
                                        c.priority ? "1" : "0",
                                        scanner_tone_text(c.tone)};
    std::string line;
    for (size_t i = 0; i < f.size(); ++i) line += (i ? "," : "") + f[i];
    return line + "\r\n";
}

}  // namespace

const char* const kCsvHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
    "RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE,"
    "Delay,DelaySeconds,Priority,ScannerTone";

std::string channels_csv(const std::vector<Channel>& channels, bool with_empty) {
    std::string out = std::string(kCsvHeader) + "\r\n";
    for (const Channel& c : channels)
        if (with_empty || !c.empty()) out += csv_row(c);
    return out;
}

std::string channels_scanner_file(const std::vector<Channel>& channels) {
    std::string out = std::to_string(channels.size()) + "\r\n";
    for (const Channel& c : channels) {
        char line[96];
        const std::string freq = c.empty() ? "000.000" : freq_mhz(c.freq);
        const std::string name = c.empty() ? "" : c.name;
        std::snprintf(line, sizeof line, "%-5d %-10.10s %s %s %-47.47s\r\n", c.index, freq.c_str(),
                      c.lockout && !c.empty() ? "Y" : "N", c.delay != 0 && !c.empty() ? "Y" : "N",
                      name.c_str());
        out += line;
    }
    return out;
}

void to_record(const Channel& c, channel_struct* r) {
    *r = channel_struct{};
    std::snprintf(r->number, sizeof r->number, "%d", c.index);
    std::snprintf(r->frequency, sizeof r->frequency, "%-10.10s",
                  c.empty() ? "000.000" : freq_mhz(c.freq).c_str());
    r->lockout = int16_t(c.lockout && !c.empty());
    r->delay = int16_t(c.delay != 0 && !c.empty());
    std::snprintf(r->comment, sizeof r->comment, "%-47.47s", c.empty() ? "" : c.name.c_str());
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
        const int kept_delay = c.empty() ? 0 : c.delay;
        c.name = w.ch.name;
        c.freq = w.ch.freq;
        c.lockout = w.ch.lockout;
        if (w.has_mode) c.mode = w.ch.mode;
        if (w.has_tone) c.tone = w.ch.tone;
        if (w.has_priority) c.priority = w.ch.priority;
        if (w.delay == DelayGiven::seconds) c.delay = w.ch.delay;
        if (w.delay == DelayGiven::flag) c.delay = !w.delay_flag ? 0 : kept_delay ? kept_delay : 2;
    }
    return out;
}

}  // namespace scanner
