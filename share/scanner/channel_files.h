// The scanner's channels in the table's two file forms: a CHIRP CSV holding
// every field the scanner has, and the scanner file, which holds the classic
// fields only; and what a file asks of each channel when it is written back.
#pragma once

#include <string>
#include <vector>

#include "share/scanner/channel.h"
#include "share/table/scanner_file.h"

namespace scanner {

// The CSV of the channels: CHIRP's columns, and ours for what CHIRP has no
// column for (Delay as the table's flag, DelaySeconds, Priority,
// ScannerTone). `with_empty` lists the empty channels too, with frequency
// 0, so that writing the file back empties them (the backups).
std::string channels_csv(const std::vector<Channel>& channels, bool with_empty);

// The scanner file of the channels: one line each, an empty one as 000.000.
std::string channels_scanner_file(const std::vector<Channel>& channels);

// How a file gives a channel's delay.
enum class DelayGiven { no, flag, seconds };

// What a file asks of one channel; the fields it has no column for are kept
// as the scanner has them.
struct Wanted {
    int index = 0;
    bool free = false;  // empty it
    Channel ch;         // index, name, freq, lockout always given
    bool has_mode = false, has_tone = false, has_priority = false;
    DelayGiven delay = DelayGiven::no;
    bool delay_flag = false;  // with DelayGiven::flag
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

// A channel as the table's record: the fields a scanner file holds.
void to_record(const Channel& c, channel_struct* r);

// What the table's records ask of the scanner, as a scanner file would;
// `label` names them in the refused lines.
InputFile input_from_records(const channel_struct* records, int n, const std::string& label);

// The 500 channels to hold: `current` with what `in` asks laid over it.
std::vector<Channel> lay_over(const std::vector<Channel>& current, const InputFile& in);

}  // namespace scanner
