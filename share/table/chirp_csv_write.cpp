// CHIRP's generic CSV written back: the file as it was read, with only what
// the user changed rewritten.
#include "share/table/chirp_csv.h"

#include <algorithm>
#include <cstring>

#include "share/table/chirp_csv_text.h"
#include "share/table/chirp_details.h"

namespace chirp_csv {

using namespace detail;

std::string format_csv(const CsvState& state, const channel_struct* data, int n) {
    n = std::min(n, int(state.rows.size()));
    const Columns& c = state.columns;
    // Columns the file lacks are added at the end once something needs them.
    bool need_name = false, need_skip = false, need_delay = false;
    for (int i = 0; i < n; ++i) {
        need_name |= c.name < 0 && !field_text(data[i].comment, kCommentLen).empty();
        need_skip |= c.skip < 0 && data[i].lockout;
        need_delay |= c.delay < 0 && data[i].delay;
    }
    std::string out = state.bom + join(state.header.fields);
    if (need_name) out += ",Name";
    if (need_skip) out += ",Skip";
    if (need_delay) out += ",Delay";
    const AddedColumns adding = added_detail_columns(state, data, n);
    out += added_header(adding);
    out += state.header.tail;

    const size_t width = state.header.fields.size();
    for (int i = 0; i < n; ++i) {
        const channel_struct& rec = data[i];
        const channel_struct& was = state.loaded[size_t(i)];
        std::vector<std::string> f = state.rows[size_t(i)].fields;
        if (std::memcmp(rec.frequency, was.frequency, kFreqLen) != 0) {
            // The editor lets blanks in anywhere; inside a number they mean nothing.
            std::string freq = field_text(rec.frequency, kFreqLen);
            freq.erase(std::remove(freq.begin(), freq.end(), ' '), freq.end());
            f[size_t(c.frequency)] = csv_field(freq.empty() ? "000.000" : freq);
        }
        if (c.name >= 0 && std::memcmp(rec.comment, was.comment, kCommentLen) != 0)
            f[size_t(c.name)] = csv_field(comment_utf8(rec));
        if (c.skip >= 0 && bool(rec.lockout) != bool(was.lockout))
            // By count and character: GCC 12 warns wrongly on assigning a
            // literal here (bug 105329).
            f[size_t(c.skip)].assign(rec.lockout ? 1 : 0, 'S');
        if (c.delay >= 0 && bool(rec.delay) != bool(was.delay))
            f[size_t(c.delay)].assign(1, rec.delay ? 'Y' : 'N');
        std::vector<std::string> added;
        if (need_name) added.push_back(csv_field(comment_utf8(rec)));
        if (need_skip) added.push_back(rec.lockout ? "S" : "");
        if (need_delay) added.push_back(rec.delay ? "Y" : "N");
        write_details(c, adding, rec, was, &f, &added);
        f.insert(f.begin() + long(std::min(width, f.size())), added.begin(), added.end());
        out += join(f) + state.rows[size_t(i)].tail;
    }
    return out;
}

std::string format_table_csv() {
    return format_csv(csv, table.data, table.num_channels);
}

}  // namespace chirp_csv
