// CHIRP's generic CSV: reading, writing back what the user changed, and the
// conversions to and from the scanner file.
#include "share/chirp_csv.h"
#include "share/printable.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/cp437.h"

namespace chirp_csv {

// Reads a CHIRP CSV into channel records and writes it back so that whatever the user left alone
// keeps its original bytes. The parser gives each field twice, as raw bytes and as decoded value;
// read_csv checks the values, builds the records and keeps the raw rows in a CsvState. format_csv
// later compares the current records with the ones first loaded and replaces just the fields that
// differ, so records and rows must stay in the same order. load_if_csv fills the shared table and
// this state together, and format_table_csv depends on both. run_convert works apart from this
// state and turns one kind of file into the other, choosing the direction by content.
CsvState csv;

// The order of these 21 names is also the order of the values that scanner_records_to_csv lists
// for each row; change both together.
const char* const kHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
    "RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE";

namespace {

// Shorter lists are filled up to this count with blank channels in csv_records_to_scanner.
constexpr int kMinChannels = 15;  // what a scanner file holds at least
constexpr int kMaxChannels = 2000;
constexpr int kNumberLen = 4;
constexpr int kFreqLen = 10;
constexpr int kCommentLen = 47;
constexpr size_t kMaxFileBytes = size_t(64) << 20;  // far above 2000 rows
constexpr char kBom[] = "\xEF\xBB\xBF";

// ---------------------------------------------------------------------------
// Every message that names a file or shows a value from one is made here, so
// that what reaches the terminal is decided in one place.
namespace msg {

std::string shown(const std::string& text) {
    return printable(text);
}

// Just the file name goes through printable here. The reason is used as it stands, so a value
// taken from a file has to be wrapped with quoted or shown before it is put into one.
std::string at_line(const std::string& file, long line, const std::string& reason) {
    return shown(file) + ", line " + std::to_string(line) + ": " + reason;
}

std::string in_file(const std::string& file, const std::string& reason) {
    return shown(file) + ": " + reason;
}

std::string quoted(const std::string& value) {
    return "\"" + shown(value) + "\"";
}

std::string written(int count, const std::string& out) {
    return std::to_string(count) + (count == 1 ? " channel" : " channels") + " written to " +
           shown(out);
}

}  // namespace msg

// Strips blanks and tabs but not line ends; text made of nothing else becomes empty.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Changes ASCII letters alone, so the bytes of UTF-8 characters pass through whatever the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A field as CSV writes it: quoted only where it must be.
std::string csv_field(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) {
        // A quote inside the value is doubled: a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Adds commas and no quoting, so each field must already be in its CSV spelling, either raw bytes
// from the parser or the result of csv_field.
std::string join(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        out += fields[i];
    }
    return out;
}

// One CSV record: its fields' bytes and their values.
struct Record {
    // The raw bytes, quotes included, go back to the file unchanged; the values are what the
    // checks and conversions work on. Both have one entry per field, at the same index.
    RawRow raw;
    std::vector<std::string> values;
};

// RFC 4180, as leniently as Python's csv module reads it: text after a
// closing quote joins the field, and CR LF, LF or CR ends a line.
class Parser {
  public:
    // Keeps a reference to the text, which must outlive the parser. The start position lets the
    // caller step over a byte order mark.
    Parser(const std::string& s, size_t pos) : s_(s), pos_(pos) {}

    bool at_end() const { return pos_ >= s_.size(); }
    size_t pos() const { return pos_; }

