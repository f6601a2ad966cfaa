// CHIRP's generic CSV: reading a file into records, and loading it as the
// table at start-up.
#include "share/table/chirp_csv.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "share/table/chirp_csv_text.h"
#include "share/table/chirp_details.h"
#include "share/table/file_bytes.h"
#include "share/table/file_session.h"

namespace chirp_csv {

using namespace detail;

// Turns a CSV's bytes into channel records while keeping each row's original text beside them.
// Parser splits the bytes into raw and decoded fields, find_columns maps header names to
// positions, and read_csv checks each row and fills a ReadResult and a CsvState together, emptying
// both on failure. At start-up load_if_csv puts the records in the global table and moves the
// state into csv, or rewinds the stream when the file is not a CSV. The convert command uses
// looks_like_csv and read_csv without touching csv.
CsvState csv;

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

// Changes ASCII letters only, so the bytes of UTF-8 characters pass through unaltered.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// One CSV record: its fields' bytes and their values.
struct Record {
    // raw.fields and values run in parallel. For the field "a,b""c" with its quotes, the raw entry
    // keeps every quote and the value is a,b"c.
    RawRow raw;
    std::vector<std::string> values;
};

// RFC 4180, as leniently as Python's csv module reads it: text after a
// closing quote joins the field, and CR LF, LF or CR ends a line.
class Parser {
  public:
    // Keeps a reference to the string, not a copy, so the string must outlive the parser.
    Parser(const std::string& s, size_t pos) : s_(s), pos_(pos) {}

    bool at_end() const { return pos_ >= s_.size(); }
    size_t pos() const { return pos_; }

    // Reads the record at the current position; false with the reason when a
    // quoted field is not closed.
    bool next(Record* r, std::string* error) {
        r->raw = RawRow{};
        r->values.clear();
        // Taken before any field is read, so a record that spans several lines, or fails in an
        // open quote, is reported by its first line.
        r->raw.line = line_;
        for (;;) {
            const size_t start = pos_;
            std::string value;
            if (!quoted_part(&value, error)) return false;
            while (pos_ < s_.size() && s_[pos_] != ',' && !line_end(pos_)) value += s_[pos_++];
            r->raw.fields.push_back(s_.substr(start, pos_ - start));
            r->values.push_back(value);
            // A comma always leads to another field, even at the end of the input: "a," gives two
            // fields, the second empty.
            if (pos_ >= s_.size() || s_[pos_] != ',') break;
            ++pos_;
        }
        // The line end, and blank lines after it, belong to this record.
        const size_t tail = pos_;
        if (take_line_end())
            while (line_end(pos_)) take_line_end();
        r->raw.tail = s_.substr(tail, pos_ - tail);
        return true;
    }

  private:
    // A field's quoted start, when it has one, up to its closing quote.
    bool quoted_part(std::string* value, std::string* error) {
        if (pos_ >= s_.size() || s_[pos_] != '"') return true;
        ++pos_;
        for (;;) {
            if (pos_ >= s_.size()) {
                *error = "a quoted field is not closed";
                return false;
            }
            char c = s_[pos_];
            if (c == '"') {
                // A quote followed by another is one literal quote; a quote followed by anything
                // else, or by the end of the input, closes the field.
                if (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '"') break;
                *value += '"';
                pos_ += 2;
                continue;
            }
            count_line(pos_);
            *value += c;
            ++pos_;
        }
        ++pos_;
        return true;
    }

    bool line_end(size_t p) const { return p < s_.size() && (s_[p] == '\n' || s_[p] == '\r'); }

    // A line inside a quoted field: CR LF counts once.
    void count_line(size_t p) {
        // The CR of a CR LF pair is passed over and its LF counted; a lone CR counts by itself.
        if (s_[p] == '\n' || (s_[p] == '\r' && (p + 1 >= s_.size() || s_[p + 1] != '\n'))) ++line_;
    }

