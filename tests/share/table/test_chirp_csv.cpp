// CHIRP CSV: reading rows into records, and tonegrid's start-up with a CSV it
// cannot use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "share/table/chirp_csv.h"
#include "share/table/chirp_rows.h"
#include "share/table/scanner_file.h"
#include "test_files.h"

namespace {

// One expected record, written the way a reader would type it. expect_record adds the padding, so
// entries here stay unpadded.
struct Expected {
    std::string number, frequency;
    int lockout, delay;
    std::string comment;  // code page bytes, unpadded
};

// Compares number as a plain C string, but frequency and comment at their full widths of 10 and
// 47, trailing blanks included: "121.5" matches only with five blanks after it. The checks are
// EXPECTs, so one bad field does not hide the others, and `where` says which case and row it was.
void expect_record(const channel_struct& r, const Expected& e, const std::string& where) {
    EXPECT_STREQ(r.number, e.number.c_str()) << where;
    EXPECT_EQ(std::string(r.frequency), pad(e.frequency, 10)) << where;
    EXPECT_EQ(r.lockout, e.lockout) << where;
    EXPECT_EQ(r.delay, e.delay) << where;
    EXPECT_EQ(std::string(r.comment), pad(e.comment, 47)) << where;
}

// ---------------------------------------------------------------------------
// Reading.

TEST(ChirpCsvRead, RowsBecomeRecords) {
    // `text` serves twice: as the input of read_csv and as the exact output wanted from
    // format_csv.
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
        // A fresh state for each case. It carries what the records cannot, such as quoting, blank
        // lines and the original UTF-8 of a name shown as "?", and format_csv needs it to give the
        // same bytes back.
        chirp_csv::CsvState state;
        EXPECT_TRUE(chirp_csv::looks_like_csv(c.text)) << c.what;
        chirp_csv::ReadResult r = chirp_csv::read_csv(c.text, "f.csv", &state);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.message;
        // Must stop the test on a mismatch, as the loop below indexes r.records by the expected
        // count.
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
    // The largest list that is accepted; together with `many` it pins the limit from both sides.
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
        // Only the start of the text is printed, since `many` runs to thousands of lines.
        EXPECT_FALSE(r.ok) << c.text.substr(0, 80);
        EXPECT_EQ(r.message, c.message);
        // A refusal leaves neither records nor rows behind, even when earlier rows were good, so a
        // caller cannot go on with half a file.
        EXPECT_TRUE(r.records.empty());
        EXPECT_TRUE(state.rows.empty());
    }
    chirp_csv::CsvState state;
    EXPECT_TRUE(chirp_csv::read_csv(exactly, "f.csv", &state).ok);
}

// Any file that reads is written back as the same bytes when nothing was
// edited, whatever its quoting, line ends and blank lines.
TEST(ChirpCsvRead, EveryAcceptedFileComesBackByteForByte) {
    // Characters that matter to the parser or the name conversion. The last two bytes make one
    // valid UTF-8 letter when they fall side by side in this order, and malformed text otherwise.
    // One byte per element, so sizeof is also the element count.
    const char alphabet[] = {',', '"', '\r', '\n', '1',    '2',   '.',
                             ' ', 'S', 'P',  'x',  '\xC3', '\xA9'};
    // A fixed seed gives the same 3000 texts on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // Takes the upper bits because the low bits of such a generator repeat after short cycles.
        // The result is 0 to 32767.
        return (seed >> 16) & 0x7FFF;
    };
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        // Odd rounds put the junk in a middle column, even rounds at the very start of the line,
        // where a stray quote or line end meets the row's beginning.
        std::string text = i % 2 ? "Location,Frequency,Name,Skip\r\n" : "Name,Location,Frequency\n";
        int rows = 1 + int(next() % 4);
        for (int r = 0; r < rows; ++r) {
            std::string junk;
            int n = int(next() % 12);
            for (int k = 0; k < n; ++k) junk += alphabet[next() % sizeof alphabet];
            // Location and Frequency are valid and distinct, so a refusal comes from what the junk
            // does to the row.
            const std::string loc = std::to_string(r + 1), freq = std::to_string(100 + r) + ".5";
            text += i % 2 ? loc + "," + freq + "," + junk + (next() % 2 ? ",S" : ",")
                          : junk + "," + loc + "," + freq;
            // Two rows in three end in CR LF whatever the header used, so one file can mix both
            // line ends.
            text += next() % 3 ? "\r\n" : "\n";
        }
        chirp_csv::CsvState state;
        chirp_csv::ReadResult r = chirp_csv::read_csv(text, "f.csv", &state);
        if (!r.ok) {
            // Junk may well make a file unreadable; that is no failure as long as the message
            // opens with the file and line. rfind from position 0 tests for a prefix.
            EXPECT_EQ(r.message.rfind("f.csv, line ", 0), 0u) << r.message;
            continue;
        }
        ++accepted;
        EXPECT_EQ(chirp_csv::format_csv(state, r.records.data(), int(r.records.size())), text);
    }
    // Without this the test would pass even if nearly every text were refused and the round trip
    // hardly ran.
    EXPECT_GT(accepted, 300);
}

// Both column names must stand on the first line, separated by a comma; case and quotes do not
// matter. A blank line ahead of the header is enough to make the answer false.
TEST(ChirpCsvRead, ToldByTheHeaderLineOnly) {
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
// tonegrid given a CSV it cannot use stops before the screen with one line.

TEST(ChirpStartup, BadCsvStopsWithOneLineAndExit255) {
    TempDir tmp{"tg_chirp_start"};
    tmp.write("radio.csv", "Location,Name,Frequency\n1,a,146.52\n2,b\n");
    // The name is given relative to the temporary directory, which is why the message below starts
    // with plain "radio.csv".
    RunResult r = run_program(tmp.path(), {TONEGRID_BIN, "radio.csv"});
    EXPECT_EQ(r.status, 255);
    // Nothing on standard output shows that the screen was never drawn.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "radio.csv, line 3: 2 fields where the header has 3\n");
    EXPECT_EQ(slurp(tmp / "radio.csv"), "Location,Name,Frequency\n1,a,146.52\n2,b\n");
}

}  // namespace
