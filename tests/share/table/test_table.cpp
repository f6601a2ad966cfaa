// The scanner file reader and writer.
#include <gtest/gtest.h>

#include "share/table/scanner_messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "share/table/scanner_file.h"
#include "share/table/table_fixture.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Reading records.

struct RecordCase {
    const char* what;
    std::vector<std::string> lines;  // the lines before the padding records
    // Expected as stored: the frequency is written out with its padding to ten characters, while
    // the comment below is given without padding and filled out by the test.
    std::string number, frequency;
    int lockout, delay;
    std::string comment;
};

// Only y and Y set a flag; N, X and 1 leave it at 0. A frequency written with leading blanks keeps
// them, so "  146.52" is stored as "  146.52  ", whereas extra spacing after a number that starts
// at once is skipped.
const RecordCase kRecordCases[] = {
    {"lower-case y and n with three blanks before the flag",
     {"7     146.5200   y n Repeater"},
     "7",
     "146.5200  ",
     1,
     0,
     "Repeater"},
    {"upper-case Y, X reads as clear",
     {"1     146.5200   Y X Net"},
     "1",
     "146.5200  ",
     1,
     0,
     "Net"},
    {"N and 1 read as clear", {"2     155.1234   N 1 Mixed"}, "2", "155.1234  ", 0, 0, "Mixed"},
    {"1 reads as clear", {"3     155.1234   1 Y Fire"}, "3", "155.1234  ", 0, 1, "Fire"},
    {"extra spacing between the fields, comment keeps its leading blank",
     {"3        146.5200      Y    y  Hello"},
     "3",
     "146.5200  ",
     1,
     1,
     " Hello"},
    {"a line that ends after the second flag",
     {"4     146.5200   N Y"},
     "4",
     "146.5200  ",
     0,
     1,
     ""},
    {"a comment longer than 47 keeps its first 47",
     {"5     146.5200   N N " + std::string(47, 'c') + "OVERFLOW TEXT"},
     "5",
     "146.5200  ",
     0,
     0,
     std::string(47, 'c')},
    {"a writer line whose frequency begins with blanks",
     {rec_line("6", "  146.52", true, false, "Shifted")},
     "6",
     "  146.52  ",
     1,
     0,
     "Shifted"},
    {"several such lines in a row",
     {rec_line("8", "   1.5", false, true, "A"), rec_line("9", " 2.5", true, true, "B")},
     "8",
     "   1.5    ",
     0,
     1,
     "A"},
    {"four-character number, full comment",
     {rec_line("2000", "999.9999", true, true, std::string(47, 'z'))},
     "2000",
     "999.9999  ",
     1,
     1,
     std::string(47, 'z')},
};

TEST_F(TableTest, RecordLinesReadAsTheFormatSays) {
    // Each case runs with both line ends, since the reader has to accept either.
    for (const char* eol : {"\r\n", "\n"}) {
        for (const RecordCase& c : kRecordCases) {
            SCOPED_TRACE(std::string(c.what) + (eol[0] == '\n' ? " (LF only)" : " (CR LF)"));
            load(file_with(15, c.lines, eol));
            // The checks below index up to data[14], so a wrong count has to stop the test here.
            ASSERT_EQ(table.num_channels, 15);
            const channel_struct& r = table.data[0];
            EXPECT_STREQ(r.number, c.number.c_str());
            EXPECT_STREQ(r.frequency, c.frequency.c_str());
            EXPECT_EQ(r.lockout, c.lockout);
            EXPECT_EQ(r.delay, c.delay);
            // A stored comment always fills its 47 characters: a line that ends after the flags
            // gives 47 blanks, and a longer comment loses its tail.
            EXPECT_STREQ(r.comment, pad(c.comment, 47).c_str());
            // The next record still starts on the next line.
            EXPECT_STREQ(table.data[c.lines.size()].number, "90");
            // The last record is checked too, because a reader that lost its place early would
            // leave the end of the table wrong.
            EXPECT_STREQ(table.data[14].frequency, "000.000   ");
        }
    }
}

