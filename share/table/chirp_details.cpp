// A channel's details in a CHIRP CSV's columns: read, rewritten where they
// changed, added where the file lacks them, and counted where a scanner file
// cannot hold them.
#include "share/table/chirp_details.h"

#include <map>

#include "share/table/chirp_csv_text.h"

namespace chirp_csv::detail {

using namespace channel_details;

const std::array<const char*, DETAIL_COLUMNS> DETAIL_NAMES = {
    "Mode",   "Tone",  "rToneFreq",    "cToneFreq", "DtcsCode",    "Duplex",
    "Offset", "TStep", "DelaySeconds", "Priority",  "ScannerTone",
};

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string value_of(const std::vector<std::string>& values, int column) {
    return column >= 0 && size_t(column) < values.size() ? trim(values[size_t(column)]) : "";
}

// The scanner's own tone, which a CSV keeps in ScannerTone beside an empty
// Tone; anything else there is a tone of another kind.
ToneKind scanner_tone(const std::string& value) {
    const std::string v = lower(value);
    if (v == "search") return ToneKind::search;
    if (v == "no tone") return ToneKind::no_tone;
    return ToneKind::other;
}

// The tone the Tone column names, with its frequency or code from the
// columns CHIRP reads it from.
void read_tone(const std::vector<std::string>& values, const Columns& c, Details* d) {
    const std::string mode = value_of(values, c.details[TONE_COLUMN]);
    const std::string rtone = value_of(values, c.details[RTONE_COLUMN]);
    const std::string own = value_of(values, c.details[SCANNER_TONE_COLUMN]);
    // CHIRP uses the one tone column a file has for both.
    std::string ctone = value_of(values, c.details[CTONE_COLUMN]);
    if (c.details[CTONE_COLUMN] < 0) ctone = rtone;
    Details t;
    d->tone_known = c.details[TONE_COLUMN] >= 0 || !own.empty();
    if (mode.empty()) {
        if (!own.empty()) d->tone = scanner_tone(own);
        return;
    }
    d->tone = ToneKind::other;
    if (mode == "TSQL" && parse_tone(ctone, &t) && t.tone == ToneKind::ctcss) {
        d->tone = ToneKind::ctcss;
        d->tone_index = t.tone_index;
    } else if (mode == "Tone" && parse_tone(rtone, &t) && t.tone == ToneKind::ctcss) {
        d->tone = ToneKind::transmit;
        d->tone_index = t.tone_index;
    } else if (mode == "DTCS" && parse_tone("D" + value_of(values, c.details[DTCS_COLUMN]), &t) &&
               t.tone == ToneKind::dcs) {
        d->tone = ToneKind::dcs;
        d->tone_index = t.tone_index;
    }
}

bool same_tone(const Details& a, const Details& b) {
    return a.tone == b.tone && a.tone_index == b.tone_index;
}

// Whether the column's field stands as it was: its detail is unchanged, or
// the column is one the tone now has no use for.
bool field_stands(DetailColumn column, const Details& now, const Details& was) {
    const bool same = same_tone(now, was);
    switch (column) {
        case MODE_COLUMN:
            return now.mode == was.mode;
        case TONE_COLUMN:
        case SCANNER_TONE_COLUMN:
            return same;
        case RTONE_COLUMN:
            return same || now.tone != ToneKind::transmit;
        case CTONE_COLUMN:
            return same || now.tone != ToneKind::ctcss;
        case DTCS_COLUMN:
            return same || now.tone != ToneKind::dcs;
        case DUPLEX_COLUMN:
            return now.duplex == was.duplex;
        case OFFSET_COLUMN:
            return now.offset_hz == was.offset_hz;
        case TSTEP_COLUMN:
            return now.step_10hz == was.step_10hz;
        case DELAY_SECONDS_COLUMN:
            return now.delay_known == was.delay_known && now.delay_seconds == was.delay_seconds;
        case PRIORITY_COLUMN:
            return now.priority_known == was.priority_known && now.priority == was.priority;
        case DETAIL_COLUMNS:
            break;
    }
    return true;
}

// The column's text for `now`, when it must be rewritten since `was`.
bool changed_text(DetailColumn column, const Details& now, const Details& was, std::string* text) {
    if (field_stands(column, now, was)) return false;
    *text = detail_text(column, now);
    return true;
}

// Whether CHIRP refuses a row with an empty field in the column.
bool chirp_needs(DetailColumn column) {
    return column != DELAY_SECONDS_COLUMN && column != PRIORITY_COLUMN &&
           column != SCANNER_TONE_COLUMN;
}

// A row's field in a column the file gains. Where nobody set the detail, a
// column of ours stays empty, which a scanner write reads as "keep what the
// scanner has", as the missing column did; CHIRP's own get its defaults.
std::string added_text(DetailColumn column, const Details& now, const Details& was) {
    if (!chirp_needs(column) && field_stands(column, now, was)) return "";
    return detail_text(column, now);
}

const char* tone_mode(ToneKind k) {
    switch (k) {
        case ToneKind::ctcss:
            return "TSQL";
        case ToneKind::dcs:
            return "DTCS";
        case ToneKind::transmit:
            return "Tone";
        case ToneKind::none:
        case ToneKind::other:
        case ToneKind::search:
        case ToneKind::no_tone:
            break;
    }
    return "";
}

}  // namespace

void find_detail_column(const std::string& name, int index, Columns* c) {
    for (size_t k = 0; k < DETAIL_NAMES.size(); ++k)
        if (name == lower(DETAIL_NAMES[k])) c->details[k] = index;
}

