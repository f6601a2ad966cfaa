// Whatever the reader accepts, the writer writes back so that it reads as the
// same table, and a second write is byte for byte the first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "share/table/scanner_file.h"

namespace {

// Feeds awkward scanner file text through read_scanner_checked, copies the global table into
// Fields, writes the table with format_scanner and reads that text again, expecting equal fields
// and equal text. Every read goes into the same global table, so the snapshot and the written text
// have to be taken before the next read. The fixture releases the table after each test.
struct Fields {
    std::string number, frequency, comment;
    int lockout, delay;
    bool operator==(const Fields&) const = default;
};

void PrintTo(const Fields& f, std::ostream* os) {
    auto show = [&](const std::string& s) {
        // Going through unsigned char keeps high bytes positive: 0xFF prints as \xff, where a
        // signed char would widen to ffffffff.
        for (unsigned char c : s) {
            if (c >= 0x20 && c < 0x7F)
                *os << c;
            else
                *os << "\\x" << std::hex << int(c) << std::dec;
        }
    };
    *os << "{";
    show(f.number);
    *os << "|";
    show(f.frequency);
    *os << "|" << f.lockout << f.delay << "|";
    show(f.comment);
    *os << "}";
}

// The table as read, every byte of each field's array.
std::vector<Fields> snapshot() {
    std::vector<Fields> out;
    for (int i = 0; i < table.num_channels; ++i) {
        const channel_struct& r = table.data[i];
        // The length is the array's size, so bytes behind an embedded NUL are compared too; built
        // from the pointer alone, the first case's comment would end at "ab".
        out.push_back({std::string(r.number, sizeof r.number),
                       std::string(r.frequency, sizeof r.frequency),
                       std::string(r.comment, sizeof r.comment), r.lockout, r.delay});
    }
    return out;
}

ScanResult read_text(const std::string& bytes) {
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    ScanResult r = read_scanner_checked(f, &table.num_channels);
    std::fclose(f);
    return r;
}

std::string blank_records(int from, int count) {
    std::string out;
    for (int n = from; n < from + count; ++n) {
        std::string num = std::to_string(n);
        num.resize(5, ' ');
        // Number 5, frequency and flags with their blanks 16, comment 47 and CR LF 2 make a record
        // of 70 bytes.
        out += num + " 000.000    N N " + std::string(47, ' ') + "\r\n";
    }
    return out;
}

class RoundTrip : public ::testing::Test {
  protected:
    void TearDown() override { release_table(); }
};

struct Case {
    const char* what;
    std::string line;  // the first record line, as bytes
};

using namespace std::string_literals;

// The s suffix keeps NULs as part of the string. Literals are split after \0 where a digit
// follows, because "\012" would be one octal escape, a line feed, and not NUL, 1, 2.
const Case kCases[] = {
    {"NUL inside a comment", "1     146.5200   N N ab\0cd tail of the comment"s},
    {"NUL leading a channel number",
     "\0"s
     "12  146.5200   N N x"},
    {"a channel number of NULs only",
     "\0\0"s
     " 146.5200   Y N x"},
    {"NUL inside a channel number",
     "1\0"s
     "2   146.5200   N Y x"},
    {"NUL in the frequency",
     "3     14\0"s
     "6.5200 N N x"},
    {"NUL ending a full comment", "4     146.5200   N N "s + std::string(46, 'c') + "\0"s},
    {"high bytes everywhere", "\xFF\xFE     \xFF\xB0\xDB.\xFF\xFF\xFF\xFF\xFF\xFF N N \xFF\xFF"},
    {"a lone CR in the comment", "5     146.5200   N N a\rb"},
    {"a CR ending the comment", "6     146.5200   N N abc\r"},
    {"a line end inside the frequency", "7 14\n6.52000 Y N after"},
    {"a CR line end inside the frequency", "8 1\r\n46.5200 Y N after"},
    {"tabs and form feeds inside fields", "9\t1\t46.5\f200 N\tN \tcomment\v"},
    {"control bytes in the comment", "10    146.5200   N N \x01\x1a\x1b[2J\x7f"},
    {"a frequency with leading blanks in the writer's layout",
     "11      46.52    N N "s + std::string(47, 'x')},
};

TEST_F(RoundTrip, EveryAcceptedTableReadsBackTheSame) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The case's line and 14 filler records make up the 15 that the first line announces.
        std::string input = "15\r\n" + c.line + "\r\n" + blank_records(20, 14);
        ScanResult first = read_text(input);
        ASSERT_EQ(first.status, ScanStatus::ok) << first.message;
        std::vector<Fields> want = snapshot();
        std::string written = format_scanner();

        ScanResult again = read_text(written);
        ASSERT_EQ(again.status, ScanStatus::ok) << again.message;
        EXPECT_EQ(snapshot(), want);
        EXPECT_EQ(format_scanner(), written);
    }
}

TEST_F(RoundTrip, NulBytesAreWrittenNotCut) {
    ASSERT_EQ(
        read_text("15\r\n1     146.5200   N N ab\0cd"s + "\r\n" + blank_records(20, 14)).status,
        ScanStatus::ok);
    // Skips the four bytes of "15\r\n" and takes one 70-byte record. The NUL counts as a column:
    // five comment bytes and 42 blanks fill the 47.
    std::string line = format_scanner().substr(4, 70);
    EXPECT_EQ(line, "1     146.5200   N N ab\0cd"s + std::string(42, ' ') + "\r\n");
}

TEST_F(RoundTrip, RecordFormatterMatchesTheTableText) {
    ASSERT_EQ(read_text("15\r\n" + blank_records(1, 15)).status, ScanStatus::ok);
    std::string lines;
    char buf[kRecordTextMax];
    for (int i = 0; i < table.num_channels; ++i)
        lines.append(buf, format_record(table.data[i], buf));
    EXPECT_EQ("15\r\n" + lines, format_scanner());
}

}  // namespace