TEST_F(TableTest, LeadingBlankFrequencyKeepsTheFollowingLinesIntact) {
    // Two leading blanks would shift the flags and comment of every later line
    // if the blanks were skipped as spacing.
    std::vector<std::string> lines = {rec_line("1", "  146.52", false, true, "One"),
                                      rec_line("2", "162.400", true, false, "Two")};
    load(file_with(15, lines, "\r\n"));
    // The first record has the shifted frequency, but the damage would show in the second, so that
    // is the one checked.
    EXPECT_STREQ(table.data[1].number, "2");
    EXPECT_STREQ(table.data[1].frequency, "162.400   ");
    EXPECT_EQ(table.data[1].lockout, 1);
    EXPECT_STREQ(table.data[1].comment, pad("Two", 47).c_str());
}

// ---------------------------------------------------------------------------
// The count line.

struct CountCase {
    // Becomes the first line of a file that otherwise stays the same in every case.
    const char* first_line;
    ScanStatus status;
    int count;  // for ok
};

// Counts from 15 to 2000 are accepted, both ends included. Prefixes choose the base, so 0x14 (16 +
// 4) and 024 (2 * 8 + 4) both mean 20. Text without a number counts as 0 and is too small. Values
// too big for an integer are still judged by their sign: -99999999999 is too small, 99999999999
// too large.
const CountCase kCountCases[] = {
    {"15", ScanStatus::ok, 15},
    {"2000", ScanStatus::ok, 2000},
    {"0x14", ScanStatus::ok, 20},
    {"0X14", ScanStatus::ok, 20},
    {"024", ScanStatus::ok, 20},
    {"+20", ScanStatus::ok, 20},
    {"  \t 20", ScanStatus::ok, 20},
    {"14", ScanStatus::count_too_small, 0},
    {"0", ScanStatus::count_too_small, 0},
    {"-20", ScanStatus::count_too_small, 0},
    {"abc", ScanStatus::count_too_small, 0},
    {"", ScanStatus::count_too_small, 0},
    {"-99999999999", ScanStatus::count_too_small, 0},
    {"2001", ScanStatus::count_too_large, 0},
    {"65556", ScanStatus::count_too_large, 0},  // would wrap to 20 in 16 bits
    {"99999999999", ScanStatus::count_too_large, 0},
    {"0x7fffffffffffffffff", ScanStatus::count_too_large, 0},
};

TEST_F(TableTest, CountLineReadsLikePercentI) {
    const std::string& too_small = kCountTooSmall;
    const std::string& too_large = kCountTooLarge;
    for (const CountCase& c : kCountCases) {
        SCOPED_TRACE(c.first_line);
        std::vector<std::string> lines = {c.first_line};
        // All 2000 records follow whatever the count says, so no case can fail for missing records
        // and the status depends on the first line alone. Records beyond the count are ignored.
        for (int n = 1; n <= 2000; ++n) lines.push_back(blank_line(n));
        ScanResult r = read_bytes(join(lines, "\r\n"));
        ASSERT_EQ(r.status, c.status) << r.message;
        if (c.status == ScanStatus::ok) {
            EXPECT_EQ(table.num_channels, c.count);
            ASSERT_NE(table.data, nullptr);
            // The last counted record carries its own position as number, which shows that reading
            // went right up to the count.
            EXPECT_STREQ(table.data[c.count - 1].number, std::to_string(c.count).c_str());
        } else {
            // A rejected count must leave no table behind.
            EXPECT_EQ(table.data, nullptr);
            EXPECT_EQ(r.message, c.status == ScanStatus::count_too_small ? too_small : too_large);
        }
        // Frees the table on each pass, so the null check of a later case cannot see data from an
        // earlier one.
        release_table();
    }
}

// ---------------------------------------------------------------------------
// Rejected files.

