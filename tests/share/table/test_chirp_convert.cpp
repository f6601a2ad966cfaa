// CHIRP CSV and the scanner file converted both ways, and the --convert
// command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "share/table/chirp_csv.h"
#include "share/table/chirp_rows.h"
#include "share/table/scanner_file.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Conversions.

// A scanner file record line.
std::string scn_line(const std::string& num, const std::string& freq, bool lockout, bool delay,
                     const std::string& comment) {
    // The fields and the blanks between them take 5+1+10+1+1+1+1+1+47 = 68 characters, 70 bytes
    // with the line end.
    return pad(num, 5) + " " + pad(freq, 10) + " " + (lockout ? "Y" : "N") + " " +
           (delay ? "Y" : "N") + " " + pad(comment, 47) + "\r\n";
}

TEST(ChirpConvert, ScannerRecordsToCsv) {
    std::vector<channel_struct> recs;
    auto add = [&](const std::string& num, const std::string& freq, bool lo, bool dly,
                   const std::string& comment) {
        // The record starts zeroed, and snprintf bounds each text by its array and ends it with a
        // null. Frequency and comment are padded with blanks to 10 and 47, so the converter has to
        // trim them before it writes a field.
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
    add("5", "108", false, false, "");
    // Together with channel 5 this pins the edges of the AM choice: 108 itself gives AM, while one
    // hertz above 137 MHz gives FM.
    add("6", "137.000001", false, false, "");
    // A zero frequency alone does not make a channel free: the name earns this one a row, with
    // 0.000000 as its frequency.
    add("7", "0", false, false, "named but no frequency");
    add("8", "1296.0000", false, true, "");
    int count = 0;
    std::string error;
    std::string text =
        chirp_csv::scanner_records_to_csv(recs.data(), int(recs.size()), &count, &error);
    EXPECT_EQ(error, "");
    // Eight records less the two free ones, channels 2 and 3.
    EXPECT_EQ(count, 6);
    // The fields between Frequency and Mode are the same in each row, since a scanner record has
    // nothing to put there. Mode, TStep, Skip and the rest follow in the expected rows.
    const std::string tail = ",,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,";
    // Channel 8 has its delay set, so Delay is appended to the header and every row then carries Y
    // or N. The comment byte \x82 comes out as the UTF-8 pair \xC3\xA9, and quotes inside a quoted
    // name are doubled.
    EXPECT_EQ(text, kNewHeader + ",Delay\r\n" + "1,\"Calling, \"\"2m\"\"\",146.520000" + tail +
                        "FM,5.00,,,,,,,,N\r\n" + "4,Air \xC3\xA9,121.500000" + tail +
                        "AM,5.00,S,,,,,,,N\r\n" + "5,,108.000000" + tail + "AM,5.00,,,,,,,,N\r\n" +
                        "6,,137.000001" + tail + "FM,5.00,,,,,,,,N\r\n" +
                        "7,named but no frequency,0.000000" + tail + "FM,5.00,,,,,,,,N\r\n" +
                        "8,,1296.000000" + tail + "FM,5.00,,,,,,,,Y\r\n");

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
    // Each bad record follows the good channel 1, which also makes the last case a duplicate.
    // add() appends to recs, so the record is copied out and popped again to leave recs with its
    // eight entries.
    for (const Bad& b : bad) {
        std::vector<channel_struct> one = {recs[0]};
        add(b.num, b.freq, false, false, "");
        one.push_back(recs.back());
        recs.pop_back();
        // One bad record fails the whole conversion: the text is empty, with no rows for the good
        // channel, and the error names the channel.
        EXPECT_EQ(chirp_csv::scanner_records_to_csv(one.data(), 2, &count, &error), "");
        EXPECT_EQ(error, b.error);
    }
    // One is free by a zero frequency, the other by a blank one. With no row left to write the
    // result is an error, not a CSV with only a header.
    std::vector<channel_struct> free_only = {recs[1], recs[2]};
    EXPECT_EQ(chirp_csv::scanner_records_to_csv(free_only.data(), 2, &count, &error), "");
    EXPECT_EQ(error, "no channels to write: every channel is free");
}

class ChirpConvertRun : public ::testing::Test {
  protected:
    // The program runs with the scratch directory as its working directory, so bare names resolve
    // there and its messages repeat them just as given.
    RunResult convert(const std::string& in, const std::string& out) {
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
    // Rows keep the file's order, not the order of their numbers. Skip P is not a lockout,
    // 1296.000000 has 11 characters and loses its last zero in the 10-wide field, and a character
    // the scanner's character set lacks becomes a question mark.
    std::string expected = "15\r\n" + scn_line("3", "146.520000", true, false, "Caf\x82") +
                           scn_line("9", "1296.00000", false, false, "a, b") +
                           scn_line("5", "27.185000", false, false, "?");
    // Three channels need twelve more to reach the minimum of 15. The free ones are numbered on
    // from the highest Location, 9, so they run from 10 to 21 and cannot collide with a used
    // number.
    for (int n = 10; n <= 21; ++n)
        expected += scn_line(std::to_string(n), "000.000", false, false, "");
    EXPECT_EQ(slurp(tmp / "out.scn"), expected);

    // And back: the free channels get no row.
    r = convert("out.scn", "back.csv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3 channels written to back.csv\n");
    // All three channels are FM, so the mode and step can be part of the common tail. No channel
    // has a delay, hence no Delay column, and what the scanner file could not hold stays lost: the
    // P and the original third name.
    const std::string tail = ",,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,FM,5.00,";
    EXPECT_EQ(slurp(tmp / "back.csv"), kNewHeader + "\r\n" + "3,Caf\xC3\xA9,146.520000" + tail +
                                           "S,,,,,,\r\n" + "9,\"a, b\",1296.000000" + tail +
                                           ",,,,,,\r\n" + "5,?,27.185000" + tail + ",,,,,,\r\n");
}

TEST_F(ChirpConvertRun, ErrorsExitOneWithOneLineAndNeverReplaceAFile) {
    tmp.write("good.csv", "Location,Frequency\n1,1\n");
    tmp.write("bad.csv", "Location,Frequency\n1,1\n1,2\n");
    tmp.write("exists", "precious");
    // The file has its full 15 records, so only the frequency of channel 1 can be what stops it.
    std::string scn = "15\r\n" + scn_line("1", "1x", false, false, "");
    for (int n = 2; n <= 15; ++n) scn += scn_line(std::to_string(n), "1", false, false, "");
    tmp.write("bad.scn", scn);
    // The first line promises 15 records and one follows.
    tmp.write("short.scn", "15\r\n" + scn_line("1", "1", false, false, ""));
    tmp.write("text.txt", "hello\n");
    tmp.write("empty", "");
    struct Case {
        std::string in, out, err;
    } cases[] = {
        {"good.csv", "exists", "tonegrid: exists: File exists\n"},
        {"missing.csv", "o1", "tonegrid: missing.csv: No such file or directory\n"},
        {"bad.csv", "o2", "tonegrid: bad.csv, line 3: Location 1 is also on line 2\n"},
        {"bad.scn", "o3.csv",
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
    // Where the output is at fault the input is good.csv, so the message can only come from the
    // output side. Each failure gives status 1, one line on stderr and nothing on stdout.
    for (const Case& c : cases) {
        RunResult r = convert(c.in, c.out);
        EXPECT_EQ(r.status, 1) << c.in;
        EXPECT_EQ(r.out, "") << c.in;
        EXPECT_EQ(r.err, c.err) << c.in;
    }
    EXPECT_EQ(slurp(tmp / "exists"), "precious");
    // Only the inputs remain: none of the outputs o1 to o6 exists, and no temporary file is left
    // behind.
    EXPECT_EQ(file_names(tmp.path()),
              (std::vector<std::string>{"bad.csv", "bad.scn", "empty", "exists", "good.csv",
                                        "short.scn", "text.txt"}));
}

TEST_F(ChirpConvertRun, CommandLineNeedsBothNames) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--convert"},
                                          {"--convert", "a"},
                                          {"--convert", "a", "b", "c"},
                                          {"--convert", "a", "b", "--convert", "c", "d"}}) {
        args.insert(args.begin(), TONEGRID_BIN);
        RunResult r = run_program(tmp.path(), args);
        // Wrong usage ends with 2, which tells it apart from a conversion that failed with 1.
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_NE(r.err.find("--convert"), std::string::npos) << r.err;
    }
    tmp.write("in.csv", "Location,Frequency\n1,1\n");
    // The input name may also be joined to the option with an equals sign; the output name is then
    // the next argument.
    RunResult r = run_program(tmp.path(), {TONEGRID_BIN, "--convert=in.csv", "out.scn"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(tmp / "out.scn"));
}

// ---------------------------------------------------------------------------
// Round trips.

double as_number(const char* text) {
    // Frequencies are compared by value because the trip through CSV rewrites their text: 146.52
    // comes back as 146.520000.
    return std::strtod(text, nullptr);
}

TEST_F(ChirpConvertRun, ScannerFileToCsvToScannerFileKeepsEveryChannel) {
    std::string scn = "16\r\n";
    const char* freqs[] = {"146.52",    "27.185",  "1296.0",  "0.5",      "162.550000", "121.5",
                           "446.00625", "9999",    "118.000", "1.000001", "30",         "50.125",
                           "7.2",       "144.390", "433.92",  "5.8"};
    // Sixteen channels with nonzero frequencies pass the minimum of 15 without filling, and none
    // is dropped as free, so both files hold the same count. The different divisors mix lockout,
    // delay and comment: channel 1 has all three, channel 2 none.
    for (int i = 0; i < 16; ++i) {
        std::string comment = i % 3 == 0 ? "Ch " + std::to_string(i) + " \x82\x9C\xE1" : "";
        if (i == 4) comment = "quote \" and, comma";
        scn += scn_line(std::to_string(i + 1), freqs[i], i % 2 == 0, i % 5 == 0, comment);
    }
    tmp.write("a.scn", scn);
    ASSERT_EQ(convert("a.scn", "b.csv").status, 0);
    RunResult r = convert("b.csv", "c.scn");
    ASSERT_EQ(r.status, 0) << r.err;

    // ASSERT macros return without a value, so the lambda hands its records back through a
    // pointer.
    auto read_back = [&](const std::string& name, std::vector<channel_struct>* out) {
        FILE* f = std::fopen((tmp / name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int16_t n = 0;
        ScanResult res = read_scanner_checked(f, &n);
        std::fclose(f);
        ASSERT_EQ(res.status, ScanStatus::ok) << res.message;
        // The reader leaves its records in the global table, so they are copied out before
        // release_table() and the next read.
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
    // Twenty rows need no filling. The numbers step by 3 from 100 to 157, so gaps must survive,
    // and each frequency is exactly 10 characters, such as 140.125000, so the scanner field cuts
    // nothing.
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
        const chirp_csv::Columns& col = state.columns;
        // Fields are picked through the parsed column positions, not fixed ones, because the input
        // has the old header and the converted file need not share its layout.
        for (const auto& row : state.rows)
            out.push_back({row.fields[size_t(col.location)], row.fields[size_t(col.name)],
                           row.fields[size_t(col.frequency)], row.fields[size_t(col.skip)]});
        return out;
    };
    auto a = rows("a.csv"), c = rows("c.csv");
    // Two empty lists would compare equal, so the count is checked first.
    EXPECT_EQ(a.size(), 20u);
    EXPECT_EQ(a, c);
}

}  // namespace
