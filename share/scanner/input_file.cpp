// Reading a scanner file or a CHIRP CSV for writing to the scanner: every
// channel checked before anything is sent. A CSV's mode, tone, delay time
// and priority come from the details its reader gives each record; its own
// text is read here only to say what the scanner lacks.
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

namespace cd = channel_details;
using chirp_csv::DetailColumn;

// Where a record was read: a row of a CSV, for the values named in a refused
// line; a scanner file's record has none.
struct Source {
    const chirp_csv::CsvState* csv = nullptr;
    int row = -1;

    bool has(DetailColumn column) const {
        return csv != nullptr && csv->columns.details[size_t(column)] >= 0;
    }
    std::string value(DetailColumn column) const {
        if (csv == nullptr || row < 0) return "";
        return printable(chirp_csv::detail_value(*csv, size_t(row), column));
    }
};

std::string why_not_tone(const Source& src) {
    const std::string tone = src.value(chirp_csv::TONE_COLUMN);
    if (tone == "TSQL") {
        // CHIRP reads the one tone column a file has for both.
        const DetailColumn freq =
            src.has(chirp_csv::CTONE_COLUMN) ? chirp_csv::CTONE_COLUMN : chirp_csv::RTONE_COLUMN;
        return "the CTCSS tone " + src.value(freq) + " Hz is not in the tables";
    }
    if (tone == "DTCS")
        return "the DCS code " + src.value(chirp_csv::DTCS_COLUMN) + " is not in the tables";
    if (tone.empty())
        return "ScannerTone \"" + src.value(chirp_csv::SCANNER_TONE_COLUMN) +
               "\" is neither search nor no tone";
    return "the tone mode \"" + tone + "\" is none the scanner has";
}

// Why the scanner cannot take a record's details, or "".
std::string why_not_details(const ChannelDetails& d, const Source& src) {
    if (d.mode == cd::Mode::other)
        return "the mode \"" + src.value(chirp_csv::MODE_COLUMN) +
               "\" is none of the scanner's (FM, NFM, AM, Auto)";
    if (d.tone_known && cd::scanner_tone_code(d) < 0) return why_not_tone(src);
    const std::string delay = src.value(chirp_csv::DELAY_SECONDS_COLUMN);
    if (d.delay_known ? !valid_delay(d.delay_seconds) : !delay.empty())
        return "a delay of \"" + (d.delay_known ? std::to_string(d.delay_seconds) : delay) +
               "\" seconds (the scanner has -10, -5, 0 to 5)";
    const std::string priority = src.value(chirp_csv::PRIORITY_COLUMN);
    if (!d.priority_known && !priority.empty())
        return "Priority \"" + priority + "\" is neither 0 nor 1";
    return "";
}

// The records' channels, each checked. `csv` is the CSV they were read from
// (null for a scanner file), `rows` each record's row in it (null: the same
// order, one each).
void take_records(const channel_struct* records, int n, const chirp_csv::CsvState* csv,
                  const std::vector<int>* rows, Reader* rd) {
    for (int i = 0; i < n; ++i) {
        const channel_struct& r = records[i];
        Wanted w;
        if (!rd->classic(r, &w)) continue;
        if (!w.free) {
            const Source src{csv, csv == nullptr ? -1 : rows ? (*rows)[size_t(i)] : i};
            if (const std::string why = why_not_details(r.details, src); !why.empty()) {
                rd->refuse(std::to_string(w.index), why);
                continue;
            }
            w.details = r.details;
            // A CSV gives the flag in a Delay field that is not empty, or set.
            w.delay_flag_given = csv == nullptr || r.delay != 0 ||
                                 (src.row >= 0 && chirp_csv::delay_given(*csv, size_t(src.row)));
            w.delay_flag = r.delay != 0;
        }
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
    take_records(table.data, n, nullptr, nullptr, rd);
    release_table();
}

void read_csv_form(const std::string& bytes, const std::string& path, Reader* rd) {
    chirp_csv::CsvState state;
    const chirp_csv::ReadResult r = chirp_csv::read_csv(bytes, path, &state);
    if (!r.ok) {
        rd->in.error = r.message;
        return;
    }
    std::vector<channel_struct> records;
    std::vector<int> rows;
    std::string error;
    if (!chirp_csv::records_and_free(state, r.records, &records, &rows, &error)) {
        rd->in.error = printable(path) + ": " + error;
        return;
    }
    take_records(records.data(), int(records.size()), &state, &rows, rd);
}

}  // namespace

InputFile input_from_records(const channel_struct* records, int n, const std::string& label,
                             const chirp_csv::CsvState* csv) {
    Reader rd;
    rd.file = label;
    take_records(records, n, csv, nullptr, &rd);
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
    if (chirp_csv::looks_like_csv(bytes))
        read_csv_form(bytes, path, &rd);
    else
        read_scanner_form(path, &rd);
    if (rd.in.error.empty()) rd.finish();
    return rd.in;
}

}  // namespace scanner