TEST_F(TableTest, FileEndingBeforeTheCountedRecordsIsRejected) {
    struct {
        const char* what;
        std::string bytes;
        // Complete records before the file ends; one that is cut short does not count.
        int found;
    } cases[] = {
        {"five records missing",
         [] {
             // The count promises 20 but only 15 records follow, so the message should read "15 of
             // 20".
             std::string s = "20\r\n";
             for (int n = 1; n <= 15; ++n) s += blank_line(n) + "\r\n";
             return s;
         }(),
         15},
        {"last record cut inside its frequency",
         [] {
             std::string s = "16\n";
             for (int n = 1; n <= 15; ++n) s += blank_line(n) + "\n";
             // The sixteenth record stops inside its frequency, which leaves 15 complete ones.
             return s + "16    146.5";
         }(),
         15},
        {"last record cut before its second flag",
         [] {
             std::string s = "15\n";
             for (int n = 1; n <= 14; ++n) s += blank_line(n) + "\n";
             // One flag is present but the second is missing, so record 15 is incomplete and 14
             // are found.
             return s + "15    146.5200   Y";
         }(),
         14},
        {"only the count", "15\r\n", 0},
    };
    // The error message names the file from this field, so it is set before reading.
    table.filename = "short.scn";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScanResult r = read_bytes(c.bytes);
        EXPECT_EQ(r.status, ScanStatus::truncated);
        EXPECT_EQ(r.found, c.found);
        // The complete records are dropped as well: a short file leaves an empty table, not a
        // partial one.
        EXPECT_EQ(table.data, nullptr);
        EXPECT_EQ(table.num_channels, 0);
        std::string expected_count = std::to_string(c.found) + " of " + std::to_string(r.expected);
        EXPECT_EQ(r.message, "Scanner file short.scn ends early: found " + expected_count +
                                 " channel records.\n");
    }
}

TEST_F(TableTest, LastRecordWithoutLineEndIsComplete) {
    std::string s = "15\r\n";
    for (int n = 1; n <= 14; ++n) s += blank_line(n) + "\r\n";
    // A record is complete once its second flag is read. This one has neither comment nor line
    // end, yet it counts, unlike the one cut after its first flag in the test above.
    load(s + "15    146.5200   Y N");
    EXPECT_EQ(table.data[14].lockout, 1);
    EXPECT_STREQ(table.data[14].comment, std::string(47, ' ').c_str());
}

TEST_F(TableTest, NumberTokenLongerThanFourIsRejectedNamingTheLine) {
    table.filename = "long.scn";
    ScanResult r = read_bytes(file_with(15, {blank_line(1), "12345 146.5200   N N"}, "\r\n"));
    EXPECT_EQ(r.status, ScanStatus::number_too_long);
    EXPECT_EQ(r.line, 3);
    EXPECT_EQ(table.data, nullptr);
    EXPECT_EQ(r.message,
              "Scanner file long.scn, line 3: channel number longer than 4 characters.\n");
}

// read_scanner itself ends the program; a few of its exits run for real.
TEST_F(TableTest, ReaderExitsWithStatus255OnRejectedFiles) {
    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement, instead of continuing from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    table.filename = "bad.scn";
    auto read_and_exit = [](const std::string& bytes) {
        FILE* f = stream_of(bytes);
        read_scanner(f, &table.num_channels);
        // Reached only if read_scanner returns. Status 0 then fails the expected 255, so a file
        // accepted by mistake is noticed.
        std::exit(0);
    };
    EXPECT_EXIT(read_and_exit("15\r\n" + blank_line(1) + "\r\n"), testing::ExitedWithCode(255),
                "^Scanner file bad.scn ends early: found 1 of 15 channel records.\n$");
    // A count that is too small ends with the same status but prints nothing on standard error.
    EXPECT_EXIT(read_and_exit("14\r\n"), testing::ExitedWithCode(255), "^$");
    auto without_memory = [&] {
        // Replaced inside the statement that runs in the child, so the parent's allocator stays as
        // it was. errno is set because the expected message ends with its text.
        table_alloc = [](size_t) -> void* {
            errno = ENOMEM;
            return nullptr;
        };
        read_and_exit(file_with(15, {}, "\r\n"));
    };
    EXPECT_EXIT(without_memory(), testing::ExitedWithCode(255),
                "^Error allocating data array.  Exiting...: Cannot allocate memory\n$");
}

