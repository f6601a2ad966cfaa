// The channel files: the CSV and scanner file of the scanner's channels, and
// what a file asks of each channel when it is written back.
#include <gtest/gtest.h>

#include <functional>

#include "channel_print.h"
#include "share/scanner/channel_files.h"
#include "share/scanner/transfer.h"
#include "share/table/chirp_csv.h"
#include "share/table/scanner_file.h"
#include "test_files.h"

namespace {

using scanner::Channel;
using scanner::Mode;

// Channel n sits at index n - 1, so `all[499]` is channel 500. The fields other than the index
// keep Channel's defaults, which the tests below count as an empty channel.
std::vector<Channel> blank_scanner() {
    std::vector<Channel> all(500);
    for (int i = 0; i < 500; ++i) all[size_t(i)].index = i + 1;
    return all;
}

std::vector<Channel> stored_scanner() {
    std::vector<Channel> all = blank_scanner();
    all[0] = {1, "Calling", 1465200, Mode::fm, 0, 2, false, false};
    all[1] = {2, "Say \"hi\"", 1181000, Mode::am, 0, 0, true, true};
    all[2] = {3, " lead", 1469400, Mode::nfm, 76, -10, false, false};
    all[3] = {4, "DCS", 4625625, Mode::automatic, 231, 5, false, false};
    all[4] = {5, "Search", 250000, Mode::fm, scanner::kToneSearch, 1, false, false};
    all[499] = {500, "No tone", 5120000, Mode::nfm, scanner::kNoTone, -5, true, false};
    return all;
}

// The resize cuts as well as fills: text longer than `w` loses its end, so the columns after it
// stay in place.
std::string pad(std::string s, size_t w) {
    s.resize(w, ' ');
    return s;
}

// A line is 70 bytes: fields of 5, 10, 3 and 47 with a space between them, then CR LF. `flags` is
// not padded and must be three characters, the lockout first and the delay second: "N Y" is an
// open channel with a delay.
std::string scn_line(const std::string& num, const std::string& freq, const char* flags,
                     const std::string& comment) {
    return pad(num, 5) + " " + pad(freq, 10) + " " + flags + " " + pad(comment, 47) + "\r\n";
}

class ChannelFiles : public ::testing::Test {
  protected:
    // GoogleTest runs this after a failed ASSERT too, so a test that stops early still calls
    // release_table().
    void TearDown() override { release_table(); }

    // The text goes through a real file in the test's own directory, so opening and parsing are
    // tested together.
    scanner::InputFile read(const std::string& name, const std::string& text) {
        return scanner::read_input_file(dir.write(name, text).string());
    }
    TempDir dir;
};

// Exports the channels, reads the file back and lays it over the same scanner: since nothing
// changed in between, changes_between() must find nothing to write.
TEST_F(ChannelFiles, ACsvReadFromTheScannerWritesBackNothing) {
    const std::vector<Channel> held = stored_scanner();
    for (bool with_empty : {false, true}) {
        const scanner::InputFile in = read("radio.csv", scanner::channels_csv(held, with_empty));
        ASSERT_EQ(in.error, "");
        // The streamed part is evaluated only when the check fails, so `refused[0]` is not touched
        // while the list is empty.
        EXPECT_TRUE(in.refused.empty()) << in.refused[0];
        // Without the empty channels the file holds channels 1 to 5 and 500, which makes six.
        EXPECT_EQ(in.channels.size(), with_empty ? 500u : 6u);
        EXPECT_TRUE(scanner::changes_between(held, scanner::lay_over(held, in)).empty());
        // Laid over a blank scanner, every field comes back.
        const std::vector<Channel> rebuilt = scanner::lay_over(blank_scanner(), in);
        // The check against `held` cannot show a field the CSV lost, because lay_over() keeps the
        // scanner's own value where the file gives none. A blank scanner has no such value to hide
        // behind.
        EXPECT_EQ(rebuilt, held);
    }
}

// Channel 10 was filled after the backup was made. The backup is written with its empty channels,
// so it has a row for channel 10, and laying it over the scanner empties that channel again. The
// other 499 agree, which leaves one change.
TEST_F(ChannelFiles, ACsvBackupEmptiesWhatWasEmpty) {
    std::vector<Channel> now = stored_scanner();
    now[9] = {10, "New", 1465200, Mode::fm, 0, 2, false, false};
    const scanner::InputFile in = read("backup.csv", scanner::channels_csv(stored_scanner(), true));
    const auto changes = scanner::changes_between(now, scanner::lay_over(now, in));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].after.empty());
}

