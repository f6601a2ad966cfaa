// A scanner file's free channels in a CSV: CHIRP would read a row of its own
// as a channel on 0 Hz, so they are listed in a Free column on the row in
// front of them, which CHIRP passes over.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "share/table/chirp_csv_text.h"
#include "share/table/chirp_details.h"

namespace chirp_csv::detail {

namespace {

constexpr long kHighestNumber = 9999;

long number_of(const channel_struct& r) {
    return std::strtol(r.number, nullptr, 10);
}

// Ascending runs of numbers as "a-b" or "a", joined by blanks.
std::string ranges(const std::vector<long>& numbers, const char* mark) {
    std::string out;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        out += (out.empty() ? "" : " ") + std::string(mark) + std::to_string(numbers[i]);
        if (j > i) out += "-" + std::to_string(numbers[j]);
        i = j + 1;
    }
    return out;
}

// The free channels are exactly those the conversion back adds: after the
// last row, numbered on from the highest, up to 15 channels in all.
bool only_the_fill(const channel_struct* data, int n, const std::vector<bool>& used) {
    long highest = 0;
    int rows = 0, last_row = -1;
    for (int i = 0; i < n; ++i) {
        if (!used[size_t(i)]) continue;
        highest = std::max(highest, number_of(data[i]));
        ++rows;
        last_row = i;
    }
    // Free channels before the last row would be lost.
    if (last_row != rows - 1 || n != std::max(kMinChannels, rows)) return false;
    for (int i = last_row + 1; i < n; ++i)
        if (number_of(data[i]) != highest + (i - last_row)) return false;
    return true;
}

bool parse_number(const std::string& s, long* v) {
    if (s.empty() || s.size() > 4 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *v = std::strtol(s.c_str(), nullptr, 10);
    return true;
}

// One item of a Free value: "a", "a-b", with "<" in front for before the row.
bool parse_item(const std::string& item, bool* before, long* first, long* last) {
    std::string s = item;
    *before = !s.empty() && s[0] == '<';
    if (*before) s.erase(0, 1);
    const size_t dash = s.find('-');
    if (!parse_number(s.substr(0, dash), first)) return false;
    *last = *first;
    if (dash != std::string::npos && !parse_number(s.substr(dash + 1), last)) return false;
    return *first <= *last;
}

// The free channels a row's Free value lists, before and after the row.
bool free_of_row(const std::string& value, std::vector<long>* before, std::vector<long>* after) {
    for (const std::string& item : split_words(value)) {
        bool is_before = false;
        long first = 0, last = 0;
        if (!parse_item(item, &is_before, &first, &last)) return false;
        if (last - first >= kMaxChannels) return false;
        for (long k = first; k <= last; ++k) (is_before ? before : after)->push_back(k);
    }
    return true;
}

}  // namespace

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    size_t pos = 0;
    while ((pos = text.find_first_not_of(" \t", pos)) != std::string::npos) {
        const size_t end = text.find_first_of(" \t", pos);
        words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

bool is_free(const channel_struct& r) {
    int64_t hz = 0;
    const std::string freq = trim(field_text(r.frequency, kFreqLen));
    return (freq.empty() || (mhz_to_hz(freq, &hz) && hz == 0)) &&
           field_text(r.comment, kCommentLen).empty() && !r.lockout && !r.delay &&
           r.details == ChannelDetails{};
}

channel_struct blank_channel(long number) {
    channel_struct b{};
    set_number(&b, number);
    set_text(b.frequency, sizeof b.frequency, kFreqLen, "000.000");
    set_text(b.comment, sizeof b.comment, kCommentLen, "");
    return b;
}

std::vector<std::string> free_column(const channel_struct* data, int n,
                                     const std::vector<bool>& used) {
    if (only_the_fill(data, n, used)) return {};
    std::vector<std::string> values;
    std::vector<long> before, after;
    for (int i = 0; i < n; ++i) {
        if (!used[size_t(i)]) {
            (values.empty() ? before : after).push_back(number_of(data[i]));
            continue;
        }
        if (!values.empty()) values.back() += ranges(after, "");
        after.clear();
        values.push_back(ranges(before, "<"));
        if (!values.back().empty()) values.back() += " ";
        before.clear();
    }
    if (!values.empty()) values.back() += ranges(after, "");
    for (std::string& v : values)
        while (!v.empty() && v.back() == ' ') v.pop_back();
    return values;
}

bool with_free_channels(const CsvState& state, const std::vector<channel_struct>& records,
                        std::vector<channel_struct>* out, std::string* error,
                        std::vector<int>* rows) {
    out->clear();
    if (rows) rows->clear();
    const int column = state.columns.free;
    std::set<long> numbers;
    for (const channel_struct& r : records) numbers.insert(number_of(r));
    auto add_free = [&](const std::vector<long>& list, long line) {
        for (long k : list) {
            if (k < 1 || k > kHighestNumber || !numbers.insert(k).second) {
                *error = "line " + std::to_string(line) + ": Free lists channel " +
                         std::to_string(k) + " twice or beside a row of its own";
                return false;
            }
            out->push_back(blank_channel(k));
            if (rows) rows->push_back(-1);
        }
        return true;
    };
    for (size_t i = 0; i < records.size(); ++i) {
        std::vector<long> before, after;
        const RawRow& row = state.rows[i];
        if (column >= 0 && size_t(column) < row.fields.size()) {
            // The raw field: quotes are no part of a list of numbers.
            std::string value = row.fields[size_t(column)];
            if (!free_of_row(trim(value), &before, &after)) {
                *error = "line " + std::to_string(row.line) + ": Free " + msg::quoted(value) +
                         " is not a list of channel numbers";
                return false;
            }
        }
        if (!add_free(before, row.line)) return false;
        out->push_back(records[i]);
        if (rows) rows->push_back(int(i));
        if (!add_free(after, row.line)) return false;
    }
    if (out->size() > size_t(kMaxChannels)) {
        *error = "a scanner file holds 1 to 2000 channels";
        return false;
    }
    return true;
}

}  // namespace chirp_csv::detail

namespace chirp_csv {

bool records_and_free(const CsvState& state, const std::vector<channel_struct>& records,
                      std::vector<channel_struct>* out, std::vector<int>* rows,
                      std::string* error) {
    return detail::with_free_channels(state, records, out, error, rows);
}

}  // namespace chirp_csv
