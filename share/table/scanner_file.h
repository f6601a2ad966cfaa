// The channel table and the scanner file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "share/table/channel_details.h"

// Saving and the recovery file, which callers reach through this header.
#include "share/table/recovery_file.h"
#include "share/table/safe_save.h"

struct channel_struct {
    char number[5];          // 1 to 4 non-blank characters and a terminator
    char frequency[15];      // exactly 10 characters and a terminator
    int16_t lockout;         // 0 or 1: the first flag of a file line
    int16_t delay;           // 0 or 1: the second flag
    char comment[51];        // exactly 47 characters and a terminator
    ChannelDetails details;  // what a scanner or a CSV knows beside; never in a scanner file
};

struct ChannelTable {
    channel_struct* data = nullptr;     // the records in file order
    channel_struct** sorted = nullptr;  // pointers to them in display order
    int16_t num_channels = 0;
    int16_t changes_made = 0;
    std::string filename;  // the scanner file
};

extern ChannelTable table;

// Reads the whole table from `scanner` (opened for reading, binary: the
// reader handles CR LF itself), allocates table.data and stores the count
// through `num_ch_ptr`. A malformed file is reported and ends the program.
// A recovery file (table.filename NAME.recovery or NAME.recovery.N) may hold
// fewer than 15 channels: a CHIRP list's is written in this form on a crash.
int16_t read_scanner(FILE* scanner, int16_t* num_ch_ptr);

// Writes the count line and every record of table.data, CR LF line ends.
void save_scanner(FILE* scanner);

// ---------------------------------------------------------------------------
// Reading without ending the program: the core of read_scanner, for callers
// and tests that want the outcome rather than the exit.

enum class ScanStatus {
    ok,
    count_too_small,  // below 15, or no readable count
    count_too_large,  // above 2000, however large
    no_memory,        // the table could not be allocated (errno is set)
    truncated,        // the file ends before the counted records
    number_too_long,  // a channel number token of more than 4 characters
};

struct ScanResult {
    ScanStatus status = ScanStatus::ok;
    std::string message;  // what read_scanner prints for this outcome
    int found = 0;        // complete records read
    int expected = 0;     // the count (clamped to 16 bits)
    long line = 0;        // line of the offending number token
};

// Reads as read_scanner does, but reports instead of exiting. On failure
// table.data is left null. Any table held before is released first.
ScanResult read_scanner_checked(FILE* scanner, int16_t* num_ch_ptr);

// Allocates the table's blocks (data and sorted); tests replace it to make an
// allocation fail. Must set errno on failure, as malloc does.
extern void* (*table_alloc)(size_t bytes);

// Frees table.data and table.sorted and clears the count (and forgets a
// CSV the table came from).
void release_table();

// The scanner file text for the whole table, exactly as save_scanner writes it:
// the one producer of the file's bytes.
std::string format_scanner();

// One record's line with its CR LF into `out` (room for kRecordTextMax
// bytes); returns its length. Every field goes by its length, so whatever
// the reader accepted reads back the same. Safe in a signal handler.
constexpr size_t kRecordTextMax = 2 * 68 + 2;  // every byte a line end, at most
size_t format_record(const channel_struct& r, char* out);

// The bytes the table is saved as: a table read from a CHIRP CSV is written
// back as that CSV, any other as the scanner file.
std::string format_table();