TEST_F(ChannelFiles, TheCsvSpellsTonesModesAndOurColumnsAsChirpDoes) {
    const std::string csv = scanner::channels_csv(stored_scanner(), false);
    // The first substr keeps the header line, the second its end from DVCODE on, so an extra or
    // missing last column fails too. Without a DVCODE column, find() gives npos and substr throws
    // std::out_of_range, which also fails the test.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")).substr(csv.find(",DVCODE")),
              ",DVCODE,Delay,DelaySeconds,Priority,ScannerTone");
    // Tone code 0 leaves the Tone column empty, and 88.5 and 023 merely fill the tone columns. The
    // row ends with delay flag Y, 2 seconds, priority 0 and an empty ScannerTone.
    EXPECT_NE(csv.find("\r\n1,Calling,146.520000,,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,FM,"
                       "5.00,,,,,,,,Y,2,0,\r\n"),
              std::string::npos);
    // Quotes in a name are doubled and the whole name is quoted, as CSV asks.
    EXPECT_NE(csv.find("\r\n2,\"Say \"\"hi\"\"\",118.100000,"), std::string::npos);
    // Tone code 76 goes out as TSQL with 100.0 in the second tone column; the first keeps its
    // 88.5.
    EXPECT_NE(csv.find(",TSQL,88.5,100.0,023,"), std::string::npos);
    EXPECT_NE(csv.find(",DTCS,88.5,88.5,754,"), std::string::npos);
    EXPECT_NE(csv.find(",Auto,5.00,"), std::string::npos);
    // Tone search and "no tone" have no word in the Tone column's terms, so ScannerTone carries
    // them. Tone code 0 leaves that column empty, which keeps it apart from kNoTone.
    EXPECT_NE(csv.find(",Y,1,0,search\r\n"), std::string::npos);
    // Channel 500 is locked out, written as S. Its delay of -5 s still counts as a delay: the flag
    // is Y and the sign stays in the seconds.
    EXPECT_NE(csv.find(",S,,,,,,,Y,-5,0,no tone\r\n"), std::string::npos);
    EXPECT_EQ(csv.find("\r\n6,"), std::string::npos);  // empty channels are left out
}

TEST_F(ChannelFiles, TheScannerFileHoldsTheClassicFieldsAndReadsBack) {
    const std::vector<Channel> held = stored_scanner();
    const std::string scn = scanner::channels_scanner_file(held);
    // The first line is the number of channel lines that follow; empty channels are among them, as
    // channel 6 shows below.
    EXPECT_EQ(scn.substr(0, 5), "500\r\n");
    EXPECT_NE(scn.find(scn_line("1", "146.5200", "N Y", "Calling")), std::string::npos);
    EXPECT_NE(scn.find(scn_line("2", "118.1000", "Y N", "Say \"hi\"")), std::string::npos);
    // An empty channel has three decimals in its frequency, where a filled one has four.
    EXPECT_NE(scn.find(scn_line("6", "000.000", "N N", "")), std::string::npos);
    const scanner::InputFile in = read("radio.scn", scn);
    ASSERT_EQ(in.error, "");
    EXPECT_TRUE(in.refused.empty());
    // Mode, tone, priority and the delay's seconds stay as the scanner has them.
    EXPECT_TRUE(scanner::changes_between(held, scanner::lay_over(held, in)).empty());
}

