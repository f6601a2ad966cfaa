// CHIRP CSV: reading rows into records, writing back only what changed, the
// conversions both ways, and tonegrid's command line and start-up with a CSV.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "share/chirp_csv.h"
#include "share/keys.h"
#include "share/lifecycle.h"
#include "share/screen.h"
#include "share/sort.h"
#include "share/table.h"
#include "test_files.h"

namespace fs = std::filesystem;
using chirp_csv::csv;

namespace {

// Checks the CHIRP CSV code from text to channel records and back. read_csv yields the records and
// a CsvState holding the rows, and format_csv takes both, so fields nobody edited can return with
// their own bytes. Tests on the ChirpCsv fixture load a file into the global table, edit its
// records directly and then save or format. The conversion tests call scanner_records_to_csv or
// run the built program with --convert in a temporary directory, and compare exit status, output
// and files. Expected rows come from small builders whose fields must line up with the two headers
// here.
const std::string kNewHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
    "RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE";
// 17 columns against the 21 above: RxDtcsCode, CrossMode, Power and DVCODE are missing, so Mode
// and everything after it sit at other positions and must be found by name.
const std::string kOldHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,"
    "TStep,Skip,Comment,URCALL,RPT1CALL,RPT2CALL";

// A row under the new header, as CHIRP writes one.
std::string new_row(const std::string& loc, const std::string& name, const std::string& freq,
                    const std::string& skip = "", const std::string& comment = "") {
    // Arguments go in as they are, so a caller passes a field with a comma or quote already
    // quoted. The last four commas open the empty URCALL, RPT1CALL, RPT2CALL and DVCODE.
    return loc + "," + name + "," + freq + ",,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,FM,5.00," +
           skip + ",50W," + comment + ",,,,";
}
std::string old_row(const std::string& loc, const std::string& name, const std::string& freq,
                    const std::string& skip = "") {
    // Here the last four commas open Comment and the three CALL columns, which completes the 17
    // fields of the old header.
    return loc + "," + name + "," + freq + ",,0.000000,,88.5,88.5,023,NN,FM,5.00," + skip + ",,,,";
}

std::string pad(std::string s, size_t w) {
    // Text longer than the width is cut by the same call, so expected values have to be given at
    // the length the record can hold.
    s.resize(w, ' ');
    return s;
}

struct Expected {
    std::string number, frequency;
    int lockout, delay;
    std::string comment;  // code page bytes, unpadded
};

void expect_record(const channel_struct& r, const Expected& e, const std::string& where) {
    // The number is held without padding, while frequency and comment are filled with blanks to 10
    // and 47 columns; the expected values are padded here so that the cases can stay short.
    EXPECT_STREQ(r.number, e.number.c_str()) << where;
    EXPECT_EQ(std::string(r.frequency), pad(e.frequency, 10)) << where;
    EXPECT_EQ(r.lockout, e.lockout) << where;
    EXPECT_EQ(r.delay, e.delay) << where;
    EXPECT_EQ(std::string(r.comment), pad(e.comment, 47)) << where;
}

class ChirpCsv : public ::testing::Test {
  protected:
    // The table is global, so its records, change mark and file name would otherwise carry over
    // into the next test.
    void TearDown() override {
        release_table();
        table.changes_made = 0;
        table.filename.clear();
    }
    // Loads `text` as tonegrid does at start-up.
    fs::path load(const std::string& text, const std::string& name = "radio.csv") {
        fs::path p = tmp.write(name, text);
        // -1 is the result for a file that loaded, not a failure.
        EXPECT_EQ(load_table(p.string()), -1);
        EXPECT_TRUE(csv.active);
        return p;
    }
    channel_struct& rec(int i) { return table.data[i]; }
    void set_comment(int i, const std::string& text) {
        // Blanking all 47 columns first leaves no tail of a longer old name, and the byte after
        // them is not touched. The text must fit in 47 bytes, as the copy takes its whole length.
        std::memset(rec(i).comment, ' ', 47);
        std::memcpy(rec(i).comment, text.data(), text.size());
    }
    TempDir tmp{"tg_chirp"};
};

// ---------------------------------------------------------------------------
// Reading.

TEST(ChirpCsvRead, RowsBecomeRecords) {
    // Names are expected as code page bytes, where é is 0x82 and Ω is 0xEA. A character with no
    // equivalent becomes one question mark however many UTF-8 bytes it takes, so the six bytes of
    // 東京 give two marks, while the two malformed bytes after "bad" give one each. Only Skip S sets
    // the lockout; P does not.
    struct Case {
        const char* what;
        std::string text;
        std::vector<Expected> records;
    } cases[] = {
        {"new header, CR LF",
         kNewHeader + "\r\n" + new_row("1", "WX1", "162.550000") + "\r\n" +
             new_row("12", "Tower", "146.520000", "S") + "\r\n",
         {{"1", "162.550000", 0, 0, "WX1"}, {"12", "146.520000", 1, 0, "Tower"}}},
        {"old header, LF, Skip P is no lockout",
         kOldHeader + "\n" + old_row("0", "Zero", "27.185000", "P") + "\n" +
             old_row("7", "", "446.006250", "") + "\n",
         {{"0", "27.185000", 0, 0, "Zero"}, {"7", "446.006250", 0, 0, ""}}},
        {"quoting: commas, quotes, a line end in another column",
         kNewHeader + "\r\n" + new_row("3", "\"Tower, north\"", "155.000000") + "\r\n" +
             new_row("4", "\"Say \"\"hi\"\"\"", "155.500000", "", "\"two\r\nlines\"") + "\r\n" +
             new_row("5", "\"plain\"", "\"156.000000\"") + "\r\n",
         {{"3", "155.000000", 0, 0, "Tower, north"},
          {"4", "155.500000", 0, 0, "Say \"hi\""},
          {"5", "156.000000", 0, 0, "plain"}}},
        {"UTF-8 names with and without PC equivalents",
         "Location,Name,Frequency\n"
         "1,Caf\xC3\xA9 \xCE\xA9,1.000000\n"            // é and Ω are in the code page
         "2,\xE6\x9D\xB1\xE4\xBA\xAC Tower,2.000000\n"  // 東京 is not
         "3,a\xF0\x9F\x93\xA1z,3.000000\n"              // an emoji
         "4,bad\xFF\xC3,4.000000\n"                     // malformed and cut off
         "5,tab\there,5.000000\n",                      // a control character
         {{"1", "1.000000", 0, 0, "Caf\x82 \xEA"},
          {"2", "2.000000", 0, 0, "?? Tower"},
          {"3", "3.000000", 0, 0, "a?z"},
          {"4", "4.000000", 0, 0, "bad??"},
          {"5", "5.000000", 0, 0, "tab?here"}}},
        {"columns in any order and case, unknown ones, Delay",
         "Frequency,Extra,SKIP,location,delay,name\r\n"
         "462.562500,x,S,9,Y,FRS 1\r\n"
         "462.587500,y,,10,n,FRS 2\r\n",
         {{"9", "462.562500", 1, 1, "FRS 1"}, {"10", "462.587500", 0, 0, "FRS 2"}}},
        {"only Location and Frequency; no final line end; blank lines",
         "Location,Frequency\n\n1,121.5\n\n\n2,243\n3,0",
         {{"1", "121.5", 0, 0, ""}, {"2", "243", 0, 0, ""}, {"3", "0", 0, 0, ""}}},
        {"a longer frequency loses only trailing zeros; a long name is cut",
         "Location,Name,Frequency\n1," + std::string(60, 'n') + ",1296.000000\n",
         {{"1", "1296.00000", 0, 0, std::string(47, 'n')}}},
        {"a byte order mark and blanks around numbers",
         "\xEF\xBB\xBFLocation,Frequency,Skip\n 42 , 146.52 , S \n",
         {{"42", "146.52", 1, 0, ""}}},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, because read_csv fills it and format_csv below depends on
        // what it holds.
        chirp_csv::CsvState state;
        EXPECT_TRUE(chirp_csv::looks_like_csv(c.text)) << c.what;
        // The text is passed in memory; "f.csv" serves only as the name for messages.
        chirp_csv::ReadResult r = chirp_csv::read_csv(c.text, "f.csv", &state);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.message;
        // Fatal on purpose: the loop below indexes both lists by the expected count.
        ASSERT_EQ(r.records.size(), c.records.size()) << c.what;
        for (size_t i = 0; i < c.records.size(); ++i)
            expect_record(r.records[i], c.records[i],
                          std::string(c.what) + " #" + std::to_string(i));
        // Written back untouched, the file is the same bytes.
        EXPECT_EQ(chirp_csv::format_csv(state, r.records.data(), int(r.records.size())), c.text)
            << c.what;
    }
}

TEST(ChirpCsvRead, RefusedWithFileLineAndReason) {
    std::string many = "Location,Frequency\n";
    for (int i = 1; i <= 2001; ++i) many += std::to_string(i) + ",1\n";
    std::string exactly = "Location,Frequency\n";
    for (int i = 1; i <= 2000; ++i) exactly += std::to_string(i) + ",1\n";
    struct Case {
        std::string text, message;
    } cases[] = {
        {"Name,Frequency\n1,2\n", "f.csv, line 1: the header has no Location column"},
        {"Location,Name\n1,2\n", "f.csv, line 1: the header has no Frequency column"},
        {"Location,Name,Frequency\n1,a,1\n2,b\n", "f.csv, line 3: 2 fields where the header has 3"},
        {"Location,Frequency\n1,1\n\n\nabc,1\n",
         "f.csv, line 5: Location \"abc\" is not a number of at most 4 digits"},
        {"Location,Frequency\n12345,1\n",
         "f.csv, line 2: Location \"12345\" is not a number of at most 4 digits"},
        {"Location,Frequency\n-1,1\n",
         "f.csv, line 2: Location \"-1\" is not a number of at most 4 digits"},
        {"Location,Frequency\n,1\n",
         "f.csv, line 2: Location \"\" is not a number of at most 4 digits"},
        {"Location,Frequency\r\n5,1\r\n6,2\r\n05,3\r\n",
         "f.csv, line 4: Location 5 is also on line 2"},
        {"Location,Frequency\n1,146.5x\n", "f.csv, line 2: Frequency \"146.5x\" is not a number"},
        {"Location,Frequency\n1,146.52 MHz\n",
         "f.csv, line 2: Frequency \"146.52 MHz\" is not a number"},
        {"Location,Frequency\n1,\n", "f.csv, line 2: no Frequency"},
        {"Location,Frequency\n1,12345.678901\n",
         "f.csv, line 2: Frequency \"12345.678901\" is longer than 10 characters"},
        {"Location,Name,Frequency\n1,\"a\nb\nc\",1\n2,x,y\n",
         "f.csv, line 5: Frequency \"y\" is not a number"},
        {"Location,Name,Frequency\n1,a,1\n2,\"open,1\n3,b,2\n",
         "f.csv, line 3: a quoted field is not closed"},
        {"Location,Frequency\r\n", "f.csv, line 1: no channel rows after the header"},
        {many, "f.csv, line 2002: more than 2000 channels"},
    };
    for (const Case& c : cases) {
        chirp_csv::CsvState state;
        chirp_csv::ReadResult r = chirp_csv::read_csv(c.text, "f.csv", &state);
        EXPECT_FALSE(r.ok) << c.text.substr(0, 80);
        EXPECT_EQ(r.message, c.message);
        // Nothing of a refused file may remain, not even the 2000 good rows read before the one
        // too many.
        EXPECT_TRUE(r.records.empty());
        EXPECT_TRUE(state.rows.empty());
    }
    chirp_csv::CsvState state;
    // 2000 rows are still accepted, which together with the case above pins the limit from both
    // sides.
    EXPECT_TRUE(chirp_csv::read_csv(exactly, "f.csv", &state).ok);
}

// Any file that reads is written back as the same bytes when nothing was
// edited, whatever its quoting, line ends and blank lines.
TEST(ChirpCsvRead, EveryAcceptedFileComesBackByteForByte) {
    // A char array without a terminator, so sizeof is exactly the 13 listed bytes and no NUL gets
    // picked. The last two form é when they fall together and are malformed UTF-8 when they fall
    // apart.
    const char alphabet[] = {',', '"', '\r', '\n', '1',    '2',   '.',
                             ' ', 'S', 'P',  'x',  '\xC3', '\xA9'};
    // A fixed seed gives the same 3000 texts on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // The result comes from the upper bits, because the low bits of a generator that wraps at
        // a power of two repeat after very few steps; its lowest bit merely alternates.
        return (seed >> 16) & 0x7FFF;
    };
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        // Odd rounds put the junk behind the two required columns and even rounds in front of
        // them, so a stray quote or comma can also swallow or shift Location and Frequency.
        std::string text = i % 2 ? "Location,Frequency,Name,Skip\r\n" : "Name,Location,Frequency\n";
        int rows = 1 + int(next() % 4);
        for (int r = 0; r < rows; ++r) {
            std::string junk;
            int n = int(next() % 12);
            for (int k = 0; k < n; ++k) junk += alphabet[next() % sizeof alphabet];
            const std::string loc = std::to_string(r + 1), freq = std::to_string(100 + r) + ".5";
            // The junk is not quoted, so its commas, quotes and line ends really change the shape
            // of the row.
            text += i % 2 ? loc + "," + freq + "," + junk + (next() % 2 ? ",S" : ",")
                          : junk + "," + loc + "," + freq;
            // Line ends are mixed within one file, about two CR LF to one LF, and each must come
            // back as it was.
            text += next() % 3 ? "\r\n" : "\n";
        }
        chirp_csv::CsvState state;
        chirp_csv::ReadResult r = chirp_csv::read_csv(text, "f.csv", &state);
        if (!r.ok) {
            // Searching backwards from position 0 can match only at the very start, so this checks
            // that the message begins with file and line.
            EXPECT_EQ(r.message.rfind("f.csv, line ", 0), 0u) << r.message;
            continue;
        }
        ++accepted;
        EXPECT_EQ(chirp_csv::format_csv(state, r.records.data(), int(r.records.size())), text);
    }
    // Many of the texts are refused; without this floor the test could pass after comparing hardly
    // any file.
    EXPECT_GT(accepted, 300);
}

