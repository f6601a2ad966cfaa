// Internal to the CHIRP CSV files: a channel's details in the CSV's own
// columns (Mode, Tone and its frequencies and code, Duplex, Offset, TStep),
// and the three tonegrid adds (DelaySeconds, Priority, ScannerTone).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "share/table/chirp_csv.h"

namespace chirp_csv::detail {

// The header's name of each detail column.
extern const std::array<const char*, DETAIL_COLUMNS> DETAIL_NAMES;

// Notes a header column `index` whose name, trimmed and in lower case, is
// `name`, when it is a detail column.
void find_detail_column(const std::string& name, int index, Columns* c);

// A row's details from its field values. A value that cannot be read leaves
// that detail unknown; the field is then written back as it was.
ChannelDetails read_details(const std::vector<std::string>& values, const Columns& c);

// Which detail columns the file lacks and some record now needs.
using AddedColumns = std::array<bool, DETAIL_COLUMNS>;
AddedColumns added_detail_columns(const CsvState& state, const channel_struct* data, int n);

// The added columns' names, each after a comma.
std::string added_header(const AddedColumns& adding);

// A row written back: the detail fields the user changed rewritten in
// `fields`, and the values of the added columns appended to `added`.
void write_details(const Columns& c, const AddedColumns& adding, const channel_struct& rec,
                   const channel_struct& was, std::vector<std::string>* fields,
                   std::vector<std::string>* added);

// A detail column's text for a record when the whole row is written, with
// CHIRP's own default where the record knows nothing.
std::string detail_text(DetailColumn column, const ChannelDetails& d);

// What a scanner file cannot keep of the records, counted per field:
// "Mode NFM (14), Duplex/Offset (43)"; "" when nothing is lost. A detail
// that converting back would give again (the band's mode, CHIRP's defaults,
// the 2 s of a delay flag) is not lost.
std::string not_kept(const std::vector<channel_struct>& records);

// The mode the scanner file to CSV conversion gives a frequency: AM in the
// air band, FM elsewhere.
channel_details::Mode band_mode(int64_t hz);

}  // namespace chirp_csv::detail

namespace chirp_csv::detail {

// A scanner file's free channel: no frequency, no comment, no flag set and
// no details. The CSV gives it no row of its own.
bool is_free(const channel_struct& r);

// The Free column's value for each row of a scanner file's channels that
// are not free (`used`, in file order): the numbers of the free channels
// that follow the row ("8-16", "3 5-7"), those before the first row marked
// with "<" ("<1-2"). Empty when the CSV needs no such column: its free
// channels are the blank ones the conversion back adds anyway.
std::vector<std::string> free_column(const channel_struct* data, int n,
                                     const std::vector<bool>& used);

// The records of a CSV's rows with the free channels its Free column lists
// put back in their places; false with the reason. `rows`, when given,
// receives each record's row in state.rows, -1 for a listed free channel.
bool with_free_channels(const CsvState& state, const std::vector<channel_struct>& records,
                        std::vector<channel_struct>* out, std::string* error,
                        std::vector<int>* rows = nullptr);

// Words of `text` between blanks.
std::vector<std::string> split_words(const std::string& text);

// A free channel numbered `number`.
channel_struct blank_channel(long number);

}  // namespace chirp_csv::detail