// The file sets the frequency, the name, the lockout and whether there is a delay. Mode, tone and
// priority come from the channel it is laid over, so the expected values mix both sources.
TEST_F(ChannelFiles, AScannerFileGivesFrequencyNameAndFlags) {
    std::string scn = "15\r\n";
    scn += scn_line("1", "146.52125", "Y N", "Rounded down");
    scn += scn_line("2", "118.1", "N Y", "A comment of more than sixteen");
    scn += scn_line("3", "000.000", "N N", "");  // free: emptied
    scn += scn_line("4", "156.8", "N Y", "Caf\x82,ok   ");
    // Eleven free lines bring the file to the 15 its first line promises. Their numbers, 605 to
    // 615, lie past the last channel, yet a free line there is not refused, unlike one with a
    // frequency.
    for (int i = 5; i <= 15; ++i) scn += scn_line(std::to_string(i + 600), "000.000", "N N", "");
    const scanner::InputFile in = read("radio.scn", scn);
    ASSERT_EQ(in.error, "");
    ASSERT_TRUE(in.refused.empty()) << in.refused[0];
    // 146.52125 MHz is 14652125 steps of 10 Hz, or 1465212.5 of the scanner's 100 Hz steps, and
    // the half is dropped. Both matters are notes, not refusals, so the channels are still
    // written.
    EXPECT_EQ(in.notes,
              (std::vector<std::string>{"channel 1: 146.52125 MHz rounded down to 146.5212 MHz",
                                        "1 name cut to 16 characters"}));
    std::vector<Channel> held = stored_scanner();
    held[1].delay = 0;
    // Differs from the file's line in name, frequency and lockout, which must change, and has an
    // unusual mode, tone, delay and priority, which must stay.
    held[3] = {4, "x", 1465200, Mode::nfm, 80, -5, true, true};
    const std::vector<Channel> want = scanner::lay_over(held, in);
    // Flags "Y N" lock the channel out and turn its 2 s delay into 0.
    EXPECT_EQ(want[0], (Channel{1, "Rounded down", 1465212, Mode::fm, 0, 0, true, false}));
    // Delay Y on a channel without one: 2 s; on one with -5 s, kept.
    EXPECT_EQ(want[1], (Channel{2, "A comment of mor", 1181000, Mode::am, 0, 2, false, true}));
    // Channel 3 held " lead"; the line with frequency 000.000 asks for it to be emptied.
    EXPECT_TRUE(want[2].empty());
    EXPECT_EQ(want[3], (Channel{4, "Caf??ok", 1568000, Mode::nfm, 80, -5, false, true}));
    // Channels the file does not hold are left alone.
    EXPECT_EQ(want[499], held[499]);
}

// A read (F5) puts every field in the table's records: what the classic
// fields cannot hold in their details. Written back (F6), they ask for
// nothing new, and a blank scanner gets every field again.
TEST_F(ChannelFiles, TheTablesRecordsHoldEveryFieldTheScannerHas) {
    const std::vector<Channel> held = stored_scanner();
    // There is a record for each of the 500 channels, in order, so `recs[2]` is channel 3.
    std::vector<channel_struct> recs = scanner::to_records(held);
    using namespace channel_details;
    EXPECT_EQ(summary("3", recs[2].details), "Ch 3  NFM  TSQL 100.0");
    EXPECT_EQ(delay_text(recs[2].details), "-10 s");
    // The record's own `delay` is just a flag, 1 for -10 s and 0 for none; the seconds and their
    // sign are in the details.
    EXPECT_EQ(recs[2].delay, 1);
    EXPECT_EQ(summary("2", recs[1].details), "Ch 2  AM  Pri");
    EXPECT_EQ(recs[1].delay, 0);
    EXPECT_EQ(summary("4", recs[3].details), "Ch 4  Auto  DTCS 754");
    EXPECT_EQ(recs[4].details.tone, ToneKind::search);
    EXPECT_EQ(recs[499].details.tone, ToneKind::no_tone);
    EXPECT_EQ(recs[5].details, ChannelDetails{}) << "an empty channel is a free record";
    const scanner::InputFile in =
        scanner::input_from_records(recs.data(), int(recs.size()), "the table");
    ASSERT_TRUE(in.refused.empty()) << in.refused[0];
    EXPECT_TRUE(scanner::changes_between(held, scanner::lay_over(held, in)).empty());
    // As with the CSV, a blank scanner shows that the records themselves carry all the fields.
    EXPECT_EQ(scanner::lay_over(blank_scanner(), in), held);
}