    // Reads the record at the current position; false with the reason when a
    // quoted field is not closed.
    bool next(Record* r, std::string* error) {
        r->raw = RawRow{};
        r->values.clear();
        // Taken before any field is read, so an error in a record that spans several lines names
        // the line where the record begins.
        r->raw.line = line_;
        // One pass per field. A comma leads to another pass even at the end of the text, so "a,"
        // gives two fields, the second one empty.
        for (;;) {
            // The start is noted before the opening quote, which keeps the quotes in the raw
            // field.
            const size_t start = pos_;
            std::string value;
            // A quote opens a quoted field only as the field's first character; further on, as in
            // ab"c, it is ordinary text.
            if (pos_ < s_.size() && s_[pos_] == '"') {
                ++pos_;
                for (;;) {
                    if (pos_ >= s_.size()) {
                        *error = "a quoted field is not closed";
                        return false;
                    }
                    char c = s_[pos_];
                    if (c == '"') {
                        // Two quotes in a row stand for one quote in the value; a single one
                        // closes the field.
                        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '"') {
                            value += '"';
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    // Line ends inside quotes are part of the value, but they still count, or
                    // later records would report line numbers that are too low.
                    count_line(pos_);
                    value += c;
                    ++pos_;
                }
            }
            while (pos_ < s_.size() && s_[pos_] != ',' && !line_end(pos_)) value += s_[pos_++];
            // For "ab"cd the raw field is those six characters and the value is abcd.
            r->raw.fields.push_back(s_.substr(start, pos_ - start));
            r->values.push_back(value);
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            break;
        }
        // The line end, and blank lines after it, belong to this record.
        const size_t tail = pos_;
        // Keeping the blank lines in the tail lets format_csv write them back, and they do not
        // turn into records with too few fields. At the end of the text without a line end, the
        // tail is empty.
        if (take_line_end())
            while (line_end(pos_)) take_line_end();
        r->raw.tail = s_.substr(tail, pos_ - tail);
        return true;
    }

  private:
    bool line_end(size_t p) const { return p < s_.size() && (s_[p] == '\n' || s_[p] == '\r'); }

    // A line inside a quoted field: CR LF counts once.
    void count_line(size_t p) {
        // In CR LF the CR is passed over and the LF counts; a CR with no LF after it counts by
        // itself.
        if (s_[p] == '\n' || (s_[p] == '\r' && (p + 1 >= s_.size() || s_[p + 1] != '\n'))) ++line_;
    }

    bool take_line_end() {
        if (!line_end(pos_)) return false;
        // Steps over the CR of a CR LF first, so that the pair is taken as one line end and
        // counted once.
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
    // Text shorter than three bytes compares unequal, so empty input gives 0.
    return bytes.compare(0, 3, kBom) == 0 ? 3 : 0;
}

Columns find_columns(const std::vector<std::string>& names) {
    Columns c;
    // Going from the last name to the first, an earlier column overwrites a later one of the same
    // name. A column that is not found keeps its initial value, and callers test for that with a
    // comparison against 0.
    for (int i = int(names.size()) - 1; i >= 0; --i) {  // the first of a name wins
        std::string n = lower(trim(names[size_t(i)]));
        if (n == "location") c.location = i;
        if (n == "frequency") c.frequency = i;
        if (n == "name") c.name = i;
        if (n == "skip") c.skip = i;
        if (n == "delay") c.delay = i;
    }
    return c;
}

// ---------------------------------------------------------------------------
// Text between the code page and UTF-8.

// A Name as the comment field shows it: characters the code page lacks, and
// control characters, as '?'; a glyph that stands for a line-end byte too,
// since a comment never holds a line end.
std::string to_pc(const std::string& utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        size_t k = cp437::decode_utf8(utf8.data() + i, utf8.size() - i, &cp);
        // Each byte left of an incomplete character becomes one '?'.
        if (k == 0) {  // cut off at the end
            out.append(utf8.size() - i, '?');
            break;
        }
        i += k;
        if (cp == cp437::MALFORMED) {
            out.append(k, '?');
            continue;
        }
        // Control characters are turned away before the lookup: a tab gives -1 and so ends up as
        // '?'.
        int b = (cp < 0x20 || cp == 0x7F) ? -1 : cp437::from_unicode(cp);
        if (b < 0 || b == '\n' || b == '\r') b = '?';
        out += char(b);
    }
    return out;
}

std::string to_utf8(const char* pc, size_t n) {
    std::string out;
    char buf[4];
    // The cast to uint8_t matters where char is signed: byte 0x82 would otherwise reach the lookup
    // as a negative number.
    for (size_t i = 0; i < n; ++i)
        out.append(buf, cp437::utf8_encode(cp437::to_unicode(uint8_t(pc[i])), buf));
    return out;
}

// A record's text field without its blank padding at the end.
std::string field_text(const char* f, size_t width) {
    // The field may fill its whole width without a terminating zero, so the search for its end
    // stops at the width.
    size_t n = strnlen(f, width);
    while (n > 0 && f[n - 1] == ' ') --n;
    return std::string(f, n);
}

std::string comment_utf8(const channel_struct& r) {
    std::string c = field_text(r.comment, kCommentLen);
    return to_utf8(c.data(), c.size());
}

// ---------------------------------------------------------------------------
// Frequencies.

bool is_decimal(const std::string& s) {
    // ".5" and "5." pass; a lone ".", "1.2.3", signs and exponents do not.
    int points = 0, digits = 0;
    for (char c : s) {
        if (c == '.')
            ++points;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            return false;
    }
    return digits > 0 && points <= 1;
}

// The text in at most 10 characters: only zeros at the end of the decimals
// are dropped, so the value never changes.
bool fit_frequency(std::string s, std::string* out) {
    // For example 146.52000000, 12 characters, becomes 146.520000. Without a point the zeros
    // belong to the whole number and must stay.
    if (s.find('.') != std::string::npos)
        while (s.size() > size_t(kFreqLen) && s.back() == '0') s.pop_back();
    if (s.size() > size_t(kFreqLen)) return false;
    *out = s;
    return true;
}

// MHz text in Hz, exactly; false when it is no decimal number, has a
// nonzero digit past the sixth decimal or is out of range.
bool mhz_to_hz(const std::string& s, int64_t* hz) {
    // For 146.52 the whole part is 146 and the decimals are padded to 520000, which gives
    // 146520000. Working on the digits avoids the rounding of floating point.
    if (!is_decimal(s)) return false;
    size_t point = s.find('.');
    std::string whole = s.substr(0, point);
    std::string frac = point == std::string::npos ? "" : s.substr(point + 1);
    while (frac.size() > 6 && frac.back() == '0') frac.pop_back();
    if (frac.size() > 6) return false;
    frac.resize(6, '0');
    // Leading zeros go first, so the limit of nine digits counts significant ones. With at most
    // 999999999 MHz the product in Hz stays well within 64 bits.
    size_t lead = whole.find_first_not_of('0');
    whole = lead == std::string::npos ? "0" : whole.substr(lead);
    if (whole.size() > 9) return false;
    *hz = std::strtoll(whole.c_str(), nullptr, 10) * 1000000 +
          std::strtoll(frac.c_str(), nullptr, 10);
    return true;
}

// Expects a value of zero or more. The decimals are padded to six digits: 5000 Hz gives 0.005000.
std::string hz_to_mhz(int64_t hz) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%06" PRId64, hz / 1000000, hz % 1000000);
    return buf;
}

// Zeros the whole field, then blanks the first `width` bytes, then lays the text over them,
// cutting what does not fit. `size` must be at least `width`.
void set_text(char* field, size_t size, size_t width, const std::string& text) {
    std::memset(field, 0, size);
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), std::min(text.size(), width));
}

