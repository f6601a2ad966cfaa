// The scanner's channels as the table's records, whose details hold what
// the classic fields cannot (mode, tone, delay time, priority); the two file
// forms of them, a CHIRP CSV holding every field the scanner has and the
// scanner file, which holds the classic fields only; and what a file or the
// table asks of each channel when it is written to the scanner.
#pragma once

#include <string>
#include <vector>

#include "share/scanner/channel.h"
#include "share/table/chirp_csv.h"
#include "share/table/scanner_file.h"

namespace scanner {

// A channel as the table's record: the classic fields, and the mode, tone,
// delay time and priority in its details. An empty channel is a free record
// without details.
void to_record(const Channel& c, channel_struct* r);
std::vector<channel_struct> to_records(const std::vector<Channel>& channels);

// The CSV of the channels, written as the table writes a scanner's records:
// CHIRP's columns, and ours for what CHIRP has no column for (Delay as the
// table's flag, DelaySeconds, Priority, ScannerTone). `with_empty` lists the
// empty channels too, with frequency 0, so that writing the file back
// empties them (the backups).
std::string channels_csv(const std::vector<Channel>& channels, bool with_empty);

// The scanner file of the channels: one line each, an empty one as 000.000.
std::string channels_scanner_file(const std::vector<Channel>& channels);

// What a file asks of one channel. The details it does not know are kept as
// the scanner has them.
struct Wanted {
    int index = 0;
    bool free = false;       // empty it
    Channel ch;              // index, name, freq, lockout always given
    ChannelDetails details;  // mode, tone, delay time and priority, as far as known
    // The table's delay flag, when the file gives it (a scanner file always
    // does; a CSV in its Delay column): N no delay, Y the delay time.
    bool delay_flag_given = false;
    bool delay_flag = false;
};

struct InputFile {
    std::vector<Wanted> channels;
    std::vector<std::string> refused;  // one line per channel that cannot be written
    std::vector<std::string> notes;    // rounded frequencies, cut names
    std::string error;                 // the file could not be read at all
};

// Reads a scanner file or a CHIRP CSV (told by its header) for writing to
// the scanner.
InputFile read_input_file(const std::string& path);

// What the table's records ask of the scanner, as their file would: `csv`
// is the CSV they were read from (rows in the same order), or null for a
// scanner file's. `label` names them in the refused lines.
InputFile input_from_records(const channel_struct* records, int n, const std::string& label,
                             const chirp_csv::CsvState* csv = nullptr);

// The 500 channels to hold: `current` with what `in` asks laid over it.
std::vector<Channel> lay_over(const std::vector<Channel>& current, const InputFile& in);

}  // namespace scanner