    bool take_line_end() {
        if (!line_end(pos_)) return false;
        if (s_[pos_] == '\r' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n') ++pos_;
        ++pos_;
        ++line_;
        return true;
    }

    const std::string& s_;
    size_t pos_;
    long line_ = 1;
};

size_t after_bom(const std::string& bytes) {
    return bytes.compare(0, 3, kBom) == 0 ? 3 : 0;
}

Columns find_columns(const std::vector<std::string>& names) {
    Columns c;
    // Going from last to first lets the lowest index overwrite the others: for "Name,Skip,Name",
    // name is set to 2 and then to 0. A column the header lacks keeps its default, which the
    // callers test as negative.
    for (int i = int(names.size()) - 1; i >= 0; --i) {  // the first of a name wins
        std::string n = lower(trim(names[size_t(i)]));
        if (n == "location") c.location = i;
        if (n == "frequency") c.frequency = i;
        if (n == "name") c.name = i;
        if (n == "skip") c.skip = i;
        if (n == "delay") c.delay = i;
        if (n == "free") c.free = i;
        find_detail_column(n, i, &c);
    }
    return c;
}

// A row's Frequency into the record.
bool read_frequency(const std::string& freq, channel_struct* ch, std::string* reason) {
    std::string fitted;
    if (freq.empty()) {
        *reason = "no Frequency";
        return false;
    }
    if (!is_decimal(freq)) {
        *reason = "Frequency " + msg::quoted(freq) + " is not a number";
        return false;
    }
    if (!fit_frequency(freq, &fitted)) {
        *reason = "Frequency " + msg::quoted(freq) + " is longer than 10 characters";
        return false;
    }
    set_text(ch->frequency, sizeof ch->frequency, kFreqLen, fitted);
    return true;
}

}  // namespace

void forget() {
    csv = CsvState{};
}

// The stored field still has its quotes, so it is parsed again as a one-field record. A missing
// row or column gives "", and a field that cannot be parsed gives its raw text, trimmed.
std::string detail_value(const CsvState& state, size_t row, DetailColumn column) {
    const int at = state.columns.details[size_t(column)];
    if (row >= state.rows.size() || at < 0 || size_t(at) >= state.rows[row].fields.size())
        return "";
    const std::string& raw = state.rows[row].fields[size_t(at)];
    Parser p(raw, 0);
    Record field;
    std::string error;
    if (!p.next(&field, &error) || field.values.empty()) return trim(raw);
    return trim(field.values[0]);
}

// Tells an empty Delay field from one that says "N"; the record alone cannot, because both leave
// its delay flag off. A field of blanks counts as empty.
bool delay_given(const CsvState& state, size_t row) {
    const int at = state.columns.delay;
    if (row >= state.rows.size() || at < 0 || size_t(at) >= state.rows[row].fields.size())
        return false;
    Parser p(state.rows[row].fields[size_t(at)], 0);
    Record field;
    std::string error;
    return p.next(&field, &error) && !field.values.empty() && !trim(field.values[0]).empty();
}

bool looks_like_csv(const std::string& bytes) {
    Parser p(bytes, after_bom(bytes));
    Record header;
    std::string error;
    // Only the header record is parsed, so a file whose rows are bad still counts as a CSV and
    // gets read_csv's message for the row.
    if (p.at_end() || !p.next(&header, &error)) return false;
    Columns c = find_columns(header.values);
    return c.location >= 0 && c.frequency >= 0;
}

namespace {

// One channel row of a CSV whose header is `state`'s: the record, or false
// with the reason. `line_of_location` holds the rows read before it.
bool read_row(const Record& rec, const CsvState& state, size_t width,
              std::map<long, long>* line_of_location, channel_struct* ch, std::string* reason) {
    const Columns& c = state.columns;
    const long line = rec.raw.line;
    // Column positions come from the header and are below width, so this test keeps every later
    // index into values in range. A row with more fields than the header is accepted.
    if (rec.values.size() < width) {
        *reason = std::to_string(rec.values.size()) + " fields where the header has " +
                  std::to_string(width);
        return false;
    }
    // rows holds the rows already accepted, so the row after the last permitted one fails here.
    if (state.rows.size() == size_t(kMaxChannels)) {
        *reason = "more than 2000 channels";
        return false;
    }
    *ch = channel_struct{};
    const std::string location = trim(rec.values[size_t(c.location)]);
    // The length limit also keeps the strtol below from overflowing. Leading zeros are allowed, so
    // "0007" is channel 7.
    bool digits = !location.empty() && location.size() <= size_t(kNumberLen) &&
                  location.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
        *reason = "Location " + msg::quoted(location) + " is not a number of at most 4 digits";
        return false;
    }
    long number = std::strtol(location.c_str(), nullptr, 10);
    // emplace leaves an existing entry alone, so it->second is the line where the number first
    // appeared.
    if (auto [it, fresh] = line_of_location->emplace(number, line); !fresh) {
        *reason =
            "Location " + std::to_string(number) + " is also on line " + std::to_string(it->second);
        return false;
    }
    set_number(ch, number);
    return read_frequency(trim(rec.values[size_t(c.frequency)]), ch, reason);
}

// The flags and the Name of a row whose Location and Frequency are read.
void read_flags_and_name(const Record& rec, const Columns& c, channel_struct* ch,
                         std::string* skip) {
    *skip = c.skip >= 0 ? trim(rec.values[size_t(c.skip)]) : "";
    // Only S locks the channel out. Any other Skip value leaves the flag off, but its text is
    // handed back through *skip and stored in skip_values.
    ch->lockout = *skip == "S" || *skip == "s";
    if (c.delay >= 0) {
        std::string d = trim(rec.values[size_t(c.delay)]);
        ch->delay = d == "Y" || d == "y";
    }
    set_text(ch->comment, sizeof ch->comment, kCommentLen,
             c.name >= 0 ? to_pc(rec.values[size_t(c.name)]) : "");
}

// What of the row's Name lies past the comment field.
std::string name_beyond(const Record& rec, const Columns& c) {
    if (c.name < 0) return "";
    const std::string& name = rec.values[size_t(c.name)];
    // The offset is found in the UTF-8 text, so the cut falls between characters, not at a fixed
    // byte count.
    return name.substr(utf8_offset_of(name, kCommentLen));
}

}  // namespace