// The number holds its digits and no padding, as the scanner file reader
// leaves it.
void set_number(channel_struct* r, long number) {
    // Leading zeros are lost: Location 007 is stored as 7. More than four digits would be cut, so
    // callers keep the number at 9999 or below.
    const std::string digits = std::to_string(number);
    std::memset(r->number, 0, sizeof r->number);
    std::memcpy(r->number, digits.data(), std::min(digits.size(), size_t(kNumberLen)));
}

// A record's line as the scanner file's writer spells it.
std::string scanner_line(const channel_struct& r) {
    // The line takes 68 characters: 5 + 10 + 1 + 1 + 47 and four blanks. The precisions also stop
    // each text at its width, so the fields need no terminating zero. Callers add the line end.
    char line[80];
    std::snprintf(line, sizeof line, "%-5.5s %-10.10s %s %s %-47.47s", r.number, r.frequency,
                  r.lockout ? "Y" : "N", r.delay ? "Y" : "N", r.comment);
    return line;
}

bool read_file(const std::string& path, std::string* bytes, std::string* error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    bytes->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A read interrupted by a signal has lost nothing and is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            // The error text is taken before this, since close may change errno.
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes->append(buf, size_t(n));
        // Checked after each chunk, so memory use passes the limit by one buffer at most.
        if (bytes->size() > kMaxFileBytes) {
            *error = "too large for a channel list";
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}

// Creates `path`, which must not exist, with `text`; removes it again when
// the write fails.
bool write_new_file(const std::string& path, const std::string& text, std::string* error) {
    // O_EXCL makes the call fail when the path exists, so no existing file is overwritten. That
    // early return also skips the unlink below, which may remove only a file created here.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    // write may take just part of the text; the loop goes on from where it stopped.
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for the message.
            if (n == 0) errno = EIO;
            ok = false;
            break;
        }
        done += size_t(n);
    }
    // EINVAL means that the target cannot be synced, as with some special files, and does not
    // count as a failed write.
    if (ok && fsync(fd) != 0 && errno != EINVAL) ok = false;
    if (!ok) *error = std::strerror(errno);
    // Some write errors show up only at close. An error found earlier keeps its own message.
    if (close(fd) != 0 && ok) {
        *error = std::strerror(errno);
        ok = false;
    }
    if (!ok) unlink(path.c_str());
    return ok;
}

}  // namespace

