// The conversions between CHIRP's CSV and the scanner file, and the
// `--convert` command that runs them on files.
#include "share/table/chirp_csv.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "share/table/chirp_csv_text.h"
#include "share/table/chirp_details.h"
#include "share/table/file_bytes.h"
#include "share/table/new_file.h"

namespace chirp_csv {

using namespace detail;

// Converts whole files between CHIRP's CSV and the scanner's fixed-width text. convert_files tells
// the input's kind by its content and the output's by its name, then hands the bytes to from_csv
// or from_scanner; each returns a Converted that holds either the text to write or one error line.
// The output is created only after the conversion has succeeded. The scanner path goes through the
// global table, borrowing its filename for the read and releasing its data at the end, while the
// CSV path works on a CsvState of its own.
const char* const kHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
    "RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE";

namespace {

// A record's line as the scanner file's writer spells it.
std::string scanner_line(const channel_struct& r) {
    // The widths 5, 10, 1, 1 and 47 with four blanks between them make 68 characters, so 80 bytes
    // hold the line and its terminator. The precision repeats each text width, so an overlong
    // field is cut instead of pushing the later columns out of place.
    char line[80];
    std::snprintf(line, sizeof line, "%-5.5s %-10.10s %s %s %-47.47s", r.number, r.frequency,
                  r.lockout ? "Y" : "N", r.delay ? "Y" : "N", r.comment);
    return line;
}

}  // namespace

namespace {

// The columns tonegrid adds after CHIRP's header when any channel knows
// what they hold (a channel read from the scanner knows them all).
struct ExtraColumns {
    bool delay = false, delay_time = false, priority = false, scanner_tone = false;
    std::vector<std::string> free;  // each row's Free value; empty: no column

    // Called for every channel before the header is built, free ones included, because a column
    // must stand in all rows or in none. Delay also appears when only a delay time is known, even
    // if no channel has its delay flag set.
    void add(const channel_struct& r) {
        delay |= r.delay != 0 || r.details.delay_known;
        delay_time |= r.details.delay_known;
        priority |= r.details.priority_known || r.details.priority;
        scanner_tone |= r.details.tone_known;
    }
};

// The order must match add_extra_fields. Free comes last because records_to_csv appends that field
// itself after the others.
std::string extra_header(const ExtraColumns& x) {
    std::string h;
    if (x.delay) h += ",Delay";
    if (x.delay_time) h += std::string(",") + DETAIL_NAMES[DELAY_SECONDS_COLUMN];
    if (x.priority) h += std::string(",") + DETAIL_NAMES[PRIORITY_COLUMN];
    if (x.scanner_tone) h += std::string(",") + DETAIL_NAMES[SCANNER_TONE_COLUMN];
    if (!x.free.empty()) h += ",Free";
    return h;
}

// The row's fields of the columns tonegrid adds.
void add_extra_fields(const ExtraColumns& x, const channel_struct& r, std::vector<std::string>* f) {
    if (x.delay) f->push_back(r.delay ? "Y" : "N");
    if (x.delay_time) f->push_back(detail_text(DELAY_SECONDS_COLUMN, r.details));
    if (x.priority) f->push_back(detail_text(PRIORITY_COLUMN, r.details));
    if (x.scanner_tone) f->push_back(csv_field(detail_text(SCANNER_TONE_COLUMN, r.details)));
}

// One row in CHIRP's full header, the details where the channel has them.
std::vector<std::string> csv_row(const channel_struct& r, long location, int64_t hz) {
    const ChannelDetails& d = r.details;
    const std::string comment = field_text(r.comment, kCommentLen);
    // A mode of none or other has no name to write here, so the row takes the mode that band_mode
    // gives for the frequency.
    const std::string mode =
        d.mode == channel_details::Mode::none || d.mode == channel_details::Mode::other
            ? channel_details::mode_text(band_mode(hz))
            : channel_details::mode_text(d.mode);
    // These 21 values stand in kHeader's order; a change to one list needs the same change in the
    // other, or fields land under the wrong names. Columns the record holds nothing for get fixed
    // text or stay empty.
    return {std::to_string(location),
            csv_field(to_utf8(comment.data(), comment.size())),
            hz_to_mhz(hz),
            detail_text(DUPLEX_COLUMN, d),
            detail_text(OFFSET_COLUMN, d),
            detail_text(TONE_COLUMN, d),
            detail_text(RTONE_COLUMN, d),
            detail_text(CTONE_COLUMN, d),
            detail_text(DTCS_COLUMN, d),
            "NN",
            "023",
            "Tone->Tone",
            mode,
            detail_text(TSTEP_COLUMN, d),
            r.lockout ? "S" : "",
            "",
            "",
            "",
            "",
            "",
            ""};
}

}  // namespace

// Works in two passes: the first settles which channels get a row and which extra columns exist,
// the second checks and writes them. A failure returns an empty string with *error set; success
// returns at least the header, so callers can tell the two apart by the text alone.
std::string records_to_csv(const channel_struct* data, int n, int* count, std::string* error,
                           FreeChannels free) {
    *count = 0;
    ExtraColumns extra;
    std::vector<bool> used(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        used[size_t(i)] = free == FreeChannels::rows || !is_free(data[i]);
        extra.add(data[i]);
    }
    if (free == FreeChannels::listed) extra.free = free_column(data, n, used);
    std::string out = std::string(kHeader) + extra_header(extra) + "\r\n";
    std::map<long, bool> seen;
    size_t row = 0;
    for (int i = 0; i < n; ++i) {
        const channel_struct& r = data[i];
        const std::string number = trim(field_text(r.number, sizeof r.number));
        const std::string freq = trim(field_text(r.frequency, kFreqLen));
        int64_t hz = 0;
        // An empty frequency is accepted and leaves hz at 0; only text that is present but
        // unreadable fails.
        if (!freq.empty() && !mhz_to_hz(freq, &hz)) {
            *error = "channel " + msg::shown(number) + ": frequency " + msg::quoted(freq) +
                     " is not a number of MHz with at most six decimals";
            return "";
        }
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            *error = "channel " + msg::quoted(number) + ": the number is not a decimal number";
            return "";
        }
        long location = std::strtol(number.c_str(), nullptr, 10);
        // Numbers are compared by value, so "7" and "007" count as the same channel.
        if (seen[location]) {
            *error = "channel " + std::to_string(location) + " appears twice";
            return "";
        }
        seen[location] = true;
        // The skip comes after the checks, so a free channel with a bad or repeated number still
        // fails the whole conversion.
        if (!used[size_t(i)]) continue;  // listed in the Free column, if anywhere
        std::vector<std::string> f = csv_row(r, location, hz);
        add_extra_fields(extra, r, &f);
        // The Free values are indexed by written row, not by channel: when data[0] is skipped,
        // data[1] takes entry 0. That is why row advances only here, past the skip.
        if (!extra.free.empty()) f.push_back(extra.free[row]);
        ++row;
        out += join(f) + "\r\n";
        ++*count;
    }
    return out;
}