ReadResult read_csv(const std::string& bytes, const std::string& filename, CsvState* state) {
    ReadResult r;
    *state = CsvState{};
    const size_t start = after_bom(bytes);
    state->bom = bytes.substr(0, start);
    Parser p(bytes, start);
    Record rec;
    std::string error;
    // Empties the records and the state, so a caller never sees half a file. The line number is
    // passed by value, which lets a caller hand in one taken from the state that is about to be
    // reset.
    auto fail = [&](long line, const std::string& reason) {
        r.message = msg::at_line(filename, line, reason);
        r.records.clear();
        *state = CsvState{};
        return r;
    };
    if (p.at_end()) return fail(1, "empty file, no CHIRP header");
    if (!p.next(&rec, &error)) return fail(1, error);
    state->header = rec.raw;
    const size_t width = rec.values.size();
    state->columns = find_columns(rec.values);
    if (state->columns.location < 0) return fail(1, "the header has no Location column");
    if (state->columns.frequency < 0) return fail(1, "the header has no Frequency column");

    std::map<long, long> line_of_location;
    while (!p.at_end()) {
        if (!p.next(&rec, &error)) return fail(rec.raw.line, error);
        channel_struct ch{};
        if (!read_row(rec, *state, width, &line_of_location, &ch, &error))
            return fail(rec.raw.line, error);
        std::string skip;
        read_flags_and_name(rec, state->columns, &ch, &skip);
        ch.details = read_details(rec.values, state->columns);
        // rows, loaded, skip_values, name_beyond and r.records each grow by one here, so one index
        // names the same channel in all of them.
        state->rows.push_back(rec.raw);
        state->loaded.push_back(ch);
        state->skip_values.push_back(skip);
        state->name_beyond.push_back(name_beyond(rec, state->columns));
        r.records.push_back(ch);
    }
    if (r.records.empty()) return fail(state->header.line, "no channel rows after the header");
    r.ok = true;
    return r;
}

bool load_if_csv(FILE* scanner, int16_t* num_ch_ptr) {
    std::string bytes, error;
    // Reading through the descriptor moves the file position, which is why the stream is rewound
    // before another reader gets it.
    const bool whole = file_bytes::read_fd(fileno(scanner), kMaxFileBytes, &bytes, &error);
    // Whatever its form, the file is this session's from here on.
    session::open(&file_session, table.filename, fileno(scanner), bytes);
    if (!looks_like_csv(bytes)) {
        std::rewind(scanner);
        return false;
    }
    CsvState state;
    ReadResult r;
    // A failed read is reported only once the bytes have proved to be a CSV; otherwise the
    // function has already returned false.
    if (!whole)
        r.message = msg::in_file(table.filename, error);
    else
        r = read_csv(bytes, table.filename, &state);
    if (!r.ok) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", r.message.c_str());
        std::exit(255);
    }

    // The old table is released only after the new file has been read without error; from here on,
    // only the allocation can fail.
    release_table();
    const size_t count = r.records.size();
    auto* data = static_cast<channel_struct*>(table_alloc(sizeof(channel_struct) * count));
    if (!data) {
        std::fflush(stdout);
        std::perror("Error allocating data array.  Exiting...");
        std::exit(255);
    }
    std::copy(r.records.begin(), r.records.end(), data);
    table.data = data;
    *num_ch_ptr = int16_t(count);
    // The state moves in once the table holds its records, so csv and the table describe the same
    // file. read_csv leaves active unset, so it is set here, after the move.
    csv = std::move(state);
    csv.active = true;
    return true;
}

}  // namespace chirp_csv