void forget() {
    csv = CsvState{};
}

bool looks_like_csv(const std::string& bytes) {
    Parser p(bytes, after_bom(bytes));
    Record header;
    std::string error;
    // The first record alone decides. A file with a good header and bad rows still counts as CSV,
    // so that read_csv can name the faulty line; an empty text or an unclosed quote in the header
    // gives false.
    if (p.at_end() || !p.next(&header, &error)) return false;
    Columns c = find_columns(header.values);
    return c.location >= 0 && c.frequency >= 0;
}

ReadResult read_csv(const std::string& bytes, const std::string& filename, CsvState* state) {
    ReadResult r;
    *state = CsvState{};
    const size_t start = after_bom(bytes);
    state->bom = bytes.substr(0, start);
    Parser p(bytes, start);
    Record rec;
    std::string error;
    // A failure leaves no partial result: the records and the caller's state are both emptied, and
    // the message names the line.
    auto fail = [&](long line, const std::string& reason) {
        r.message = msg::at_line(filename, line, reason);
        r.records.clear();
        *state = CsvState{};
        return r;
    };
    if (p.at_end()) return fail(1, "empty file, no CHIRP header");
    if (!p.next(&rec, &error)) return fail(1, error);
    state->header = rec.raw;
    // A copy, because rec is used again for each row.
    const std::vector<std::string> names = rec.values;
    const Columns c = find_columns(names);
    state->columns = c;
    if (c.location < 0) return fail(1, "the header has no Location column");
    if (c.frequency < 0) return fail(1, "the header has no Frequency column");

    // Keyed by the number and not by its text, so 7 and 007 are the same Location.
    std::map<long, long> line_of_location;
    while (!p.at_end()) {
        if (!p.next(&rec, &error)) return fail(rec.raw.line, error);
        const long line = rec.raw.line;
        // Column indexes found in the header are used on the row without further checks, so a row
        // must have at least as many fields. Extra fields are accepted and kept.
        if (rec.values.size() < names.size())
            return fail(line, std::to_string(rec.values.size()) + " fields where the header has " +
                                  std::to_string(names.size()));
        // Tested before the row is added: the 2000th row is accepted and the 2001st refused.
        if (state->rows.size() == size_t(kMaxChannels))
            return fail(line, "more than 2000 channels");

        channel_struct ch{};
        const std::string location = trim(rec.values[size_t(c.location)]);
        // Checking the characters and the length first keeps signs, empty text and overflow away
        // from strtol, so the result is 0 to 9999.
        bool digits = !location.empty() && location.size() <= size_t(kNumberLen) &&
                      location.find_first_not_of("0123456789") == std::string::npos;
        if (!digits)
            return fail(
                line, "Location " + msg::quoted(location) + " is not a number of at most 4 digits");
        long number = std::strtol(location.c_str(), nullptr, 10);
        // emplace leaves an existing entry as it is, so the message can name the line where the
        // Location first appeared.
        if (auto [it, fresh] = line_of_location.emplace(number, line); !fresh)
            return fail(line, "Location " + std::to_string(number) + " is also on line " +
                                  std::to_string(it->second));
        set_number(&ch, number);

        // The frequency stays text from here on and is not converted to a number, so its spelling
        // changes only by the zeros that fit_frequency drops.
        const std::string freq = trim(rec.values[size_t(c.frequency)]);
        std::string fitted;
        if (freq.empty()) return fail(line, "no Frequency");
        if (!is_decimal(freq))
            return fail(line, "Frequency " + msg::quoted(freq) + " is not a number");
        if (!fit_frequency(freq, &fitted))
            return fail(line, "Frequency " + msg::quoted(freq) + " is longer than 10 characters");
        set_text(ch.frequency, sizeof ch.frequency, kFreqLen, fitted);

        // Any value but S means no lockout, yet the row keeps it: a P stays in the file unless the
        // user changes the lockout.
        std::string skip = c.skip >= 0 ? trim(rec.values[size_t(c.skip)]) : "";
        ch.lockout = skip == "S" || skip == "s";
        if (c.delay >= 0) {
            std::string d = trim(rec.values[size_t(c.delay)]);
            ch.delay = d == "Y" || d == "y";
        }
        set_text(ch.comment, sizeof ch.comment, kCommentLen,
                 c.name >= 0 ? to_pc(rec.values[size_t(c.name)]) : "");

        // These three lists grow together, and format_csv relies on entry i of rows and loaded
        // describing the same channel.
        state->rows.push_back(rec.raw);
        state->loaded.push_back(ch);
        state->skip_values.push_back(skip);
        r.records.push_back(ch);
    }
    if (r.records.empty()) return fail(state->header.line, "no channel rows after the header");
    r.ok = true;
    return r;
}

