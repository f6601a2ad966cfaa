// The channel table and the scanner file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct channel_struct {
    char number[5];      // 1 to 4 non-blank characters and a terminator
    char frequency[15];  // exactly 10 characters and a terminator
    int16_t lockout;     // 0 or 1: the first flag of a file line
    int16_t delay;       // 0 or 1: the second flag
    char comment[51];    // exactly 47 characters and a terminator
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
int16_t read_scanner(FILE* scanner, int16_t* num_ch_ptr);

// Writes the count line and every record of table.data, CR LF line ends.
void save_scanner(FILE* scanner);
