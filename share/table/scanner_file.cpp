// The channel table, the scanner file reader and the scanner file text.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>

#include "base/printable.h"
#include "share/table/chirp_csv.h"
#include "share/table/scanner_file.h"

ChannelTable table;

void* (*table_alloc)(size_t bytes) = [](size_t bytes) { return std::malloc(bytes); };

namespace {

constexpr int kMinChannels = 15;
constexpr int kMaxChannels = 2000;
constexpr int kNumberLen = 4;
constexpr int kFreqLen = 10;
constexpr int kCommentLen = 47;
constexpr int kLineLen = 68;  // a record line as the writer produces it

// The scanner file as a character stream in DOS text mode: CR LF reads as
// one '\n', a bare LF too, a lone CR stays a CR. Keeps a little lookahead so
// that a line can be checked against the writer's layout before reading it.
class CharStream {
  public:
    explicit CharStream(FILE* f) : f_(f) {}

    int peek(size_t i = 0) {
        while (ahead_.size() <= i) ahead_.push_back(raw());
        return ahead_[i];
    }

    int get() {
        int c = peek();
        ahead_.pop_front();
        if (c == '\n') {
            ++line_;
            column_ = 0;
        } else if (c != EOF) {
            ++column_;
        }
        return c;
    }

    void skip_space() {
        while (is_space(peek())) get();
    }