std::string scanner_records_to_csv(const channel_struct* data, int n, int* count,
                                   std::string* error, FreeChannels free) {
    std::string out = records_to_csv(data, n, count, error, free);
    // Text with a count of 0 is a bare header. Empty text means records_to_csv failed and has
    // already set *error, which must not be overwritten.
    if (!out.empty() && *count == 0) {
        *error = "no channels to write: every channel is free";
        return "";
    }
    return out;
}

std::string csv_records_to_scanner(const std::vector<channel_struct>& records, int* count,
                                   std::string* error) {
    *count = 0;
    if (records.empty() || records.size() > size_t(kMaxChannels)) {
        *error = "a scanner file holds 1 to 2000 channels";
        return "";
    }
    // A short list is filled up to kMinChannels with blank channels; a longer one keeps its size.
    const int total = std::max(kMinChannels, int(records.size()));
    long highest = 0;
    for (const channel_struct& r : records)
        highest = std::max(highest, std::strtol(r.number, nullptr, 10));
    const int blanks = total - int(records.size());
    // Blanks are numbered on from the highest number in use, not from the record count, so they
    // cannot repeat a channel. With a highest of 9990, nine blanks end at 9999 and pass, while ten
    // would reach 10000 and are refused.
    if (blanks > 0 && highest + blanks > 9999) {
        *error = "no channel numbers of 4 digits left for the blank channels after " +
                 std::to_string(highest);
        return "";
    }
    std::string out = std::to_string(total) + "\r\n";
    for (const channel_struct& r : records) out += scanner_line(r) + "\r\n";
    for (int k = 1; k <= blanks; ++k) out += scanner_line(blank_channel(highest + k)) + "\r\n";
    *count = total;
    return out;
}