TEST(ChirpCsvRead, ToldByTheHeaderLineOnly) {
    // Quotes and letter case do not matter, but both names must stand on the very first line with
    // a comma between them. Two blank lines in front, a semicolon, or one name on each line make
    // it something else.
    struct Case {
        std::string text;
        bool csv;
    } cases[] = {
        {"Location,Frequency\n", true},      {"\"Location\",\"Frequency\"\r\n1,1\r\n", true},
        {"frequency,LOCATION\n", true},      {"15\r\n1     000.000    N N \r\n", false},
        {"Location;Frequency\n", false},     {"Location\nFrequency\n", false},
        {"Name,Frequency,Comment\n", false}, {"", false},
        {"\n\nLocation,Frequency\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(chirp_csv::looks_like_csv(c.text), c.csv) << c.text;
}

// ---------------------------------------------------------------------------
// Writing back what the user changed.

TEST_F(ChirpCsv, EditsChangeOnlyTheirFieldsAndEverythingElseKeepsItsBytes) {
    const std::string text =
        kNewHeader + "\r\n" +
        new_row("1", "\xE6\x9D\xB1\xE4\xBA\xAC", "145.500000", "", "\"keep, \"\"me\"\"\"") +
        "\r\n" + new_row("2", "\"Quoted\"", "146.520000", "P") + "\r\n" +
        new_row("3", "Old", "147.000000", "S") + "\r\n" + new_row("4", "Four", "148.000000") +
        "\r\n";
    fs::path p = load(text);
    ASSERT_EQ(table.num_channels, 4);
    // What the screen shows of an untouched name is not what is written.
    EXPECT_EQ(std::string(rec(0).comment, 2), "??");

    rec(0).delay = 1;                                 // file has no Delay column
    rec(1).lockout = 1;                               // P row locked out: S
    rec(2).lockout = 0;                               // S row released: empty
    set_comment(2, "New, \x82t\xE9");                 // code page text to UTF-8, quoted
    // All ten columns are overwritten, so no digit of 148.000000 stays behind the new text. The
    // blanks that fill the field do not reach the file.
    std::memcpy(rec(3).frequency, "148.1     ", 10);  // edited frequency
    // Set by hand, since the edits above go straight into the records.
    table.changes_made = 1;
    sort_by_comment();  // the display order never reaches the file

    std::string error;
    ASSERT_TRUE(save_scanner_file(p.string(), &error)) << error;
    // One delay is enough to give every row a Delay field, Y for channel 1 and N for the rest. The
    // new name is quoted because of its comma, and its bytes 0x82 and 0xE9 become C3 A9 and CE 98.
    // Channel 1 keeps its Japanese name although its record holds only question marks.
    const std::string expected =
        kNewHeader + ",Delay\r\n" +
        new_row("1", "\xE6\x9D\xB1\xE4\xBA\xAC", "145.500000", "", "\"keep, \"\"me\"\"\"") +
        ",Y\r\n" + new_row("2", "\"Quoted\"", "146.520000", "S") + ",N\r\n" +
        new_row("3", "\"New, \xC3\xA9t\xCE\x98\"", "147.000000", "") + ",N\r\n" +
        new_row("4", "Four", "148.1") + ",N\r\n";
    EXPECT_EQ(slurp(p), expected);

    // Lockout off again brings the P back; the Delay column stays while a
    // delay is set.
    rec(1).lockout = 0;
    // rec(1) must still be channel 2 after the sort. Had the sort moved the records themselves,
    // "Four" would be in this place and channel 2 would stay at S.
    std::string again = format_table();
    // The text searched for ends in ",N", so it shows at once that P is back and that the Delay
    // column is still there.
    EXPECT_NE(again.find(new_row("2", "\"Quoted\"", "146.520000", "P") + ",N\r\n"),
              std::string::npos)
        << again;
    rec(0).delay = 0;
    // With the last delay cleared, the column that only the delays called for is gone again.
    EXPECT_EQ(format_table().find(",Delay"), std::string::npos);
}

TEST_F(ChirpCsv, AddedColumnsGoLastKeepingLineEndsAndExtraFields) {
    // LF line ends, a row with a field more than the header, no final line end.
    const std::string text = "Location,Frequency,Mode\n1,1.000000,FM\n2,2.000000,AM,extra";
    fs::path p = load(text);
    EXPECT_EQ(format_table(), text);
    rec(0).delay = 1;
    // A lockout in a file without a Skip column makes that column necessary, as the name and the
    // delay do for theirs.
    rec(1).lockout = 1;
    set_comment(1, "Two");
    // The added fields go in right after the header's own three, so in row 2 "extra" moves behind
    // them; left in fourth place it would be read as the Name. Row 1 has nothing for Name and
    // Skip, which gives ",,,Y".
    EXPECT_EQ(format_table(),
              "Location,Frequency,Mode,Name,Skip,Delay\n1,1.000000,FM,,,Y\n"
              "2,2.000000,AM,Two,S,N,extra");
}

TEST_F(ChirpCsv, UnchangedTableIsWrittenByteForByteAndRecoveryFilesAreCsv) {
    // Holds what a rewrite could easily lose: a byte order mark, a blank line, quotes that are not
    // needed, and a frequency of 11 characters where a record holds 10.
    const std::string text = "\xEF\xBB\xBF" + kOldHeader + "\r\n\r\n" +
                             old_row("\"10\"", "\"a\"\"b\"", "146.520000", "P") + "\r\n" +
                             old_row("11", "caf\xC3\xA9", "1296.000000") + "\r\n";
    fs::path p = load(text);
    table.changes_made = 1;
    std::string error;
    // The table is marked as changed although no record differs, so the save must still produce
    // the same bytes.
    ASSERT_TRUE(save_scanner_file(p.string(), &error)) << error;
    EXPECT_EQ(slurp(p), text);

    std::memcpy(rec(0).frequency, "  1 46.5  ", 10);  // blanks the editor let in
    std::string recovery = write_recovery_file(&error);
    ASSERT_NE(recovery, "") << error;
    EXPECT_EQ(recovery, p.string() + ".recovery");
    std::string expected = text;
    // Blanks are dropped at both ends and in the middle, so "  1 46.5  " is written as 146.5. The
    // quoted Location and Name beside it keep their quotes.
    expected.replace(expected.find("146.520000"), 10, "146.5");
    EXPECT_EQ(slurp(recovery), expected);
}

// A CSV with a second name is rewritten in place, and as a CSV still.
TEST_F(ChirpCsv, HardLinkedCsvIsRewrittenInPlaceAsACsv) {
    const std::string text = kOldHeader + "\n" + old_row("1", "One", "146.520000") + "\n";
    fs::path p = load(text);
    fs::create_hard_link(p, tmp / "other.csv");
    set_comment(0, "Uno");
    table.changes_made = 1;
    std::string error;
    ASSERT_TRUE(save_scanner_file(p.string(), &error)) << error;
    std::string expected = text;
    expected.replace(expected.find("One"), 3, "Uno");
    EXPECT_EQ(slurp(p), expected);
    // Both names lead to one file, so the second shows the new text only if the bytes were written
    // into that file. A save by rename would leave "One" here.
    EXPECT_EQ(slurp(tmp / "other.csv"), expected);
}

TEST_F(ChirpCsv, ScannerFileAfterACsvIsAScannerFileAgain) {
    // load also checks that csv.active is on afterwards, so the scanner file loaded next has
    // something to switch off.
    load("Location,Frequency\n1,1\n");
    std::string scn = "15\r\n";
    // 15 is the smallest number of channels a scanner file may announce.
    for (int i = 1; i <= 15; ++i)
        scn += pad(std::to_string(i), 5) + " 000.000    N N " + pad("", 47) + "\r\n";
    fs::path p = tmp.write("radio.scn", scn);
    ASSERT_EQ(load_table(p.string()), -1);
    EXPECT_FALSE(csv.active);
    EXPECT_EQ(format_table(), scn);
}

TEST_F(ChirpCsv, AShortListKeepsItsTopAtTheFirstRow) {
    load("Location,Frequency\n1,1\n2,2\n3,3\n");
    con::reset();
    con::textmode(con::C4350);
    // The screen state is global; a fresh one keeps an earlier test's position out of this one.
    screen = ScreenState{};
    // Three channels leave nothing further down to move to, so every key must give back the top
    // row it was called with, 0.
    for (uint8_t key : {uint8_t('3'), uint8_t('+'), uint8_t('9'), uint8_t('-')})
        EXPECT_EQ(process_char(key, 0, table.num_channels), 0) << key;
    for (uint8_t scan : {uint8_t(0x51), uint8_t(0x76), uint8_t(0x50)}) {
        // A character of 0 stands for a special key whose code is still waiting in the console, so
        // the code has to be pushed before the call.
        con::push_key(scan);
        EXPECT_EQ(process_char(0, 0, table.num_channels), 0) << int(scan);
    }
}

// ---------------------------------------------------------------------------
// Conversions.

// A scanner file record line.
std::string scn_line(const std::string& num, const std::string& freq, bool lockout, bool delay,
                     const std::string& comment) {
    // The same 70-byte layout that the reader takes: number 5, frequency 10, lockout, delay and
    // comment 47, with single blanks between them and CR LF at the end.
    return pad(num, 5) + " " + pad(freq, 10) + " " + (lockout ? "Y" : "N") + " " +
           (delay ? "Y" : "N") + " " + pad(comment, 47) + "\r\n";
}

TEST(ChirpConvert, ScannerRecordsToCsv) {
    std::vector<channel_struct> recs;
    auto add = [&](const std::string& num, const std::string& freq, bool lo, bool dly,
                   const std::string& comment) {
        // Starts from zeroed arrays, so the bytes behind each copied string are NUL. As in a
        // record that was read, the number stays unpadded while frequency and comment are filled
        // with blanks.
        channel_struct r{};
        std::snprintf(r.number, sizeof r.number, "%s", num.c_str());
        std::snprintf(r.frequency, sizeof r.frequency, "%s", pad(freq, 10).c_str());
        r.lockout = lo;
        r.delay = dly;
        std::snprintf(r.comment, sizeof r.comment, "%s", pad(comment, 47).c_str());
        recs.push_back(r);
    };
    add("1", "146.52", false, false, "Calling, \"2m\"");
    add("2", "000.000", false, false, "");       // free: no row
    add("3", "", false, false, "");              // free: no row
    add("4", "121.5", true, false, "Air \x82");  // air band: AM
    // 108 itself already counts as air band and gets AM, while 137.000001, a single step of the
    // last decimal above 137, gets FM.
    add("5", "108", false, false, "");
    add("6", "137.000001", false, false, "");
    // A zero frequency alone does not make a channel free: with a comment it still gets a row, at
    // 0.000000.
    add("7", "0", false, false, "named but no frequency");
    add("8", "1296.0000", false, true, "");
    int count = 0;
    std::string error;
    std::string text =
        chirp_csv::scanner_records_to_csv(recs.data(), int(recs.size()), &count, &error);
    EXPECT_EQ(error, "");
    // Eight records less the two free ones.
    EXPECT_EQ(count, 6);
    const std::string tail = ",,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,";
    // Channel 8 has a delay, so the Delay column is added and every row ends in Y or N.
    // Frequencies are written with six decimals whatever the record had, 146.52 as 146.520000.
    EXPECT_EQ(text, kNewHeader + ",Delay\r\n" + "1,\"Calling, \"\"2m\"\"\",146.520000" + tail +
                        "FM,5.00,,,,,,,,N\r\n" + "4,Air \xC3\xA9,121.500000" + tail +
                        "AM,5.00,S,,,,,,,N\r\n" + "5,,108.000000" + tail + "AM,5.00,,,,,,,,N\r\n" +
                        "6,,137.000001" + tail + "FM,5.00,,,,,,,,N\r\n" +
                        "7,named but no frequency,0.000000" + tail + "FM,5.00,,,,,,,,N\r\n" +
                        "8,,1296.000000" + tail + "FM,5.00,,,,,,,,Y\r\n");

    // The frequency must be digits with at most one point and six decimals, so an inner blank, a
    // lone point and seven decimals all fail. The last case is sound by itself and fails only
    // because recs[0] is channel 1 too.
    struct Bad {
        std::string num, freq, error;
    } bad[] = {
        {"9", "14 6.52",
         "channel 9: frequency \"14 6.52\" is not a number of MHz with at most six decimals"},
        {"9", ".", "channel 9: frequency \".\" is not a number of MHz with at most six decimals"},
        {"9", "1.2345678",
         "channel 9: frequency \"1.2345678\" is not a number of MHz with at most six decimals"},
        {"A9", "1", "channel \"A9\": the number is not a decimal number"},
        {"1", "2", "channel 1 appears twice"},
    };
    for (const Bad& b : bad) {
        std::vector<channel_struct> one = {recs[0]};
        add(b.num, b.freq, false, false, "");
        // add always appends to recs, so the bad record is copied from there and taken off again,
        // leaving recs with its eight for the next round.
        one.push_back(recs.back());
        recs.pop_back();
        EXPECT_EQ(chirp_csv::scanner_records_to_csv(one.data(), 2, &count, &error), "");
        EXPECT_EQ(error, b.error);
    }
    // Only free channels would give a header without rows, which read_csv itself refuses, so the
    // conversion reports an error and returns no text.
    std::vector<channel_struct> free_only = {recs[1], recs[2]};
    EXPECT_EQ(chirp_csv::scanner_records_to_csv(free_only.data(), 2, &count, &error), "");
    EXPECT_EQ(error, "no channels to write: every channel is free");
}

class ChirpConvertRun : public ::testing::Test {
  protected:
    RunResult convert(const std::string& in, const std::string& out) {
        // The program runs inside the temporary directory, so the tests use bare file names and
        // the messages repeat them just so.
        return run_program(tmp.path(), {TONEGRID_BIN, "--convert", in, out});
    }
    TempDir tmp{"tg_chirp_convert"};
};

TEST_F(ChirpConvertRun, CsvToScannerFileFillsTo15AndBack) {
    tmp.write("in.csv", kNewHeader + "\r\n" + new_row("3", "Caf\xC3\xA9", "146.520000", "S") +
                            "\r\n" + new_row("9", "\"a, b\"", "1296.000000", "P") + "\r\n" +
                            new_row("5", "\xE6\x9D\xB1", "27.185000") + "\r\n");
    RunResult r = convert("in.csv", "out.scn");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "15 channels written to out.scn\n");
    EXPECT_EQ(r.err, "");
    // Rows keep the order of the CSV, 3, 9, 5, and are not sorted by number. Channel 9 had Skip P,
    // which the scanner file has no place for, so its lockout is N.
    std::string expected = "15\r\n" + scn_line("3", "146.520000", true, false, "Caf\x82") +
                           scn_line("9", "1296.00000", false, false, "a, b") +
                           scn_line("5", "27.185000", false, false, "?");
    // Three rows need 12 free channels to reach 15. Their numbers go on from the highest in use,
    // 9, and not from the last row's 5, so they run from 10 to 21 without a repeat.
    for (int n = 10; n <= 21; ++n)
        expected += scn_line(std::to_string(n), "000.000", false, false, "");
    EXPECT_EQ(slurp(tmp / "out.scn"), expected);

    // And back: the free channels get no row.
    r = convert("out.scn", "back.csv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3 channels written to back.csv\n");
    const std::string tail = ",,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,FM,5.00,";
    // What a scanner file cannot hold does not return: the P of channel 9, the 50W and the name
    // that became a question mark. The zero cut from 1296.000000 does, as six decimals are always
    // written.
    EXPECT_EQ(slurp(tmp / "back.csv"), kNewHeader + "\r\n" + "3,Caf\xC3\xA9,146.520000" + tail +
                                           "S,,,,,,\r\n" + "9,\"a, b\",1296.000000" + tail +
                                           ",,,,,,\r\n" + "5,?,27.185000" + tail + ",,,,,,\r\n");
}

TEST_F(ChirpConvertRun, ErrorsExitOneWithOneLineAndNeverReplaceAFile) {
    tmp.write("good.csv", "Location,Frequency\n1,1\n");
    tmp.write("bad.csv", "Location,Frequency\n1,1\n1,2\n");
    tmp.write("exists", "precious");
    // A well-formed file of 15 records that the reader accepts; only the conversion objects to the
    // frequency 1x.
    std::string scn = "15\r\n" + scn_line("1", "1x", false, false, "");
    for (int n = 2; n <= 15; ++n) scn += scn_line(std::to_string(n), "1", false, false, "");
    tmp.write("bad.scn", scn);
    // Announces 15 channels but holds one, so the scanner file reader is what refuses it.
    tmp.write("short.scn", "15\r\n" + scn_line("1", "1", false, false, ""));
    tmp.write("text.txt", "hello\n");
    tmp.write("empty", "");
    // Every case but the first and the one with no/such/dir has its own output name, so a file
    // left behind by one cannot disturb another.
    struct Case {
        std::string in, out, err;
    } cases[] = {
        {"good.csv", "exists", "tonegrid: exists: File exists\n"},
        {"missing.csv", "o1", "tonegrid: missing.csv: No such file or directory\n"},
        {"bad.csv", "o2", "tonegrid: bad.csv, line 3: Location 1 is also on line 2\n"},
        {"bad.scn", "o3",
         "tonegrid: bad.scn: channel 1: frequency \"1x\" is not a number of MHz with at most six "
         "decimals\n"},
        {"short.scn", "o4",
         "tonegrid: Scanner file short.scn ends early: found 1 of 15 channel records.\n"},
        {"text.txt", "o5",
         "tonegrid: text.txt: neither a CHIRP CSV nor a scanner file: Number of channels too "
         "small, minimum 15 channels. First line of scanner file should indicate # of channels.\n"},
        {"good.csv", "no/such/dir", "tonegrid: no/such/dir: No such file or directory\n"},
        {"empty", "o6",
         "tonegrid: empty: neither a CHIRP CSV nor a scanner file: Number of channels too "
         "small, minimum 15 channels. First line of scanner file should indicate # of channels.\n"},
    };
    for (const Case& c : cases) {
        RunResult r = convert(c.in, c.out);
        EXPECT_EQ(r.status, 1) << c.in;
        EXPECT_EQ(r.out, "") << c.in;
        // The whole of stderr is compared, so a second line or a changed prefix fails too.
        EXPECT_EQ(r.err, c.err) << c.in;
    }
    EXPECT_EQ(slurp(tmp / "exists"), "precious");
    // Only the seven inputs may remain: no o1 to o6, and no temporary file from a conversion that
    // was given up.
    EXPECT_EQ(file_names(tmp.path()),
              (std::vector<std::string>{"bad.csv", "bad.scn", "empty", "exists", "good.csv",
                                        "short.scn", "text.txt"}));
}

TEST_F(ChirpConvertRun, CommandLineNeedsBothNames) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--convert"},
                                          {"--convert", "a"},
                                          {"--convert", "a", "b", "c"},
                                          {"--convert", "a", "b", "--convert", "c", "d"}}) {
        // args is the loop's own copy, so the program's path can be put in front of it.
        args.insert(args.begin(), TONEGRID_BIN);
        RunResult r = run_program(tmp.path(), args);
        // Wrong usage ends with 2, which keeps it apart from the 1 of a conversion that failed.
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_NE(r.err.find("--convert"), std::string::npos) << r.err;
    }
    tmp.write("in.csv", "Location,Frequency\n1,1\n");
    // The first name may also be attached with an equals sign; the option still takes the next
    // argument as its second.
    RunResult r = run_program(tmp.path(), {TONEGRID_BIN, "--convert=in.csv", "out.scn"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(tmp / "out.scn"));
}