// What the scanner gets from a record whose details were changed (the
// details window) or are not known (a scanner file's).
TEST_F(ChannelFiles, TheDetailsAreWhatTheScannerGets) {
    using namespace channel_details;
    const std::vector<Channel> held = stored_scanner();
    const Channel was = held[2];  // NFM, CTCSS 100.0, -10 s, no priority
    // `change` edits the record of channel 3 and `gets` is the whole channel expected afterwards,
    // so a change that spills into another field fails too. Parsing "none" gives tone code 0, not
    // kNoTone.
    struct Case {
        const char* what;
        std::function<void(channel_struct*)> change;
        Channel gets;
    } cases[] = {
        {"nothing", [](channel_struct*) {}, was},
        {"the mode",
         [](channel_struct* r) { r->details.mode = channel_details::Mode::am; },
         {3, " lead", 1469400, Mode::am, 76, -10, false, false}},
        {"a DCS code",
         [](channel_struct* r) { parse_tone("D155", &r->details); },
         {3, " lead", 1469400, Mode::nfm, 155, -10, false, false}},
        {"the tone search",
         [](channel_struct* r) { parse_tone("search", &r->details); },
         {3, " lead", 1469400, Mode::nfm, scanner::kToneSearch, -10, false, false}},
        {"no tone",
         [](channel_struct* r) { parse_tone("none", &r->details); },
         {3, " lead", 1469400, Mode::nfm, 0, -10, false, false}},
        {"priority",
         [](channel_struct* r) { set_priority(&r->details, true); },
         {3, " lead", 1469400, Mode::nfm, 76, -10, false, true}},
        {"a delay time",
         [](channel_struct* r) { r->details.delay_seconds = 4; },
         {3, " lead", 1469400, Mode::nfm, 76, 4, false, false}},
        {"the delay flag off",
         [](channel_struct* r) { r->delay = 0; },
         {3, " lead", 1469400, Mode::nfm, 76, 0, false, false}},
        {"no details known", [](channel_struct* r) { r->details = ChannelDetails{}; }, was},
        {"no details, delay flag set",
         [](channel_struct* r) {
             // Default details stand for "not known", so mode, tone and priority come from the
             // scanner. The flag says that there is a delay but not how long, so the scanner's -10
             // s stays.
             r->details = ChannelDetails{};
             r->delay = 1;
         },
         was},
    };
    for (const Case& c : cases) {
        // Fresh records for each case keep one change from leaking into the next.
        std::vector<channel_struct> recs = scanner::to_records(held);
        c.change(&recs[2]);
        const scanner::InputFile in =
            scanner::input_from_records(recs.data(), int(recs.size()), "the table");
        ASSERT_TRUE(in.refused.empty()) << c.what << ": " << in.refused[0];
        EXPECT_EQ(scanner::lay_over(held, in)[2], c.gets) << c.what;
    }
}

