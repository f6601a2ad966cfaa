// Columns a save adds to a CSV for one edited channel leave the others as
// the file left them: what a scanner write does to them stays the same.
#include <gtest/gtest.h>

#include "share/scanner/channel_files.h"
#include "share/scanner/transfer.h"
#include "share/table/chirp_csv.h"
#include "share/table/scanner_file.h"
#include "test_files.h"

namespace {

using scanner::Channel;
using scanner::Mode;

// The base CSV has neither delay nor priority columns, and its three channels agree with what
// held_scanner() holds, so writing it to the scanner changes nothing. The first test edits one
// record, saves through format_csv() and runs the result through changed_by(), where only the
// edited channel may show up. The second feeds changed_by() a Delay column that is partly empty.
const char* const kNoDelayColumns =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
    "Mode,TStep,Skip\r\n"
    "1,Calling,146.520000,,0.000000,,88.5,88.5,023,NN,FM,5.00,\r\n"
    "2,Tower,118.100000,,0.000000,,88.5,88.5,023,NN,AM,5.00,\r\n"
    "3,Repeater,146.940000,,0.000000,TSQL,88.5,100.0,023,NN,NFM,5.00,\r\n";

std::vector<Channel> held_scanner() {
    // All 500 channels are present, numbered from 1: the channel at position i has index i + 1.
    std::vector<Channel> all(500);
    for (int i = 0; i < 500; ++i) all[size_t(i)].index = i + 1;
    // Frequencies count units of 100 Hz, so 146.520000 MHz is 1465200. Channels 1 and 3 hold a 2 s
    // delay and no priority, channel 2 the reverse, which gives each edit below a row where it
    // differs from the held value.
    all[0] = {1, "Calling", 1465200, Mode::fm, 0, 2, false, false};
    all[1] = {2, "Tower", 1181000, Mode::am, 0, 0, false, true};
    all[2] = {3, "Repeater", 1469400, Mode::nfm, 76, 2, false, false};
    return all;
}

// The channel numbers a scanner write of `csv` changes on held_scanner().
std::vector<int> changed_by(TempDir& dir, const std::string& csv) {
    const scanner::InputFile in = scanner::read_input_file(dir.write("w.csv", csv).string());
    EXPECT_TRUE(in.error.empty() && in.refused.empty()) << in.error;
    const std::vector<Channel> held = held_scanner();
    std::vector<int> out;
    // lay_over() puts the file's values on top of the held channels and changes_between() compares
    // the two, so a value the file leaves unsaid counts as no change.
    for (const scanner::Change& c : scanner::changes_between(held, scanner::lay_over(held, in)))
        out.push_back(c.after.index);
    return out;
}

TEST(ChirpAddedColumns, OneChannelsNewDetailsChangeOnlyItsScannerChannel) {
    struct Case {
        const char* what;
        void (*edit)(channel_struct*);
        const char* added;  // the header's new columns
        int row;            // the edited row, whose channel alone may change
    };
    const Case cases[] = {
        {"delay time (sets the flag)",
         [](channel_struct* r) {
             // The time goes with the flag, so two columns appear in the header here, against one
             // for the flag alone.
             r->delay = 1;
             r->details.delay_known = true;
             r->details.delay_seconds = 3;
         },
         ",Delay,DelaySeconds", 3},
        {"priority on", [](channel_struct* r) { channel_details::set_priority(&r->details, true); },
         ",Priority", 3},
        {"priority off",
         [](channel_struct* r) { channel_details::set_priority(&r->details, false); }, ",Priority",
         2},
        {"delay flag alone", [](channel_struct* r) { r->delay = 1; }, ",Delay", 2},
    };
    TempDir dir;
    // Without this starting point a channel reported later could come from the base CSV instead of
    // from the edit.
    ASSERT_TRUE(changed_by(dir, kNoDelayColumns).empty());
    for (const Case& c : cases) {
        chirp_csv::CsvState state;
        chirp_csv::ReadResult r = chirp_csv::read_csv(kNoDelayColumns, "c.csv", &state);
        ASSERT_TRUE(r.ok) << r.message;
        // Rows count from 1 as the Locations do, so row 3 is records[2], the Repeater.
        c.edit(&r.records[size_t(c.row - 1)]);
        const std::string saved =
            chirp_csv::format_csv(state, r.records.data(), int(r.records.size()));
        // Skip is the base header's last column; matching from there to the line end shows that
        // exactly these columns were added and no others.
        EXPECT_NE(saved.find(std::string("Skip") + c.added + "\r\n"), std::string::npos)
            << c.what << "\n"
            << saved;
        // The unedited rows get the new column too. A plain N for channels 1 and 3 in an added
        // Delay column would clear their held 2 s and list them here.
        EXPECT_EQ(changed_by(dir, saved), std::vector<int>{c.row}) << c.what << "\n" << saved;

        // Read and saved again unchanged, it stays as it is.
        chirp_csv::CsvState again;
        chirp_csv::ReadResult back = chirp_csv::read_csv(saved, "c.csv", &again);
        ASSERT_TRUE(back.ok) << back.message;
        for (size_t i = 0; i < r.records.size(); ++i)
            EXPECT_EQ(back.records[i].details, r.records[i].details) << c.what << " row " << i;
        EXPECT_EQ(chirp_csv::format_csv(again, back.records.data(), int(back.records.size())),
                  saved)
            << c.what;
    }
}

TEST(ChirpAddedColumns, AnEmptyDelayFieldKeepsTheScannersDelay) {
    TempDir dir;
    const std::string csv =
        "Location,Name,Frequency,Mode,Delay\r\n"
        "1,Calling,146.520000,FM,\r\n"
        "2,Tower,118.100000,AM,N\r\n"
        "3,Repeater,146.940000,NFM,\r\n";
    // Channel 2 held no delay already; channel 1's 2 s stays.
    EXPECT_TRUE(changed_by(dir, csv).empty()) << csv;
}

}  // namespace