namespace {

// What a conversion writes, and the line it ends with.
struct Converted {
    std::string text;
    int count = 0;
    int names_cut = 0;     // Names longer than a comment
    std::string not_kept;  // what OUT cannot hold, counted per field
    std::string error;     // the one line of a failure
};

// OUT's kind follows its name: ".csv" in any case is a CSV.
bool named_csv(const std::string& path) {
    const size_t n = path.size();
    // The length is tested first because n - 4 would wrap round for a shorter path. "A.CSV" has n
    // = 5: the dot is at index 1 and the last three letters become "csv".
    if (n < 4 || path[n - 4] != '.') return false;
    std::string ext = path.substr(n - 3);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext == "csv";
}

Converted from_csv(const std::string& bytes, const std::string& in, bool to_csv) {
    Converted c;
    CsvState state;
    // The CSV is read in full even when it will only be copied, so a file with a bad row is
    // refused and the count is that of its channel rows.
    ReadResult r = read_csv(bytes, in, &state);
    if (!r.ok) {
        c.error = r.message;
        return c;
    }
    if (to_csv) {  // the same kind: a copy
        c.text = bytes;
        c.count = int(r.records.size());
        return c;
    }
    std::vector<channel_struct> channels;
    std::string error;
    if (!with_free_channels(state, r.records, &channels, &error)) {
        c.error = msg::in_file(in, error);
        return c;
    }
    c.text = csv_records_to_scanner(channels, &c.count, &error);
    if (c.text.empty()) c.error = msg::in_file(in, error);
    // name_beyond has one entry for each row, empty when the Name fitted, so the non-empty entries
    // are the names that were cut.
    c.names_cut = int(std::count_if(state.name_beyond.begin(), state.name_beyond.end(),
                                    [](const std::string& b) { return !b.empty(); }));
    c.not_kept = not_kept(r.records);
    return c;
}

// The scanner file reader's complaint as one line.
std::string scanner_error(const ScanResult& r, const std::string& in) {
    std::string reason = trim(r.message);
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    if (r.status == ScanStatus::no_memory) reason += ": " + std::string(std::strerror(errno));
    while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    // A file gets here only after looks_like_csv has turned it down, so a bad channel count means
    // it is neither kind. For other statuses the reader's own reason stands alone.
    return r.status == ScanStatus::count_too_small || r.status == ScanStatus::count_too_large
               ? msg::in_file(in, "neither a CHIRP CSV nor a scanner file: " + reason)
               : reason;
}

Converted from_scanner(const std::string& bytes, const std::string& in, bool to_csv) {
    Converted c;
    FILE* f = std::fopen(in.c_str(), "rb");
    if (!f) {
        c.error = msg::in_file(in, std::strerror(errno));
        return c;
    }
    // read_scanner_checked is given the stream but no path, so the global filename names the input
    // during the call. It is put back before the status is looked at, so success and failure both
    // restore it.
    const std::string kept_name = table.filename;
    table.filename = in;
    int16_t n = 0;
    ScanResult r = read_scanner_checked(f, &n);
    std::fclose(f);
    table.filename = kept_name;
    if (r.status != ScanStatus::ok) {
        c.error = scanner_error(r, in);
        return c;
    }
    std::string error;
    if (to_csv) {
        // The records still lie in the table here, so release_table has to wait until the CSV text
        // is built.
        c.text = scanner_records_to_csv(table.data, n, &c.count, &error, FreeChannels::listed);
        if (c.text.empty()) c.error = msg::in_file(in, error);
    } else {  // the same kind: a copy
        c.text = bytes;
        c.count = n;
    }
    release_table();
    return c;
}

int convert_files(const std::string& in, const std::string& out) {
    // Flushing stdout first keeps earlier output ahead of the error line when both streams go to
    // the same place. The 1 returned becomes the command's status.
    auto fail = [](const std::string& line) {
        std::fflush(stdout);
        std::fprintf(stderr, "tonegrid: %s\n", line.c_str());
        return 1;
    };
    std::string bytes, error;
    if (!file_bytes::read_path(in, 0, kMaxFileBytes, &bytes, &error))
        return fail(msg::in_file(in, error));
    const bool to_csv = named_csv(out);
    Converted c =
        looks_like_csv(bytes) ? from_csv(bytes, in, to_csv) : from_scanner(bytes, in, to_csv);
    if (!c.error.empty()) return fail(c.error);
    if (!create_whole_file(out, c.text, &error)) return fail(msg::in_file(out, error));
    std::string line = msg::written(c.count, out, c.names_cut);
    if (!c.not_kept.empty()) line += "; not kept: " + c.not_kept;
    std::printf("%s\n", line.c_str());
    return 0;
}

}  // namespace

int run_convert(const std::string& in, const std::string& out) {
    // A file size limit (ulimit -f) then fails the write with its reason
    // instead of ending the program halfway.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &old);
    const int status = convert_files(in, out);
    // The previous handling is restored on success and failure alike, since convert_files reports
    // errors by its return value.
    sigaction(SIGXFSZ, &old, nullptr);
    return status;
}

}  // namespace chirp_csv