std::string format_csv(const CsvState& state, const channel_struct* data, int n) {
    // Records beyond the rows that were read have no line to go back to and are not written.
    // data[i] must be the channel that came from row i.
    n = std::min(n, int(state.rows.size()));
    const Columns& c = state.columns;
    // Columns the file lacks are added at the end once something needs them.
    bool need_name = false, need_skip = false, need_delay = false;
    // All records are looked at before anything is written, because the header comes first and has
    // to name every added column.
    for (int i = 0; i < n; ++i) {
        need_name |= c.name < 0 && !field_text(data[i].comment, kCommentLen).empty();
        need_skip |= c.skip < 0 && data[i].lockout;
        need_delay |= c.delay < 0 && data[i].delay;
    }
    std::string out = state.bom + join(state.header.fields);
    if (need_name) out += ",Name";
    if (need_skip) out += ",Skip";
    if (need_delay) out += ",Delay";
    // The header's line end follows the added names, so they stay on the header line.
    out += state.header.tail;

    // A row can have more fields than the header. Added values go in at the header's width and not
    // at the row's end, so they line up with their names: with 3 header names and a row of 5
    // fields, they start at index 3.
    const size_t width = state.header.fields.size();
    for (int i = 0; i < n; ++i) {
        const channel_struct& rec = data[i];
        const channel_struct& was = state.loaded[size_t(i)];
        std::vector<std::string> f = state.rows[size_t(i)].fields;
        // Compared with the record as loaded and not with the raw text: an untouched 146.52000000
        // stays so in the file although the record holds 146.520000.
        if (std::memcmp(rec.frequency, was.frequency, kFreqLen) != 0) {
            // The editor lets blanks in anywhere; inside a number they mean nothing.
            std::string freq = field_text(rec.frequency, kFreqLen);
            // An edited "146. 520" is written as 146.520, and a field left all blank as 000.000.
            freq.erase(std::remove(freq.begin(), freq.end(), ' '), freq.end());
            f[size_t(c.frequency)] = csv_field(freq.empty() ? "000.000" : freq);
        }
        // An untouched name keeps its raw bytes, including characters that the comment shows as
        // '?'. Once the comment is edited, the new name comes from the code page text and those
        // characters are gone.
        if (c.name >= 0 && std::memcmp(rec.comment, was.comment, kCommentLen) != 0)
            f[size_t(c.name)] = csv_field(comment_utf8(rec));
        // Both sides are reduced to bool, so two different nonzero values do not count as a
        // change.
        if (c.skip >= 0 && bool(rec.lockout) != bool(was.lockout))
            f[size_t(c.skip)] = rec.lockout ? "S" : "";
        if (c.delay >= 0 && bool(rec.delay) != bool(was.delay))
            f[size_t(c.delay)] = rec.delay ? "Y" : "N";
        // An added column needs a value in every row, whether or not that channel was changed.
        std::vector<std::string> added;
        if (need_name) added.push_back(csv_field(comment_utf8(rec)));
        if (need_skip) added.push_back(rec.lockout ? "S" : "");
        if (need_delay) added.push_back(rec.delay ? "Y" : "N");
        f.insert(f.begin() + long(std::min(width, f.size())), added.begin(), added.end());
        out += join(f) + state.rows[size_t(i)].tail;
    }
    return out;
}

