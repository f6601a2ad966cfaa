// Internal to the CHIRP CSV files (reading, writing back, conversions): the
// limits of a record, the messages, and the text of fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "share/table/file_bytes.h"
#include "share/table/scanner_file.h"

namespace chirp_csv::detail {

constexpr int kMinChannels = 15;  // what a scanner file holds at least
constexpr int kMaxChannels = 2000;
constexpr int kNumberLen = 4;
constexpr int kFreqLen = 10;
constexpr int kCommentLen = 47;
constexpr size_t kMaxFileBytes = file_bytes::kMaxTableBytes;

// Every message that names a file or shows a value from one is made here, so
// that what reaches the terminal is decided in one place.
namespace msg {

std::string shown(const std::string& text);
std::string at_line(const std::string& file, long line, const std::string& reason);
std::string in_file(const std::string& file, const std::string& reason);
std::string quoted(const std::string& value);
// "N channels written to OUT", and how many Names were cut to the comment.
std::string written(int count, const std::string& out, int names_cut = 0);

}  // namespace msg

// `s` without blanks and tabs at either end.
std::string trim(const std::string& s);

// A field as CSV writes it: quoted only where it must be.
std::string csv_field(const std::string& value);

// The fields joined by commas.
std::string join(const std::vector<std::string>& fields);

// A Name as the comment field shows it: characters the code page lacks, and
// control characters, as '?'; a glyph that stands for a line-end byte too,
// since a comment never holds a line end.
std::string to_pc(const std::string& utf8);

// Where in `utf8` the character begins that to_pc puts at `index`: the
// bytes before it are what to_pc makes the first `index` characters of.
size_t utf8_offset_of(const std::string& utf8, size_t index);

// `n` code page bytes as UTF-8.
std::string to_utf8(const char* pc, size_t n);

// A record's text field without its blank padding at the end.
std::string field_text(const char* f, size_t width);

// A record's comment as UTF-8, without its padding.
std::string comment_utf8(const channel_struct& r);

// Digits with at most one decimal point, and at least one digit.
bool is_decimal(const std::string& s);

// The text in at most 10 characters: only zeros at the end of the decimals
// are dropped, so the value never changes.
bool fit_frequency(std::string s, std::string* out);

// MHz text in Hz, exactly; false when it is no decimal number, has a
// nonzero digit past the sixth decimal or is out of range.
bool mhz_to_hz(const std::string& s, int64_t* hz);

// Hz as MHz with six decimals.
std::string hz_to_mhz(int64_t hz);

// A text field of `size` bytes: `text` in its first `width`, blank padded.
void set_text(char* field, size_t size, size_t width, const std::string& text);

// The number holds its digits and no padding, as the scanner file reader
// leaves it.
void set_number(channel_struct* r, long number);

}  // namespace chirp_csv::detail
