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
#include "share/table/file_bytes.h"
#include "share/table/new_file.h"

namespace chirp_csv {

using namespace detail;

const char* const kHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
    "RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE";

namespace {

// A record's line as the scanner file's writer spells it.
std::string scanner_line(const channel_struct& r) {
    char line[80];
    std::snprintf(line, sizeof line, "%-5.5s %-10.10s %s %s %-47.47s", r.number, r.frequency,
                  r.lockout ? "Y" : "N", r.delay ? "Y" : "N", r.comment);
    return line;
}

}  // namespace

std::string scanner_records_to_csv(const channel_struct* data, int n, int* count,
                                   std::string* error) {
    *count = 0;
    bool any_delay = false;
    for (int i = 0; i < n; ++i) any_delay |= data[i].delay != 0;
    std::string out = std::string(kHeader) + (any_delay ? ",Delay" : "") + "\r\n";
    std::map<long, bool> seen;
    for (int i = 0; i < n; ++i) {
        const channel_struct& r = data[i];
        const std::string number = trim(field_text(r.number, sizeof r.number));
        const std::string freq = trim(field_text(r.frequency, kFreqLen));
        const std::string comment = field_text(r.comment, kCommentLen);
        int64_t hz = 0;
        if (!freq.empty() && !mhz_to_hz(freq, &hz)) {
            *error = "channel " + msg::shown(number) + ": frequency " + msg::quoted(freq) +
                     " is not a number of MHz with at most six decimals";
            return "";
        }
        if (hz == 0 && comment.empty()) continue;  // a free channel
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            *error = "channel " + msg::quoted(number) + ": the number is not a decimal number";
            return "";
        }
        long location = std::strtol(number.c_str(), nullptr, 10);
        if (seen[location]) {
            *error = "channel " + std::to_string(location) + " appears twice";
            return "";
        }
        seen[location] = true;
        const bool air = hz >= 108000000 && hz <= 137000000;
        std::vector<std::string> f = {std::to_string(location),
                                      csv_field(to_utf8(comment.data(), comment.size())),
                                      hz_to_mhz(hz),
                                      "",
                                      "0.000000",
                                      "",
                                      "88.5",
                                      "88.5",
                                      "023",
                                      "NN",
                                      "023",
                                      "Tone->Tone",
                                      air ? "AM" : "FM",
                                      "5.00",
                                      r.lockout ? "S" : "",
                                      "",
                                      "",
                                      "",
                                      "",
                                      "",
                                      ""};
        if (any_delay) f.push_back(r.delay ? "Y" : "N");
        out += join(f) + "\r\n";
        ++*count;
    }
    if (*count == 0) {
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
    const int total = std::max(kMinChannels, int(records.size()));
    long highest = 0;
    for (const channel_struct& r : records)
        highest = std::max(highest, std::strtol(r.number, nullptr, 10));
    const int blanks = total - int(records.size());
    if (blanks > 0 && highest + blanks > 9999) {
        *error = "no channel numbers of 4 digits left for the blank channels after " +
                 std::to_string(highest);
        return "";
    }
    std::string out = std::to_string(total) + "\r\n";
    for (const channel_struct& r : records) out += scanner_line(r) + "\r\n";
    for (int k = 1; k <= blanks; ++k) {
        channel_struct b{};
        set_number(&b, highest + k);
        set_text(b.frequency, sizeof b.frequency, kFreqLen, "000.000");
        set_text(b.comment, sizeof b.comment, kCommentLen, "");
        out += scanner_line(b) + "\r\n";
    }
    *count = total;
    return out;
}

namespace {

int convert_files(const std::string& in, const std::string& out) {
    auto fail = [](const std::string& line) {
        std::fflush(stdout);
        std::fprintf(stderr, "tonegrid: %s\n", line.c_str());
        return 1;
    };
    std::string bytes, error, text;
    int count = 0, cut = 0;
    if (!file_bytes::read_path(in, 0, kMaxFileBytes, &bytes, &error))
        return fail(msg::in_file(in, error));
    if (looks_like_csv(bytes)) {
        CsvState state;
        ReadResult r = read_csv(bytes, in, &state);
        if (!r.ok) return fail(r.message);
        text = csv_records_to_scanner(r.records, &count, &error);
        cut = int(std::count_if(state.name_beyond.begin(), state.name_beyond.end(),
                                [](const std::string& b) { return !b.empty(); }));
    } else {
        FILE* f = std::fopen(in.c_str(), "rb");
        if (!f) return fail(msg::in_file(in, std::strerror(errno)));
        const std::string kept_name = table.filename;
        table.filename = in;
        int16_t n = 0;
        ScanResult r = read_scanner_checked(f, &n);
        std::fclose(f);
        table.filename = kept_name;
        if (r.status != ScanStatus::ok) {
            std::string reason = trim(r.message);
            std::replace(reason.begin(), reason.end(), '\n', ' ');
            if (r.status == ScanStatus::no_memory)
                reason += ": " + std::string(std::strerror(errno));
            while (!reason.empty() && reason.back() == ' ') reason.pop_back();
            return fail(r.status == ScanStatus::count_too_small ||
                                r.status == ScanStatus::count_too_large
                            ? msg::in_file(in, "neither a CHIRP CSV nor a scanner file: " + reason)
                            : reason);
        }
        text = scanner_records_to_csv(table.data, n, &count, &error);
        release_table();
    }
    if (text.empty()) return fail(msg::in_file(in, error));
    if (!create_whole_file(out, text, &error)) return fail(msg::in_file(out, error));
    std::printf("%s\n", msg::written(count, out, cut).c_str());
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
    sigaction(SIGXFSZ, &old, nullptr);
    return status;
}

}  // namespace chirp_csv