std::string format_table_csv() {
    // Uses table.data and not the sorted view, since the kept rows are matched by index.
    return format_csv(csv, table.data, table.num_channels);
}

bool load_if_csv(FILE* scanner, int16_t* num_ch_ptr) {
    std::string bytes;
    char buf[65536];
    // The header must end within this first 64 KiB for the file to be recognized as CSV.
    size_t n = std::fread(buf, 1, sizeof buf, scanner);
    bytes.assign(buf, n);
    if (!looks_like_csv(bytes)) {
        // Puts the stream back to its start, so that the caller can read the file as a scanner
        // file.
        std::rewind(scanner);
        return false;
    }
    while ((n = std::fread(buf, 1, sizeof buf, scanner)) > 0 && bytes.size() <= kMaxFileBytes)
        bytes.append(buf, n);

    CsvState state;
    ReadResult r;
    if (bytes.size() > kMaxFileBytes)
        r.message = msg::in_file(table.filename, "too large for a channel list");
    else if (std::ferror(scanner))
        r.message = msg::in_file(table.filename, std::strerror(errno));
    else
        r = read_csv(bytes, table.filename, &state);
    if (!r.ok) {
        // Flushing standard output first keeps earlier output ahead of the error message.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", r.message.c_str());
        std::exit(255);
    }

    // The old table is given up only once the new file has been read in full without error.
    release_table();
    const size_t count = r.records.size();
    auto* data = static_cast<channel_struct*>(table_alloc(sizeof(channel_struct) * count));
    if (!data) {
        std::fflush(stdout);
        std::perror("Error allocating data array.  Exiting...");
        std::exit(255);
    }
    std::copy(r.records.begin(), r.records.end(), data);
    // The table takes over the block. The count is at most 2000, so it fits in 16 bits.
    table.data = data;
    *num_ch_ptr = int16_t(count);
    // Set last, so that the kept rows become active only when the table holds the records that
    // belong to them.
    csv = std::move(state);
    csv.active = true;
    return true;
}

