// CHIRP's generic CSV written back: the file as it was read, with only what
// the user changed rewritten.
#include "share/table/chirp_csv.h"

#include <algorithm>
#include <cstring>

#include "share/table/chirp_csv_text.h"
#include "share/table/chirp_details.h"

namespace chirp_csv {

using namespace detail;

namespace {

// Columns the file lacks, added at the end once something needs them.
struct Added {
    bool name = false, skip = false, delay = false;
};

Added added_columns(const Columns& c, const channel_struct* data, int n) {
    Added a;
    for (int i = 0; i < n; ++i) {
        a.name |= c.name < 0 && !field_text(data[i].comment, kCommentLen).empty();
        a.skip |= c.skip < 0 && data[i].lockout;
        a.delay |= c.delay < 0 && data[i].delay;
    }
    return a;
}

std::string header_line(const CsvState& state, const Added& a, const AddedColumns& details) {
    std::string out = state.bom + join(state.header.fields);
    if (a.name) out += ",Name";
    if (a.skip) out += ",Skip";
    if (a.delay) out += ",Delay";
    return out + added_header(details) + state.header.tail;
}

// The Name of an edited comment. A Name longer than the field keeps what
// lay beyond it: the edited field without the blanks the editor pads it
// with, the blanks that ended the field as read (inside the Name), then the
// rest of the Name as it was.
std::string edited_name(const channel_struct& rec, const channel_struct& was,
                        const std::string& beyond) {
    std::string name = comment_utf8(rec);
    if (beyond.empty()) return name;
    if (!name.empty()) {
        const size_t kept = field_text(was.comment, kCommentLen).size();
        name.append(size_t(kCommentLen) - std::min(kept, size_t(kCommentLen)), ' ');
    }
    return name + beyond;
}

// The fields of row `i` with what the user changed in `rec` rewritten.
std::vector<std::string> changed_fields(const CsvState& state, size_t i,
                                        const channel_struct& rec) {
    const Columns& c = state.columns;
    const channel_struct& was = state.loaded[i];
    std::vector<std::string> f = state.rows[i].fields;
    if (std::memcmp(rec.frequency, was.frequency, kFreqLen) != 0) {
        // The editor lets blanks in anywhere; inside a number they mean nothing.
        std::string freq = field_text(rec.frequency, kFreqLen);
        freq.erase(std::remove(freq.begin(), freq.end(), ' '), freq.end());
        f[size_t(c.frequency)] = csv_field(freq.empty() ? "000.000" : freq);
    }
    if (c.name >= 0 && std::memcmp(rec.comment, was.comment, kCommentLen) != 0)
        f[size_t(c.name)] = csv_field(
            edited_name(rec, was, i < state.name_beyond.size() ? state.name_beyond[i] : ""));
    if (c.skip >= 0 && bool(rec.lockout) != bool(was.lockout))
        // By count and character: GCC 12 warns wrongly on assigning a
        // literal here (bug 105329).
        f[size_t(c.skip)].assign(rec.lockout ? 1 : 0, 'S');
    if (c.delay >= 0 && bool(rec.delay) != bool(was.delay))
        f[size_t(c.delay)].assign(1, rec.delay ? 'Y' : 'N');
    return f;
}

// The added columns' fields, after the header's width; the details' last.
void add_fields(const Added& a, const channel_struct& rec, size_t width,
                const std::vector<std::string>& details, std::vector<std::string>* f) {
    std::vector<std::string> added;
    if (a.name) added.push_back(csv_field(comment_utf8(rec)));
    if (a.skip) added.push_back(rec.lockout ? "S" : "");
    // A flag nobody set stays empty: a scanner write keeps the scanner's delay.
    if (a.delay) added.push_back(rec.delay ? "Y" : "");
    added.insert(added.end(), details.begin(), details.end());
    f->insert(f->begin() + long(std::min(width, f->size())), added.begin(), added.end());
}

}  // namespace

std::string format_csv(const CsvState& state, const channel_struct* data, int n) {
    n = std::min(n, int(state.rows.size()));
    const Added a = added_columns(state.columns, data, n);
    const AddedColumns adding = added_detail_columns(state, data, n);
    std::string out = header_line(state, a, adding);
    const size_t width = state.header.fields.size();
    for (int i = 0; i < n; ++i) {
        std::vector<std::string> f = changed_fields(state, size_t(i), data[i]);
        std::vector<std::string> details;
        write_details(state.columns, adding, data[i], state.loaded[size_t(i)], &f, &details);
        add_fields(a, data[i], width, details, &f);
        out += join(f) + state.rows[size_t(i)].tail;
    }
    return out;
}

std::string format_table_csv() {
    return format_csv(csv, table.data, table.num_channels);
}

}  // namespace chirp_csv