// ---------------------------------------------------------------------------
// Writing.

TEST_F(TableTest, WriterRoundTripIsByteForByte) {
    // Chosen for what a rewrite could lose: leading blanks in a frequency or comment, a frequency
    // of the full ten characters, a comment of the full 47, and bytes above 0x7F.
    std::vector<std::string> lines = {
        rec_line("1", "162.400", false, false, "NOAA weather"),
        rec_line("2", "  146.52", true, true, std::string(47, '#')),
        rec_line("12", "000.000", false, true, ""),
        rec_line("999", "1.2", true, false, "  leading blanks kept"),
        rec_line("2000", "1234567890", false, false, "\xB0\xDB code page 437 bytes"),
    };
    std::string original = file_with(15, lines, "\r\n");
    load(original);
    EXPECT_EQ(format_scanner(), original);

    // save_scanner writes the same bytes to a stream.
    FILE* f = std::tmpfile();
    save_scanner(f);
    // Switching a stream from writing to reading needs a reposition in between, and the read has
    // to start at the beginning.
    std::rewind(f);
    // Ten bytes more than expected, so surplus output shows up as a difference instead of being
    // cut off.
    std::string written(original.size() + 10, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), f));
    std::fclose(f);
    EXPECT_EQ(written, original);
}

TEST_F(TableTest, LfOnlyAndExtraLinesComeBackInTheWritersForm) {
    std::vector<std::string> lines;
    for (int n = 1; n <= 15; ++n) lines.push_back(blank_line(n));
    // Built before the sixteenth line is added, so it holds just the 15 counted records, with CR
    // LF ends.
    std::string canonical = join({"15"}, "\r\n") + join(lines, "\r\n");
    lines.push_back("16    146.0000   N N beyond the count");
    // Reads LF ends and a line beyond the count; saving restores CR LF and drops the extra line.
    load("15\n" + join(lines, "\n"));
    EXPECT_EQ(format_scanner(), canonical);
}

// ---------------------------------------------------------------------------
// Files from elsewhere: chanmake's and the bundled demo.

TEST_F(TableTest, ChanmakeFileLoadsAndSavesIdentically) {
    // The file is read straight afterwards, so a failed run has to stop the test here.
    ASSERT_EQ(run_program(dir, {CHANMAKE_BIN}, "40 blank.scn\n").status, 0);
    std::string bytes = slurp(dir / "blank.scn");
    load(bytes);
    ASSERT_EQ(table.num_channels, 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_STREQ(table.data[i].number, std::to_string(i + 1).c_str());
        EXPECT_STREQ(table.data[i].frequency, "000.000   ");
        EXPECT_EQ(table.data[i].lockout, 0);
        EXPECT_EQ(table.data[i].delay, 0);
        EXPECT_STREQ(table.data[i].comment, std::string(47, ' ').c_str());
    }
    // Saving an untouched file made by chanmake must not change a byte.
    EXPECT_EQ(format_scanner(), bytes);
}

TEST_F(TableTest, DemoFileIsInTheWritersForm) {
    std::string bytes = slurp(fs::path(SOURCE_DIR) / "demo" / "demo.scn");
    load(bytes);
    EXPECT_GE(table.num_channels, 40);
    EXPECT_EQ(format_scanner(), bytes);
    int locked = 0, delayed = 0, commented = 0;
    for (int i = 0; i < table.num_channels; ++i) {
        // The flags are 0 or 1, so adding them counts the channels that have them set.
        locked += table.data[i].lockout;
        delayed += table.data[i].delay;
        // A comment that starts with a blank is not counted, even if text follows.
        commented += table.data[i].comment[0] != ' ';
    }
    EXPECT_GT(locked, 0);
    EXPECT_GT(delayed, 0);
    // Integer division rounds down: with 41 channels, at least 21 need a comment.
    EXPECT_GT(commented, table.num_channels / 2);
}

}  // namespace