// F6 on a table read from a CSV asks of the scanner what --scanner-write of
// that CSV asks: its Mode and Tone, and the scanner's own delay where the
// file has no Delay column.
TEST_F(ChannelFiles, TheTableOfACsvAsksWhatItsFileAsks) {
    const std::string text =
        "Location,Name,Frequency,Tone,rToneFreq,cToneFreq,DtcsCode,Mode,Priority\r\n"
        "1,a,146.52,TSQL,88.5,100.0,023,NFM,\r\n"
        "2,b,118.1,,88.5,88.5,023,AM,1\r\n"
        "3,c,146.94,DTCS,88.5,88.5,155,FM,0\r\n";
    // read_csv() fills the state and input_from_records() takes it along with the records, so both
    // calls must get the same one.
    chirp_csv::CsvState state;
    const chirp_csv::ReadResult r = chirp_csv::read_csv(text, "radio.csv", &state);
    ASSERT_TRUE(r.ok) << r.message;
    const scanner::InputFile from_table =
        scanner::input_from_records(r.records.data(), int(r.records.size()), "the table", &state);
    const scanner::InputFile from_file = read("radio.csv", text);
    ASSERT_TRUE(from_table.refused.empty()) << from_table.refused[0];
    const std::vector<Channel> held = stored_scanner();
    const std::vector<Channel> want = scanner::lay_over(held, from_file);
    EXPECT_EQ(scanner::lay_over(held, from_table), want);
    // Mode and tone come from the file; the 2 s delay and the priority, whose column is empty
    // here, are the scanner's.
    EXPECT_EQ(want[0], (Channel{1, "a", 1465200, Mode::nfm, 76, 2, false, false}));
    // The lockout is not kept as the delay is: the scanner's channel 2 is locked out, and the
    // file, which has no column for it, leaves it open.
    EXPECT_EQ(want[1], (Channel{2, "b", 1181000, Mode::am, 0, 0, false, true}));
    // DCS 155 happens to have tone code 155; the two differ elsewhere, as with DCS 754, which is
    // code 231.
    EXPECT_EQ(want[2], (Channel{3, "c", 1469400, Mode::fm, 155, -10, false, false}));
}

// A scanner file converted to CSV lists its free channels in a Free column:
// written to the scanner, they are emptied as the scanner file's would be.
TEST_F(ChannelFiles, AFreeColumnEmptiesItsChannels) {
    // The Free column takes a range and may stand on a row for another channel: channel 1's row
    // frees 2 and 3.
    const scanner::InputFile in =
        read("converted.csv", "Location,Name,Frequency,Free\r\n1,a,146.52,2-3\r\n4,b,146.6,\r\n");
    ASSERT_EQ(in.error, "");
    ASSERT_TRUE(in.refused.empty()) << in.refused[0];
    const std::vector<Channel> held = stored_scanner();
    const std::vector<Channel> want = scanner::lay_over(held, in);
    EXPECT_EQ(want[0].name, "a");
    EXPECT_TRUE(want[1].empty());
    EXPECT_TRUE(want[2].empty());
    EXPECT_EQ(want[3].name, "b");
    EXPECT_EQ(want[4], held[4]) << "a channel the file does not hold";
    // Channel 1 is both given and listed as free. That contradiction is an error of the whole
    // file, not a refusal of one channel.
    EXPECT_NE(read("bad.csv", "Location,Frequency,Free\r\n1,146.52,1\r\n").error.find("Free"),
              std::string::npos);
}

