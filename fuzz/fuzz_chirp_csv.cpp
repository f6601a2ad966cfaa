// The CHIRP CSV reader on any bytes, and the round trip of whatever it
// accepts: written back untouched it is the same bytes; edited (flags,
// frequency, comment) and read again it holds the edits and nothing else
// changed, a Name longer than the comment keeping its rest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "share/table/chirp_csv.h"
#include "share/table/chirp_csv_text.h"

using chirp_csv::CsvState;
using chirp_csv::ReadResult;
namespace detail = chirp_csv::detail;

namespace {

constexpr size_t kComment = 47;

[[noreturn]] void fail(const char* what, size_t row) {
    std::fprintf(stderr, "%s (row %zu)\n", what, row);
    std::abort();
}

bool same_record(const channel_struct& a, const channel_struct& b) {
    return std::memcmp(a.number, b.number, sizeof a.number) == 0 &&
           std::memcmp(a.frequency, b.frequency, sizeof a.frequency) == 0 &&
           std::memcmp(a.comment, b.comment, sizeof a.comment) == 0 &&
           bool(a.lockout) == bool(b.lockout) && bool(a.delay) == bool(b.delay);
}

// Edits taken from the input's own bytes, as a user's keys would make them:
// flags toggled, a frequency typed, printable text typed into the comment
// (an insertion drops the field's last character).
void edit(std::vector<channel_struct>* recs, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < recs->size(); ++i) {
        const uint8_t b = data[(i * 7) % size];
        channel_struct& r = (*recs)[i];
        if (b & 1) r.lockout = !r.lockout;
        if (b & 2) r.delay = !r.delay;
        if (b & 4) {
            char freq[16];
            std::snprintf(freq, sizeof freq, "%u.%03u", unsigned(b) + 1, unsigned(i % 1000));
            detail::set_text(r.frequency, sizeof r.frequency, 10, freq);
        }
        if (b & 8) {
            const size_t at = (b >> 4) % kComment;
            std::memmove(r.comment + at + 1, r.comment + at, kComment - at - 1);
            r.comment[at] = char(0x20 + (b % 95));
        }
    }
}

// The comment a row reads back with after an edit: the edited field, and
// when the Name was longer, the rest of it after the field's own blanks.
std::string expected_comment(const channel_struct& edited, const channel_struct& was,
                             const std::string& beyond) {
    if (beyond.empty()) return std::string(edited.comment, kComment);
    std::string pc = detail::field_text(edited.comment, kComment);
    if (std::memcmp(edited.comment, was.comment, kComment) == 0)
        return std::string(was.comment, kComment);
    if (!pc.empty()) pc.append(kComment - detail::field_text(was.comment, kComment).size(), ' ');
    pc += detail::to_pc(beyond);
    pc.resize(kComment, ' ');
    return pc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CsvState first;
    ReadResult r = chirp_csv::read_csv(bytes, "fuzz.csv", &first);
    if (!r.ok) return 0;
    const int n = int(r.records.size());

    // Untouched, the file is written back byte for byte.
    if (chirp_csv::format_csv(first, r.records.data(), n) != bytes)
        fail("the untouched table is not written back as read", 0);

    std::vector<channel_struct> edited = r.records;
    edit(&edited, data, size);
    const std::string written = chirp_csv::format_csv(first, edited.data(), n);
    CsvState second;
    ReadResult again = chirp_csv::read_csv(written, "fuzz.csv", &second);
    if (!again.ok) fail(again.message.c_str(), 0);
    if (again.records.size() != edited.size()) fail("another number of rows", 0);
    for (size_t i = 0; i < edited.size(); ++i) {
        channel_struct want = edited[i];
        const std::string comment = expected_comment(edited[i], r.records[i], first.name_beyond[i]);
        std::memcpy(want.comment, comment.data(), kComment);
        if (!same_record(want, again.records[i])) fail("an edited row reads back otherwise", i);
    }
    // Written again from what it read, it is the same text.
    if (chirp_csv::format_csv(second, again.records.data(), n) != written)
        fail("the second write differs from the first", 0);
    return 0;
}
