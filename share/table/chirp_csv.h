// CHIRP's generic CSV as a second form of the channel table: read by content,
// edited like a scanner file, and written back keeping every byte the table
// does not hold. Also the conversions between the two forms.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "share/table/scanner_file.h"

namespace chirp_csv {

// One CSV record as it stands in the file: each field's bytes (quotes and
// all) and the bytes after it up to the next record (its line end and any
// blank lines), so that an unchanged file is written back byte for byte.
struct RawRow {
    std::vector<std::string> fields;
    std::string tail;
    long line = 0;  // the line it starts on
};

// The columns of a channel's details, in the order they are added to a file
// that lacks them.
enum DetailColumn {
    MODE_COLUMN,
    TONE_COLUMN,
    RTONE_COLUMN,
    CTONE_COLUMN,
    DTCS_COLUMN,
    DUPLEX_COLUMN,
    OFFSET_COLUMN,
    TSTEP_COLUMN,
    DELAY_SECONDS_COLUMN,
    PRIORITY_COLUMN,
    SCANNER_TONE_COLUMN,  // the scanner's tone search or "no tone", which CHIRP lacks
    DETAIL_COLUMNS
};

// The columns the table holds; -1 when the file has none.
struct Columns {
    int location = -1, frequency = -1, name = -1, skip = -1, delay = -1;
    int free = -1;  // the free channels of a scanner file, listed on the row before them
    std::array<int, DETAIL_COLUMNS> details = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Everything about the CSV the table came from.
struct CsvState {
    bool active = false;  // the table in `table` was read from a CSV
    std::string bom;      // a UTF-8 byte order mark in front of the header
    RawRow header;
    Columns columns;
    std::vector<RawRow> rows;              // rows[i] holds table.data[i]
    std::vector<channel_struct> loaded;    // each record as read, to tell edits
    std::vector<std::string> skip_values;  // each row's Skip, unquoted
    // Each row's Name past the 47 characters the comment holds, as it is in
    // the file (UTF-8); empty where the Name fits.
    std::vector<std::string> name_beyond;
};

extern CsvState csv;

// Forgets the CSV, so that the table is a scanner file's again.
void forget();

// The value in row `row` (of state.rows) of a detail column, unquoted and
// without blanks at its ends; "" when the file has no such column. For
// messages about a value the details could not take.
std::string detail_value(const CsvState& state, size_t row, DetailColumn column);

// Whether row `row` (of state.rows) gives the delay flag: the file has a
// Delay column and the row's field there is not empty. An empty field, like
// a missing column, leaves the delay as the scanner has it.
bool delay_given(const CsvState& state, size_t row);

// The records read from a CSV into `state`, with the free channels its Free
// column lists (a scanner file's, converted) put back in their places;
// `rows` receives each one's row in state.rows, or -1 for a listed free
// channel. False with the reason.
bool records_and_free(const CsvState& state, const std::vector<channel_struct>& records,
                      std::vector<channel_struct>* out, std::vector<int>* rows, std::string* error);

// What a scanner file cannot keep of the records' details, counted per
// field ("Mode NFM (14), Duplex/Offset (43)"), or "" when it keeps all.
std::string not_kept_in_scanner_file(const std::vector<channel_struct>& records);

// The first line of `bytes` is a CSV header naming Location and Frequency.
bool looks_like_csv(const std::string& bytes);

// The outcome of reading a CSV: on failure `message` is the one line to
// show (file, line, reason), without a line end.
struct ReadResult {
    bool ok = false;
    std::string message;
    std::vector<channel_struct> records;
};

// Reads `bytes` (the whole file) as CHIRP CSV into `state` and the records,
// one per row in file order. `filename` names the file in messages.
ReadResult read_csv(const std::string& bytes, const std::string& filename, CsvState* state);

// The CSV text of `n` records that were read into `state`: the file as it was
// read, with only what the user changed rewritten.
std::string format_csv(const CsvState& state, const channel_struct* data, int n);

// The CSV that table.data would be written as; only when csv.active.
std::string format_table_csv();

// At start-up: when `scanner` holds a CSV, reads it into `table` (and `csv`)
// and returns true; a CSV that cannot be used is reported in one line on
// standard error and ends the program with 255. Otherwise rewinds `scanner`
// and returns false, leaving it to the scanner file reader. Either way the
// file is taken for the session first (file_session): locked, and what was
// read remembered.
bool load_if_csv(FILE* scanner, int16_t* num_ch_ptr);

// How a conversion to CSV gives a scanner file's free channels: left out;
// listed in a Free column where converting back would not give them again
// (the records are a whole scanner file); or each a row of its own on 0 MHz,
// which a scanner write empties (a scanner's backup).
enum class FreeChannels { left_out, listed, rows };

// Conversions. Each returns the new file's text, or "" with the reason in
// *error; *count receives the number of channels written. Records with
// details (read from a scanner) get them in their columns, and tonegrid's
// columns for what CHIRP lacks (Delay, DelaySeconds, Priority, ScannerTone)
// come when a record knows them.
std::string scanner_records_to_csv(const channel_struct* data, int n, int* count,
                                   std::string* error, FreeChannels free = FreeChannels::left_out);
// The same, but records without one channel to write give the header alone.
std::string records_to_csv(const channel_struct* data, int n, int* count, std::string* error,
                           FreeChannels free = FreeChannels::left_out);
std::string csv_records_to_scanner(const std::vector<channel_struct>& records, int* count,
                                   std::string* error);

// `tonegrid --convert IN OUT`: prints one line, returns the exit status (0,
// or 1 after an error). OUT appears whole or not at all and is never
// replaced; a file size limit is an error like any other.
int run_convert(const std::string& in, const std::string& out);

// The CHIRP header tonegrid writes for a new CSV (without Delay).
extern const char* const kHeader;

}  // namespace chirp_csv