// The bad lines are refused one by one and in file order, while the file as a whole is still read.
// A free line that has a name is refused, where the nameless ones that fill up the count are not.
TEST_F(ChannelFiles, EveryChannelThatCannotBeWrittenIsRefusedOnItsOwnLine) {
    std::string scn = "15\r\n";
    scn += scn_line("501", "146.5200", "N N", "too far");
    scn += scn_line("2", "88.0000", "N N", "FM broadcast");
    scn += scn_line("3", "000.000", "N N", "a name only");
    scn += scn_line("4", "1x6.5", "N N", "");
    scn += scn_line("5", "146.5200", "N N", "");
    // The first line for channel 5 is good; the refusal falls on the repeat.
    scn += scn_line("5", "146.5200", "N N", "twice");
    for (int i = 7; i <= 15; ++i) scn += scn_line(std::to_string(i), "000.000", "N N", "");
    const scanner::InputFile in = read("bad.scn", scn);
    ASSERT_EQ(in.refused.size(), 5u);
    const char* words[] = {"channel 501: the scanner has channels 1 to 500 only",
                           "channel 2: 88.0000 MHz is outside the scanner's bands",
                           "channel 3: a name but no frequency", "channel 4: the frequency",
                           "channel 5: given twice"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NE(in.refused[i].find(words[i]), std::string::npos) << in.refused[i];
}

TEST_F(ChannelFiles, ACsvValueTheScannerLacksIsRefused) {
    const std::string head =
        "Location,Name,Frequency,Tone,rToneFreq,cToneFreq,DtcsCode,Mode,"
        "DelaySeconds,Priority,ScannerTone\r\n";
    // The first seven rows have one bad value each and the eighth is good. Lookups are exact:
    // 100.1 is refused though 100.0 is a tone of the scanner.
    const std::string rows =
        "1,a,146.52,TSQL,88.5,100.1,023,FM,2,0,\r\n"
        "2,b,146.52,DTCS,88.5,88.5,024,FM,2,0,\r\n"
        "3,c,146.52,,88.5,88.5,023,WFM,2,0,\r\n"
        "4,d,146.52,,88.5,88.5,023,FM,3.5,0,\r\n"
        "5,e,146.52,,88.5,88.5,023,FM,2,2,\r\n"
        "6,f,146.52,Cross,88.5,88.5,023,FM,2,0,\r\n"
        "7,g,146.52,,88.5,88.5,023,FM,2,0,maybe\r\n"
        "8,h,146.52,Tone,88.5,88.5,023,NFM,,,\r\n";
    const scanner::InputFile in = read("bad.csv", head + rows);
    ASSERT_EQ(in.refused.size(), 7u);
    const char* words[] = {"100.1 Hz is not in the tables",
                           "DCS code 024",
                           "\"WFM\"",
                           "\"3.5\"",
                           "Priority \"2\"",
                           "\"Cross\"",
                           "\"maybe\""};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_NE(in.refused[i].find(words[i]), std::string::npos) << in.refused[i];
    // A CHIRP "Tone" only sends one: the scanner gets no tone; empty columns keep its own.
    ASSERT_EQ(in.channels.size(), 1u);
    std::vector<Channel> held = blank_scanner();
    // Tone 76 must give way to 0, while the 3 s delay and the priority survive because their
    // columns are empty.
    held[7] = {8, "old", 1465200, Mode::fm, 76, 3, false, true};
    EXPECT_EQ(scanner::lay_over(held, in)[7],
              (Channel{8, "h", 1465200, Mode::nfm, 0, 3, false, true}));
}

TEST_F(ChannelFiles, TheTablesDelayFlagRulesOverDelaySeconds) {
    const std::string csv =
        "Location,Name,Frequency,Delay,DelaySeconds\r\n"
        "1,a,146.52,N,4\r\n"   // switched off in the table
        "2,b,146.52,Y,0\r\n"   // switched on: 2 s
        "3,c,146.52,Y,-5\r\n"  // on, as long as it was
        "4,d,146.52,Y,\r\n";   // on, the scanner's own
    const scanner::InputFile in = read("delay.csv", csv);
    ASSERT_TRUE(in.refused.empty());
    std::vector<Channel> held = blank_scanner();
    // 5 s differs from the 2 s that a bare flag gives a channel without a delay, so the last row
    // shows that the scanner's own value was kept.
    held[3] = {4, "d", 1465200, Mode::fm, 0, 5, false, false};
    const std::vector<Channel> want = scanner::lay_over(held, in);
    EXPECT_EQ(want[0].delay, 0);
    EXPECT_EQ(want[1].delay, 2);
    EXPECT_EQ(want[2].delay, -5);
    EXPECT_EQ(want[3].delay, 5);
}

TEST_F(ChannelFiles, AFileThatCannotBeReadSaysWhy) {
    EXPECT_NE(scanner::read_input_file((dir / "absent.scn").string()).error.find("No such file"),
              std::string::npos);
    // A count of 3 fails the file at its first line, before a channel is looked at.
    EXPECT_NE(read("short.scn", "3\r\n").error.find("too small"), std::string::npos);
    EXPECT_NE(read("bad.csv", "Location,Frequency\r\n1,abc\r\n").error.find("line 2"),
              std::string::npos);
}

}  // namespace