// ---------------------------------------------------------------------------
// Round trips.

double as_number(const char* text) {
    // Compares by value because the text changes on the way: 146.52 comes back as 146.520000. The
    // conversion stops at the blanks that fill the field.
    return std::strtod(text, nullptr);
}

TEST_F(ChirpConvertRun, ScannerFileToCsvToScannerFileKeepsEveryChannel) {
    // One more than the minimum of 15, so no free channels are added on the way back and the
    // counts can match.
    std::string scn = "16\r\n";
    // None is zero, because a channel with neither frequency nor comment gets no row and the lists
    // would differ in length. 1.000001 uses all six decimals that a CSV may carry.
    const char* freqs[] = {"146.52",    "27.185",  "1296.0",  "0.5",      "162.550000", "121.5",
                           "446.00625", "9999",    "118.000", "1.000001", "30",         "50.125",
                           "7.2",       "144.390", "433.92",  "5.8"};
    for (int i = 0; i < 16; ++i) {
        // These three high bytes have UTF-8 equivalents, so they survive both conversions; a
        // character without one would not.
        std::string comment = i % 3 == 0 ? "Ch " + std::to_string(i) + " \x82\x9C\xE1" : "";
        if (i == 4) comment = "quote \" and, comma";
        // The two patterns differ so that swapped flags show up: the first channel has both, the
        // second neither, the third only the lockout and the sixth only the delay.
        scn += scn_line(std::to_string(i + 1), freqs[i], i % 2 == 0, i % 5 == 0, comment);
    }
    tmp.write("a.scn", scn);
    ASSERT_EQ(convert("a.scn", "b.csv").status, 0);
    RunResult r = convert("b.csv", "c.scn");
    ASSERT_EQ(r.status, 0) << r.err;

    // Returns nothing and fills out instead, because a fatal ASSERT can only be used in a function
    // returning void. It leaves just this lambda, and the size check below runs all the same.
    auto read_back = [&](const std::string& name, std::vector<channel_struct>* out) {
        FILE* f = std::fopen((tmp / name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int16_t n = 0;
        ScanResult res = read_scanner_checked(f, &n);
        std::fclose(f);
        ASSERT_EQ(res.status, ScanStatus::ok) << res.message;
        // The records are copied before release_table gives up the global array, which the second
        // call fills anew.
        out->assign(table.data, table.data + n);
        release_table();
    };
    std::vector<channel_struct> a, c;
    read_back("a.scn", &a);
    read_back("c.scn", &c);
    ASSERT_EQ(a.size(), c.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_STREQ(a[i].number, c[i].number);
        EXPECT_DOUBLE_EQ(as_number(a[i].frequency), as_number(c[i].frequency)) << a[i].frequency;
        EXPECT_EQ(a[i].lockout, c[i].lockout) << i;
        EXPECT_EQ(a[i].delay, c[i].delay) << i;
        EXPECT_STREQ(a[i].comment, c[i].comment);
    }
}

TEST_F(ChirpConvertRun, CsvToScannerFileToCsvKeepsLocationNameFrequencySkip) {
    std::string in = kOldHeader + "\n";
    // 20 rows need no free channels added. Skip is S or empty, never P, since P would be lost in
    // the scanner file, and frequencies such as 140.125000 are exactly 10 characters, so even
    // their text comes back unchanged.
    for (int i = 0; i < 20; ++i)
        in +=
            old_row(std::to_string(100 + 3 * i), i % 4 ? "Name \xC3\xA9 " + std::to_string(i) : "",
                    std::to_string(140 + i) + ".125000", i % 3 ? "" : "S") +
            "\n";
    tmp.write("a.csv", in);
    ASSERT_EQ(convert("a.csv", "b.scn").status, 0);
    ASSERT_EQ(convert("b.scn", "c.csv").status, 0);
    auto rows = [&](const std::string& name) {
        chirp_csv::CsvState state;
        chirp_csv::ReadResult r = chirp_csv::read_csv(slurp(tmp / name), name, &state);
        EXPECT_TRUE(r.ok) << r.message;
        std::vector<std::vector<std::string>> out;
        // a.csv has the old header and c.csv the new one, so Skip is at a different index in each;
        // the columns found by read_csv make the rows comparable.
        const chirp_csv::Columns& col = state.columns;
        for (const auto& row : state.rows)
            out.push_back({row.fields[size_t(col.location)], row.fields[size_t(col.name)],
                           row.fields[size_t(col.frequency)], row.fields[size_t(col.skip)]});
        return out;
    };
    auto a = rows("a.csv"), c = rows("c.csv");
    // Checked separately, since two empty lists would also be equal.
    EXPECT_EQ(a.size(), 20u);
    EXPECT_EQ(a, c);
}

// ---------------------------------------------------------------------------
// tonegrid given a CSV it cannot use stops before the screen with one line.

TEST(ChirpStartup, BadCsvStopsWithOneLineAndExit255) {
    TempDir tmp{"tg_chirp_start"};
    tmp.write("radio.csv", "Location,Name,Frequency\n1,a,146.52\n2,b\n");
    RunResult r = run_program(tmp.path(), {TONEGRID_BIN, "radio.csv"});
    EXPECT_EQ(r.status, 255);
    // Nothing on standard output shows that the program stopped before it drew a screen.
    EXPECT_EQ(r.out, "");
    // The message starts with the file name, without the "tonegrid: " that --convert puts in
    // front, and the exit status is 255 where --convert gives 1.
    EXPECT_EQ(r.err, "radio.csv, line 3: 2 fields where the header has 3\n");
    EXPECT_EQ(slurp(tmp / "radio.csv"), "Location,Name,Frequency\n1,a,146.52\n2,b\n");
}

}  // namespace