ChannelDetails read_details(const std::vector<std::string>& values, const Columns& c) {
    Details d;
    const std::string mode = value_of(values, c.details[MODE_COLUMN]);
    if (!mode.empty() && !parse_mode(mode, &d.mode)) d.mode = Mode::other;
    read_tone(values, c, &d);
    parse_duplex(value_of(values, c.details[DUPLEX_COLUMN]), &d.duplex);
    int64_t offset = 0;
    if (parse_offset(value_of(values, c.details[OFFSET_COLUMN]), &offset)) d.offset_hz = offset;
    uint32_t step = 0;
    if (parse_step(value_of(values, c.details[TSTEP_COLUMN]), &step)) d.step_10hz = step;
    Details delay;
    if (parse_delay(value_of(values, c.details[DELAY_SECONDS_COLUMN]), &delay)) {
        d.delay_known = delay.delay_known;
        d.delay_seconds = delay.delay_seconds;
    }
    const std::string priority = value_of(values, c.details[PRIORITY_COLUMN]);
    // Anything else is not known: a scanner write refuses it.
    d.priority = priority == "1" || priority == "Y" || priority == "y";
    d.priority_known = d.priority || priority == "0" || priority == "N" || priority == "n";
    return d;
}

std::string detail_text(DetailColumn column, const Details& d) {
    switch (column) {
        case MODE_COLUMN:
            return d.mode == Mode::none ? "FM" : mode_text(d.mode);
        case TONE_COLUMN:
            return tone_mode(d.tone);
        case RTONE_COLUMN:
            return d.tone == ToneKind::transmit ? ctcss_text(d.tone_index) : "88.5";
        case CTONE_COLUMN:
            return d.tone == ToneKind::ctcss ? ctcss_text(d.tone_index) : "88.5";
        case DTCS_COLUMN:
            return d.tone == ToneKind::dcs ? dcs_text(d.tone_index) : "023";
        case DUPLEX_COLUMN:
            return duplex_text(d.duplex);
        case OFFSET_COLUMN:
            return offset_text(d.offset_hz);
        case TSTEP_COLUMN:
            return d.step_10hz == 0 ? "5.00" : step_text(d.step_10hz);
        case DELAY_SECONDS_COLUMN:
            return d.delay_known ? std::to_string(d.delay_seconds) : "";
        case PRIORITY_COLUMN:
            return d.priority ? "1" : d.priority_known ? "0" : "";
        case SCANNER_TONE_COLUMN:
            return d.tone == ToneKind::search    ? "search"
                   : d.tone == ToneKind::no_tone ? "no tone"
                                                 : "";
        case DETAIL_COLUMNS:
            break;
    }
    return "";
}

AddedColumns added_detail_columns(const CsvState& state, const channel_struct* data, int n) {
    AddedColumns adding{};
    std::string text;
    for (int i = 0; i < n && size_t(i) < state.loaded.size(); ++i)
        for (int k = 0; k < DETAIL_COLUMNS; ++k)
            adding[size_t(k)] =
                adding[size_t(k)] || (state.columns.details[size_t(k)] < 0 &&
                                      changed_text(DetailColumn(k), data[i].details,
                                                   state.loaded[size_t(i)].details, &text) &&
                                      // CHIRP's tones need no column of the scanner's.
                                      (k != SCANNER_TONE_COLUMN || !text.empty()));
    return adding;
}

std::string added_header(const AddedColumns& adding) {
    std::string out;
    for (size_t k = 0; k < adding.size(); ++k)
        if (adding[k]) out += std::string(",") + DETAIL_NAMES[k];
    return out;
}

void write_details(const Columns& c, const AddedColumns& adding, const channel_struct& rec,
                   const channel_struct& was, std::vector<std::string>* fields,
                   std::vector<std::string>* added) {
    std::string text;
    for (int k = 0; k < DETAIL_COLUMNS; ++k) {
        const int column = c.details[size_t(k)];
        if (column >= 0 && size_t(column) < fields->size() &&
            changed_text(DetailColumn(k), rec.details, was.details, &text))
            (*fields)[size_t(column)] = csv_field(text);
        if (adding[size_t(k)])
            added->push_back(csv_field(added_text(DetailColumn(k), rec.details, was.details)));
    }
}

Mode band_mode(int64_t hz) {
    return hz >= 108000000 && hz <= 137000000 ? Mode::am : Mode::fm;
}

std::string not_kept(const std::vector<channel_struct>& records) {
    std::map<Mode, int> modes;
    int tones = 0, duplex = 0, steps = 0, delays = 0, priorities = 0;
    for (const channel_struct& r : records) {
        const Details& d = r.details;
        int64_t hz = 0;
        mhz_to_hz(trim(field_text(r.frequency, kFreqLen)), &hz);
        if (d.mode != Mode::none && d.mode != band_mode(hz)) ++modes[d.mode];
        tones += d.tone != ToneKind::none;
        duplex += d.duplex != Duplex::none;  // an offset counts only with a duplex
        steps += d.step_10hz != 0 && d.step_10hz != 500;
        // The delay flag gives 2 s back, or none.
        delays += d.delay_known && d.delay_seconds != (r.delay ? 2 : 0);
        priorities += d.priority;
    }
    std::string out;
    auto add = [&](const std::string& what, int count) {
        if (count == 0) return;
        out += (out.empty() ? "" : ", ") + what + " (" + std::to_string(count) + ")";
    };
    for (const auto& [mode, count] : modes) add("Mode " + mode_text(mode), count);
    add("Tone", tones);
    add("Duplex/Offset", duplex);
    add("TStep", steps);
    add("DelaySeconds", delays);
    add("Priority", priorities);
    return out;
}

}  // namespace chirp_csv::detail

namespace chirp_csv {

std::string not_kept_in_scanner_file(const std::vector<channel_struct>& records) {
    return detail::not_kept(records);
}

}  // namespace chirp_csv