std::string scanner_records_to_csv(const channel_struct* data, int n, int* count,
                                   std::string* error) {
    *count = 0;
    bool any_delay = false;
    // The Delay column is added only when some channel uses it; the same flag decides for the
    // header and for every row, which keeps them equally wide.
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
        // A channel with a comment but no frequency is kept and written as 0.000000. Free channels
        // are skipped before the number checks, so a bad or repeated number on one of them does no
        // harm.
        if (hz == 0 && comment.empty()) continue;  // a free channel
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            *error = "channel " + msg::quoted(number) + ": the number is not a decimal number";
            return "";
        }
        long location = std::strtol(number.c_str(), nullptr, 10);
        // Looking up a new number creates its entry as false, so the test passes the first time.
        if (seen[location]) {
            *error = "channel " + std::to_string(location) + " appears twice";
            return "";
        }
        seen[location] = true;
        // Both ends are included: 118.1 MHz is written as AM, 146.52 MHz as FM.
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
        // An empty text is the sign of failure that run_convert tests for, so a result without
        // channels must be reported as an error too.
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
    // With 3 records the file holds 15 channels, 12 of them blank.
    const int total = std::max(kMinChannels, int(records.size()));
    long highest = 0;
    for (const channel_struct& r : records)
        highest = std::max(highest, std::strtol(r.number, nullptr, 10));
    const int blanks = total - int(records.size());
    // Blank channels are numbered on from the highest number in use, which rules out duplicates.
    // With 3 records and 9990 as the highest, the last blank would be 10002, so the conversion is
    // refused. When no blanks are needed, 9999 itself is fine.
    if (blanks > 0 && highest + blanks > 9999) {
        *error = "no channel numbers of 4 digits left for the blank channels after " +
                 std::to_string(highest);
        return "";
    }
    // The first line gives the number of channel lines that follow, blanks included.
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

int run_convert(const std::string& in, const std::string& out) {
    auto fail = [](const std::string& line) {
        std::fflush(stdout);
        std::fprintf(stderr, "tonegrid: %s\n", line.c_str());
        return 1;
    };
    std::string bytes, error, text;
    int count = 0;
    if (!read_file(in, &bytes, &error)) return fail(msg::in_file(in, error));
    if (looks_like_csv(bytes)) {
        CsvState state;
        ReadResult r = read_csv(bytes, in, &state);
        if (!r.ok) return fail(r.message);
        text = csv_records_to_scanner(r.records, &count, &error);
    } else {
        FILE* f = std::fopen(in.c_str(), "rb");
        if (!f) return fail(msg::in_file(in, std::strerror(errno)));
        // The input's name stands in table.filename during the read and is put back before the
        // result is looked at, so success and failure both leave the old name in place.
        const std::string kept_name = table.filename;
        table.filename = in;
        int16_t n = 0;
        ScanResult r = read_scanner_checked(f, &n);
        std::fclose(f);
        table.filename = kept_name;
        if (r.status != ScanStatus::ok) {
            std::string reason = trim(r.message);
            // Line ends become blanks so that the report stays on one line; trim alone would not
            // remove them.
            std::replace(reason.begin(), reason.end(), '\n', ' ');
            if (r.status == ScanStatus::no_memory)
                reason += ": " + std::string(std::strerror(errno));
            while (!reason.empty() && reason.back() == ' ') reason.pop_back();
            // A channel count out of range suggests that the input is no scanner file at all, so
            // the message says that it is neither kind.
            return fail(r.status == ScanStatus::count_too_small ||
                                r.status == ScanStatus::count_too_large
                            ? msg::in_file(in, "neither a CHIRP CSV nor a scanner file: " + reason)
                            : reason);
        }
        text = scanner_records_to_csv(table.data, n, &count, &error);
        // The text holds its own copy of everything it needs, so the table can go before the file
        // is written.
        release_table();
    }
    if (text.empty()) return fail(msg::in_file(in, error));
    // The output file is created only after the whole text is ready, so a failed conversion leaves
    // none behind.
    if (!write_new_file(out, text, &error)) return fail(msg::in_file(out, error));
    std::printf("%s\n", msg::written(count, out).c_str());
    return 0;
}

}  // namespace chirp_csv