    static bool is_space(int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    long line() const { return line_; }
    long column() const { return column_; }

  private:
    int raw() {
        int c = getc(f_);
        if (c == '\r') {
            int d = getc(f_);
            if (d == '\n') return '\n';
            if (d != EOF) ungetc(d, f_);
        }
        return c;
    }

    FILE* f_;
    std::deque<int> ahead_;
    long line_ = 1;
    long column_ = 0;
};

int digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// An integer the way %i reads it: optional sign, then decimal, octal after a
// leading 0, hexadecimal after 0x. Saturates instead of wrapping. Returns
// false when no digit could be read.
bool read_integer(CharStream& in, long long* value) {
    in.skip_space();
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') negative = in.get() == '-';
    int base = 10;
    bool any = false;
    if (in.peek() == '0') {
        in.get();
        any = true;
        base = 8;
        if ((in.peek() == 'x' || in.peek() == 'X') && digit_value(in.peek(1)) < 16) {
            in.get();
            base = 16;
        }
    }
    long long v = 0;
    while (digit_value(in.peek()) < base) {
        int d = digit_value(in.get());
        v = v > (LLONG_MAX - d) / base ? LLONG_MAX : v * base + d;
        any = true;
    }
    if (!any) return false;
    *value = negative ? -v : v;
    return true;
}

// The line the stream is at, from the start of a number token of `token_len`
// characters in column 1, has the writer's layout: number field, frequency in
// columns 7-16, blank, flag, blank, flag, blank, comment, 68 characters.
// Such a line's frequency is taken from its fixed place, so that one that
// begins with blanks is not confused with extra spacing.
bool writer_layout_ahead(CharStream& in, size_t token_len) {
    auto at = [&](size_t col) { return in.peek(col - token_len); };  // col 0-based
    for (size_t col = token_len; col < 6; ++col)
        if (at(col) != ' ') return false;
    for (size_t col = 6; col < kLineLen; ++col)
        if (at(col) == '\n' || at(col) == EOF) return false;
    if (at(kLineLen) != '\n' && at(kLineLen) != EOF) return false;
    return at(16) == ' ' && !CharStream::is_space(at(17)) && at(18) == ' ' &&
           !CharStream::is_space(at(19)) && at(20) == ' ';
}

// One flag: the next non-blank character, Y or y meaning set.
bool read_flag(CharStream& in, int16_t* flag) {
    in.skip_space();
    int c = in.get();
    if (c == EOF) return false;
    *flag = (c == 'Y' || c == 'y') ? 1 : 0;
    return true;
}

enum class RecordRead { ok, eof, number_too_long };

RecordRead read_record(CharStream& in, channel_struct* rec, long* token_line) {
    rec->details = ChannelDetails{};
    // Number.
    in.skip_space();
    if (in.peek() == EOF) return RecordRead::eof;
    *token_line = in.line();
    bool line_start = in.column() == 0;
    std::string token;
    // One character past the limit already tells a token too long.
    while (in.peek() != EOF && !CharStream::is_space(in.peek()) && token.size() <= kNumberLen)
        token += char(in.get());
    if (token.size() > kNumberLen) return RecordRead::number_too_long;
    std::memset(rec->number, 0, sizeof rec->number);
    std::memcpy(rec->number, token.data(), token.size());

    // Frequency: the next 10 characters as they come.
    if (line_start && writer_layout_ahead(in, token.size())) {
        while (in.column() < 6) in.get();
    } else {
        in.skip_space();
    }
    std::memset(rec->frequency, 0, sizeof rec->frequency);
    std::memset(rec->frequency, ' ', kFreqLen);
    for (int i = 0; i < kFreqLen; ++i) {
        int c = in.get();
        if (c == EOF) return RecordRead::eof;
        rec->frequency[i] = char(c);
    }

    if (!read_flag(in, &rec->lockout) || !read_flag(in, &rec->delay)) return RecordRead::eof;

    // Comment: a blank introduces it; anything else (normally the line end)
    // means none.
    std::memset(rec->comment, 0, sizeof rec->comment);
    std::memset(rec->comment, ' ', kCommentLen);
    if (in.get() == ' ') {
        int i = 0;
        while (in.peek() != '\n' && in.peek() != EOF) {
            int c = in.get();
            // A longer comment keeps its first 47 characters; the rest of the
            // line is passed over so the next record starts on the next line.
            if (i < kCommentLen) rec->comment[i++] = char(c);
        }
    }
    return RecordRead::ok;
}

// NAME.recovery or NAME.recovery.N: a file tonegrid wrote when it could
// not save. A deadly signal writes it in this form whatever the table's, so
// a CHIRP list's may hold fewer than 15 channels.
bool is_recovery_name(const std::string& path) {
    const std::string suffix = ".recovery";
    size_t end = path.size();
    while (end > 0 && path[end - 1] >= '0' && path[end - 1] <= '9') --end;
    if (end < path.size()) {
        if (path.size() - end > 2 || end == 0 || path[end - 1] != '.') return false;
        --end;
    }
    return end > suffix.size() && path.compare(end - suffix.size(), suffix.size(), suffix) == 0 &&
           path[end - suffix.size() - 1] != '/';
}

std::string with_name(const char* what) {
    std::string name = table.filename.empty() ? "(unnamed)" : table.filename;
    return std::string(what) + printable(name);
}

}  // namespace

void release_table() {
    std::free(table.data);
    std::free(table.sorted);
    table.data = nullptr;
    table.sorted = nullptr;
    table.num_channels = 0;
    chirp_csv::forget();
}

namespace {

ScanResult read_table(FILE* scanner, int16_t* num_ch_ptr, channel_struct** data_out) {
    ScanResult r;
    CharStream in(scanner);

    long long count = 0;
    bool have_count = read_integer(in, &count);
    int16_t count16 = int16_t(count > INT16_MAX   ? INT16_MAX
                              : count < INT16_MIN ? INT16_MIN
                                                  : count);
    if (have_count) *num_ch_ptr = count16;
    in.skip_space();
    r.expected = count16;

    const char* second_line = "First line of scanner file should indicate # of channels.\n";
    const long long fewest = is_recovery_name(table.filename) ? 1 : kMinChannels;
    if (!have_count || count < fewest) {
        r.status = ScanStatus::count_too_small;
        r.message =
            std::string("Number of channels too small, minimum 15 channels.\n") + second_line;
        return r;
    }
    if (count > kMaxChannels) {
        r.status = ScanStatus::count_too_large;
        r.message =
            std::string("Number of channels too large, maximum of 2000 channels.\n") + second_line;
        return r;
    }

    int n = int(count);
    auto* data = static_cast<channel_struct*>(table_alloc(sizeof(channel_struct) * size_t(n)));
    *data_out = data;
    if (!data) {
        *num_ch_ptr = 0;
        r.status = ScanStatus::no_memory;
        r.message = "Error allocating data array.  Exiting...";
        return r;
    }

    for (int i = 0; i < n; ++i) {
        long token_line = 0;
        RecordRead got = read_record(in, &data[i], &token_line);
        if (got == RecordRead::ok) {
            ++r.found;
            continue;
        }
        std::free(data);
        *data_out = nullptr;
        *num_ch_ptr = 0;
        if (got == RecordRead::eof) {
            r.status = ScanStatus::truncated;
            r.message = with_name("Scanner file ") + " ends early: found " +
                        std::to_string(r.found) + " of " + std::to_string(n) +
                        " channel records.\n";
        } else {
            r.status = ScanStatus::number_too_long;
            r.line = token_line;
            r.message = with_name("Scanner file ") + ", line " + std::to_string(token_line) +
                        ": channel number longer than 4 characters.\n";
        }
        return r;
    }
    return r;
}

}  // namespace

ScanResult read_scanner_checked(FILE* scanner, int16_t* num_ch_ptr) {
    release_table();
    channel_struct* data = nullptr;
    try {
        ScanResult r = read_table(scanner, num_ch_ptr, &data);
        table.data = data;
        return r;
    } catch (const std::bad_alloc&) {
        // The reader's own small buffers: as much a lack of memory as the table's.
        std::free(data);
        *num_ch_ptr = 0;
        ScanResult r;
        r.status = ScanStatus::no_memory;
        r.message = "Error allocating data array.  Exiting...";
        errno = ENOMEM;
        return r;
    }
}

int16_t read_scanner(FILE* scanner, int16_t* num_ch_ptr) {
    ScanResult r = read_scanner_checked(scanner, num_ch_ptr);
    switch (r.status) {
        case ScanStatus::ok:
            return 0;
        case ScanStatus::count_too_small:
        case ScanStatus::count_too_large:
            std::fputs(r.message.c_str(), stdout);
            break;
        case ScanStatus::no_memory:
            std::fflush(stdout);
            std::perror(r.message.c_str());
            break;
        case ScanStatus::truncated:
        case ScanStatus::number_too_long:
            std::fflush(stdout);
            std::fputs(r.message.c_str(), stderr);
            break;
    }
    std::exit(255);
}

namespace {

// A field of `width` bytes taken by its length, never stopped by a NUL the
// reader let in; a line end is written as the text mode writes any.
char* put_field(char* out, const char* field, size_t len, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        char c = i < len ? field[i] : ' ';
        if (c == '\n') *out++ = '\r';
        *out++ = c;
    }
    return out;
}

// The length of the number token the reader stored: up to its last byte that
// is not NUL, at least one byte, so a token of NULs still reads back as one.
size_t number_length(const channel_struct& r) {
    size_t len = kNumberLen;
    while (len > 1 && r.number[len - 1] == '\0') --len;
    return len;
}

}  // namespace

size_t format_record(const channel_struct& r, char* out) {
    char* p = out;
    p = put_field(p, r.number, number_length(r), 5);
    *p++ = ' ';
    p = put_field(p, r.frequency, kFreqLen, kFreqLen);
    *p++ = ' ';
    *p++ = r.lockout ? 'Y' : 'N';
    *p++ = ' ';
    *p++ = r.delay ? 'Y' : 'N';
    *p++ = ' ';
    p = put_field(p, r.comment, kCommentLen, kCommentLen);
    *p++ = '\r';
    *p++ = '\n';
    return size_t(p - out);
}

std::string format_scanner() {
    std::string out = std::to_string(table.num_channels) + "\r\n";
    out.reserve(out.size() + size_t(table.num_channels) * (kLineLen + 2));
    char line[kRecordTextMax];
    for (int i = 0; table.data && i < table.num_channels; ++i)
        out.append(line, format_record(table.data[i], line));
    return out;
}

std::string format_table() {
    return chirp_csv::csv.active ? chirp_csv::format_table_csv() : format_scanner();
}

void save_scanner(FILE* scanner) {
    std::string text = format_scanner();
    std::fwrite(text.data(), 1, text.size(), scanner);
}
