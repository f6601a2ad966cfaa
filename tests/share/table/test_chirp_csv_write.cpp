// CHIRP CSV written back: only what the user changed, through the safe save
// and the recovery file, and the table used like a scanner file's.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "share/app/lifecycle.h"
#include "share/input/keys.h"
#include "share/screen/screen.h"
#include "share/table/chirp_csv.h"
#include "share/table/chirp_rows.h"
#include "share/table/scanner_file.h"
#include "share/table/sort.h"
#include "test_files.h"

namespace fs = std::filesystem;
using chirp_csv::csv;

namespace {

class ChirpCsv : public ::testing::Test {
  protected:
    void TearDown() override {
        release_table();
        table.changes_made = 0;
        table.filename.clear();
    }
    // Loads `text` as tonegrid does at start-up.
    fs::path load(const std::string& text, const std::string& name = "radio.csv") {
        fs::path p = tmp.write(name, text);
        EXPECT_EQ(load_table(p.string()), -1);
        EXPECT_TRUE(csv.active);
        return p;
    }
    channel_struct& rec(int i) { return table.data[i]; }
    void set_comment(int i, const std::string& text) {
        std::memset(rec(i).comment, ' ', 47);
        std::memcpy(rec(i).comment, text.data(), text.size());
    }
    TempDir tmp{"tg_chirp"};
};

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

    rec(0).delay = 1;                                 // file has no Delay column: others empty
    rec(1).lockout = 1;                               // P row locked out: S
    rec(2).lockout = 0;                               // S row released: empty
    set_comment(2, "New, \x82t\xE9");                 // code page text to UTF-8, quoted
    std::memcpy(rec(3).frequency, "148.1     ", 10);  // edited frequency
    table.changes_made = 1;
    sort_by_comment();  // the display order never reaches the file

    std::string error;
    ASSERT_TRUE(save_scanner_file(p.string(), &error)) << error;
    const std::string expected =
        kNewHeader + ",Delay\r\n" +
        new_row("1", "\xE6\x9D\xB1\xE4\xBA\xAC", "145.500000", "", "\"keep, \"\"me\"\"\"") +
        ",Y\r\n" + new_row("2", "\"Quoted\"", "146.520000", "S") + ",\r\n" +
        new_row("3", "\"New, \xC3\xA9t\xCE\x98\"", "147.000000", "") + ",\r\n" +
        new_row("4", "Four", "148.1") + ",\r\n";
    EXPECT_EQ(slurp(p), expected);

    // Lockout off again brings the P back; the Delay column stays while a
    // delay is set.
    rec(1).lockout = 0;
    std::string again = format_table();
    EXPECT_NE(again.find(new_row("2", "\"Quoted\"", "146.520000", "P") + ",\r\n"),
              std::string::npos)
        << again;
    rec(0).delay = 0;
    EXPECT_EQ(format_table().find(",Delay"), std::string::npos);
}

TEST_F(ChirpCsv, AddedColumnsGoLastKeepingLineEndsAndExtraFields) {
    // LF line ends, a row with a field more than the header, no final line end.
    const std::string text = "Location,Frequency,Mode\n1,1.000000,FM\n2,2.000000,AM,extra";
    fs::path p = load(text);
    EXPECT_EQ(format_table(), text);
    rec(0).delay = 1;
    rec(1).lockout = 1;
    set_comment(1, "Two");
    EXPECT_EQ(format_table(),
              "Location,Frequency,Mode,Name,Skip,Delay\n1,1.000000,FM,,,Y\n"
              "2,2.000000,AM,Two,S,,extra");
}

TEST_F(ChirpCsv, UnchangedTableIsWrittenByteForByteAndRecoveryFilesAreCsv) {
    const std::string text = "\xEF\xBB\xBF" + kOldHeader + "\r\n\r\n" +
                             old_row("\"10\"", "\"a\"\"b\"", "146.520000", "P") + "\r\n" +
                             old_row("11", "caf\xC3\xA9", "1296.000000") + "\r\n";
    fs::path p = load(text);
    table.changes_made = 1;
    std::string error;
    ASSERT_TRUE(save_scanner_file(p.string(), &error)) << error;
    EXPECT_EQ(slurp(p), text);

    std::memcpy(rec(0).frequency, "  1 46.5  ", 10);  // blanks the editor let in
    std::string recovery = write_recovery_file(&error);
    ASSERT_NE(recovery, "") << error;
    EXPECT_EQ(recovery, p.string() + ".recovery");
    std::string expected = text;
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
    EXPECT_EQ(slurp(tmp / "other.csv"), expected);
}

TEST_F(ChirpCsv, ScannerFileAfterACsvIsAScannerFileAgain) {
    load("Location,Frequency\n1,1\n");
    std::string scn = "15\r\n";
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
    screen = ScreenState{};
    for (uint8_t key : {uint8_t('3'), uint8_t('+'), uint8_t('9'), uint8_t('-')})
        EXPECT_EQ(process_char(key, 0, table.num_channels), 0) << key;
    for (uint8_t scan : {uint8_t(0x51), uint8_t(0x76), uint8_t(0x50)}) {
        con::push_key(scan);
        EXPECT_EQ(process_char(0, 0, table.num_channels), 0) << int(scan);
    }
}

}  // namespace
