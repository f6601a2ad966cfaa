// Reading a scanner file or a CHIRP CSV for writing to the scanner: every
// channel checked before anything is sent.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/printable.h"
#include "share/scanner/channel_files.h"
#include "share/scanner/input_fields.h"
#include "share/table/chirp_csv.h"
#include "share/table/scanner_file.h"

namespace scanner {

namespace {

constexpr size_t kMaxBytes = size_t(8) << 20;

bool read_bytes(const std::string& path, std::string* bytes, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || bytes->size() > kMaxBytes) {
            if (n < 0) *error = std::strerror(errno);
            if (bytes->size() > kMaxBytes) *error = "too large for a channel list";
            close(fd);
            return n == 0 && error->empty();
        }
        bytes->append(buf, size_t(n));
    }
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Reads one file's channels, each checked, into an InputFile.
struct Reader {
    std::string file;
    InputFile in;
    std::set<int> seen;
    int names_cut = 0;

    void refuse(const std::string& number, const std::string& reason) {
        in.refused.push_back(printable(file) + ": channel " + printable(number) + ": " + reason);
    }

    // The fields both forms hold; false when the channel is refused or
    // passed over (a free channel the scanner has no room for).
    bool classic(const channel_struct& r, Wanted* w) {
        const std::string number = trim_blanks(std::string(r.number));
        const std::string freq = trim_blanks(std::string(r.frequency, 10));
        const std::string comment(r.comment, 47);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            return refuse(number, "the number is not a channel number"), false;
        const int index = std::stoi(number);
        uint32_t units = 0;
        bool rounded = false;
        if (!freq.empty() && !mhz_to_units(freq, &units, &rounded))
            return refuse(number,
                          "the frequency \"" + printable(freq) + "\" is not a number of MHz"),
                   false;
        bool cut = false;
        const std::string name = name_from_comment(comment, &cut);
        w->free = units == 0 && name.empty();
        if (w->free && index > kChannels) return false;
        if (index < 1 || index > kChannels)
            return refuse(number, "the scanner has channels 1 to 500 only"), false;
        if (!seen.insert(index).second) return refuse(number, "given twice"), false;
        if (units == 0 && !w->free) return refuse(number, "a name but no frequency"), false;
        w->index = index;
        w->ch.index = index;
        if (w->free) return true;
        w->ch.freq = units;
        w->ch.name = name;
        w->ch.lockout = r.lockout != 0;
        if (!in_band(units)) return refuse(number, why_unwritable(w->ch)), false;
        if (rounded)
            in.notes.push_back("channel " + number + ": " + printable(freq) +
                               " MHz rounded down to " + freq_mhz(units) + " MHz");
        names_cut += cut;
        return true;
    }

    void finish() {
        if (names_cut)
            in.notes.push_back(std::to_string(names_cut) + (names_cut == 1 ? " name" : " names") +
                               " cut to 16 characters");
    }
};

void take_records(const channel_struct* records, int n, Reader* rd) {
    for (int i = 0; i < n; ++i) {
        Wanted w;
        if (!rd->classic(records[i], &w)) continue;
        w.delay = DelayGiven::flag;
        w.delay_flag = records[i].delay != 0;
        rd->in.channels.push_back(w);
    }
}

void read_scanner_form(const std::string& path, Reader* rd) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        rd->in.error = printable(path) + ": " + std::strerror(errno);
        return;
    }
    const std::string kept_name = table.filename;
    table.filename = path;
    int16_t n = 0;
    const ScanResult r = read_scanner_checked(f, &n);
    std::fclose(f);
    table.filename = kept_name;
    if (r.status != ScanStatus::ok) {
        std::string why = trim_blanks(r.message);
        for (char& c : why)
            if (c == '\n') c = ' ';
        rd->in.error = printable(path) + ": " + printable(trim_blanks(why));
        release_table();
        return;
    }
    take_records(table.data, n, rd);
    release_table();
}

// The columns of ours and CHIRP's beyond the classic ones, of one row.
class Extras {
  public:
    Extras(const std::vector<std::string>& header, const std::vector<std::string>& fields)
        : header_(header), fields_(fields) {}

    bool has(const char* name) const { return column(name) >= 0; }
    std::string get(const char* name) const {
        const int c = column(name);
        return c >= 0 && size_t(c) < fields_.size() ? trim_blanks(unquote(fields_[size_t(c)])) : "";
    }

  private:
    int column(const char* name) const {
        for (size_t i = 0; i < header_.size(); ++i)
            if (header_[i] == name) return int(i);
        return -1;
    }
    const std::vector<std::string>& header_;
    const std::vector<std::string>& fields_;
};

// Mode: FM, NFM, AM or Auto; empty keeps the scanner's.
bool csv_mode(const Extras& x, Wanted* w, std::string* why) {
    const std::string m = lower(x.get("mode"));
    if (m.empty()) return true;
    const std::pair<const char*, Mode> kModes[] = {
        {"fm", Mode::fm}, {"nfm", Mode::nfm}, {"am", Mode::am}, {"auto", Mode::automatic}};
    for (const auto& [word, mode] : kModes)
        if (m == word) {
            w->ch.mode = mode;
            w->has_mode = true;
            return true;
        }
    *why = "the mode \"" + printable(x.get("mode")) +
           "\" is none of the scanner's (FM, NFM, AM, Auto)";
    return false;
}

// Tone: TSQL with cToneFreq, DTCS with DtcsCode, none (or Tone, which only
// sends one); ScannerTone for the scanner's tone search and "no tone".
bool csv_tone(const Extras& x, Wanted* w, std::string* why) {
    if (!x.has("tone")) return true;
    const std::string tone = lower(x.get("tone"));
    w->has_tone = true;
    if (tone == "tsql") {
        const int code = ctcss_code(tenths_of(x.get("ctonefreq")));
        if (code < 0)
            *why = "the CTCSS tone " + printable(x.get("ctonefreq")) + " Hz is not in the tables";
        w->ch.tone = code;
        return code >= 0;
    }
    if (tone == "dtcs") {
        const std::string d = x.get("dtcscode");
        const bool digits =
            !d.empty() && d.size() <= 3 && d.find_first_not_of("01234567") == std::string::npos;
        const int code = digits ? dcs_code(std::stoi(d)) : -1;
        if (code < 0) *why = "the DCS code " + printable(d) + " is not in the tables";
        w->ch.tone = code;
        return code >= 0;
    }
    if (!tone.empty() && tone != "tone") {
        *why = "the tone mode \"" + printable(x.get("tone")) + "\" is none the scanner has";
        return false;
    }
    const std::string st = lower(x.get("scannertone"));
    w->ch.tone = st == "search" ? kToneSearch : st == "no tone" ? kNoTone : kToneNone;
    if (st.empty() || w->ch.tone != kToneNone) return true;
    *why = "ScannerTone \"" + printable(x.get("scannertone")) + "\" is neither search nor no tone";
    return false;
}

// Delay: the table's flag (Delay) says whether, DelaySeconds how long.
bool csv_delay(const Extras& x, const channel_struct& r, Wanted* w, std::string* why) {
    const std::string secs = x.get("delayseconds");
    int seconds = 0;
    if (!secs.empty()) {
        char* end = nullptr;
        const long v = std::strtol(secs.c_str(), &end, 10);
        if (*end != '\0' || !valid_delay(int(v))) {
            *why =
                "a delay of \"" + printable(secs) + "\" seconds (the scanner has -10, -5, 0 to 5)";
            return false;
        }
        seconds = int(v);
    }
    if (x.has("delay") && r.delay != 0 && (secs.empty() || seconds == 0)) {
        w->delay = DelayGiven::flag;  // Y: the scanner's delay, or 2 s
        w->delay_flag = true;
    } else if (x.has("delay") || !secs.empty()) {
        w->delay = DelayGiven::seconds;
        w->ch.delay = x.has("delay") && r.delay == 0 ? 0 : seconds;
    }
    return true;
}

bool csv_priority(const Extras& x, Wanted* w, std::string* why) {
    const std::string p = x.get("priority");
    if (p.empty()) return true;
    if (p != "0" && p != "1") {
        *why = "Priority \"" + printable(p) + "\" is neither 0 nor 1";
        return false;
    }
    w->has_priority = true;
    w->ch.priority = p == "1";
    return true;
}

bool csv_extras(const std::vector<std::string>& header, const std::vector<std::string>& fields,
                const channel_struct& r, Wanted* w, Reader* rd) {
    const Extras x(header, fields);
    std::string why;
    if (csv_mode(x, w, &why) && csv_tone(x, w, &why) && csv_delay(x, r, w, &why) &&
        csv_priority(x, w, &why))
        return true;
    rd->refuse(std::to_string(w->index), why);
    return false;
}

}  // namespace

InputFile input_from_records(const channel_struct* records, int n, const std::string& label) {
    Reader rd;
    rd.file = label;
    take_records(records, n, &rd);
    rd.finish();
    return rd.in;
}

InputFile read_input_file(const std::string& path) {
    Reader rd;
    rd.file = path;
    std::string bytes, error;
    if (!read_bytes(path, &bytes, &error)) {
        rd.in.error = printable(path) + ": " + error;
        return rd.in;
    }
    if (!chirp_csv::looks_like_csv(bytes)) {
        read_scanner_form(path, &rd);
        rd.finish();
        return rd.in;
    }
    chirp_csv::CsvState state;
    const chirp_csv::ReadResult r = chirp_csv::read_csv(bytes, path, &state);
    if (!r.ok) {
        rd.in.error = r.message;
        return rd.in;
    }
    std::vector<std::string> header;
    for (const std::string& raw : state.header.fields)
        header.push_back(lower(trim_blanks(unquote(raw))));
    for (size_t i = 0; i < r.records.size(); ++i) {
        Wanted w;
        if (!rd.classic(r.records[i], &w)) continue;
        if (!w.free && !csv_extras(header, state.rows[i].fields, r.records[i], &w, &rd)) continue;
        rd.in.channels.push_back(w);
    }
    rd.finish();
    return rd.in;
}

}  // namespace scanner
