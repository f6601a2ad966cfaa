// A channel's details in a CHIRP CSV: read from their columns, rewritten only
// where they changed, added where the file lacks them; the conversions'
// summaries of what a scanner file cannot keep; and a scanner file through
// a CSV and back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "share/app/lifecycle.h"
#include "share/table/chirp_csv.h"
#include "share/table/chirp_rows.h"
#include "share/table/scanner_file.h"
#include "test_files.h"

namespace fs = std::filesystem;
using chirp_csv::csv;
using namespace channel_details;

namespace {

// A row under the old header with the details' columns given.
std::string row(const std::string& loc, const std::string& freq, const std::string& duplex,
                const std::string& offset, const std::string& tone, const std::string& ctone,
                const std::string& dtcs, const std::string& mode, const std::string& step) {
    // The name, the fixed 88.5 and NN, and the five empty fields at the end fill the columns that
    // no argument sets. Arguments are not quoted, so they must hold no comma or quote. The field
    // count has to equal that of kOldHeader, or reading refuses the row.
    return loc + ",," + freq + "," + duplex + "," + offset + "," + tone + ",88.5," + ctone + "," +
           dtcs + ",NN," + mode + "," + step + ",,,,,";
}

// A channel whose details all have default values, so converting it to a scanner file reports
// nothing as dropped.
std::string plain(const std::string& loc, const std::string& freq) {
    return row(loc, freq, "", "0.000000", "", "88.5", "023", "FM", "5.00");
}

std::string scn_line(const std::string& num, const std::string& freq, bool lockout, bool delay,
                     const std::string& comment) {
    // The lockout flag comes before the delay flag. The widths add up to 68 characters before the
    // CR LF.
    return pad(num, 5) + " " + pad(freq, 10) + " " + (lockout ? "Y" : "N") + " " +
           (delay ? "Y" : "N") + " " + pad(comment, 47) + "\r\n";
}

class ChirpDetails : public ::testing::Test {
  protected:
    // The table is global, so whatever a test loaded must be released before the next test starts.
    void TearDown() override {
        release_table();
        table.changes_made = 0;
        table.filename.clear();
    }
    // load_table returns -1 when it succeeds. A failed ASSERT here leaves only this helper; the
    // calling test goes on.
    void load(const std::string& text) {
        fs::path p = tmp.write("radio.csv", text);
        ASSERT_EQ(load_table(p.string()), -1);
        ASSERT_TRUE(csv.active);
    }
    // Runs the real program in the temporary directory, so names are relative to it and this
    // process's own table is not touched.
    RunResult convert(const std::string& in, const std::string& out) {
        return run_program(tmp.path(), {TONEGRID_BIN, "--convert", in, out});
    }
    TempDir tmp{"tg_chirp_details"};
};

TEST_F(ChirpDetails, ReadFromTheirColumns) {
    load(kOldHeader + "\n" +
         row("1", "154.430000", "+", "0.600000", "TSQL", "114.8", "023", "NFM", "12.50") + "\n" +
         row("2", "453.100000", "", "0.000000", "DTCS", "88.5", "155", "FM", "6.25") + "\n" +
         row("3", "146.520000", "-", "0.600000", "Tone", "88.5", "023", "WFM", "5.00") + "\n" +
         row("4", "147.000000", "off", "0.000000", "Cross", "88.5", "023", "Auto", "") + "\n" +
         row("5", "147.500000", "", "0.000000", "TSQL", "114.7", "023", "AM", "5.00") + "\n");
    // Stops before data[4] is read if a row went missing.
    ASSERT_EQ(table.num_channels, 5);
    // The Tone column chooses which value column counts: TSQL takes cToneFreq, here 114.8, and
    // leaves the 023 beside it alone, while row 2 takes its 155 from DtcsCode and ignores the
    // 88.5.
    const Details& a = table.data[0].details;
    EXPECT_EQ(a.mode, Mode::nfm);
    EXPECT_EQ(tone_text(a), "TSQL 114.8");
    EXPECT_EQ(a.duplex, Duplex::plus);
    EXPECT_EQ(a.offset_hz, 600000);
    // Steps are kept in units of 10 Hz so that 6.25 kHz stays a whole number, 625; 12.50 kHz is
    // 1250. Offsets are kept in Hz, so 0.600000 MHz is 600000.
    EXPECT_EQ(a.step_10hz, 1250u);
    EXPECT_EQ(tone_text(table.data[1].details), "DTCS 155");
    EXPECT_EQ(table.data[1].details.step_10hz, 625u);
    // CHIRP's Tone is sent, not listened for; a mode the window lacks is other.
    EXPECT_EQ(tone_text(table.data[2].details), "Tone 88.5");
    EXPECT_EQ(table.data[2].details.mode, Mode::other);
    EXPECT_EQ(table.data[3].details.tone, ToneKind::other);
    EXPECT_EQ(table.data[3].details.mode, Mode::automatic);
    EXPECT_EQ(table.data[3].details.duplex, Duplex::off);
    // An empty step field reads as 0.
    EXPECT_EQ(table.data[3].details.step_10hz, 0u);
    // No standard tone: kept as the file says, not shown as one.
    EXPECT_EQ(table.data[4].details.tone, ToneKind::other);
}

TEST_F(ChirpDetails, ChangedDetailsRewriteOnlyTheirFields) {
    // Never edited, so it must come back unchanged except for the empty fields of added columns.
    const std::string second = plain("2", "147.000000");
    const std::string start =
        row("1", "154.430000", "", "0.000000", "TSQL", "100.0", "023", "FM", "5.00");
    // `first` is the whole first row as expected, while header_added and second_added are just
    // what is appended to the header and the second row. Setting the priority, for example,
    // appends ",Priority" to the header, ",1" to the first row and "," to the second. Changing to
    // a DCS code or to no tone leaves the 100.0 in cToneFreq as it was.
    struct Case {
        const char* what;
        std::function<void(Details*)> change;
        std::string header_added, first, second_added;
    } cases[] = {
        {"nothing", [](Details*) {}, "", start, ""},
        {"mode", [](Details* d) { d->mode = Mode::nfm; }, "",
         row("1", "154.430000", "", "0.000000", "TSQL", "100.0", "023", "NFM", "5.00"), ""},
        {"CTCSS tone", [](Details* d) { parse_tone("114.8", d); }, "",
         row("1", "154.430000", "", "0.000000", "TSQL", "114.8", "023", "FM", "5.00"), ""},
        {"DCS code", [](Details* d) { parse_tone("D155", d); }, "",
         row("1", "154.430000", "", "0.000000", "DTCS", "100.0", "155", "FM", "5.00"), ""},
        {"no tone", [](Details* d) { parse_tone("none", d); }, "",
         row("1", "154.430000", "", "0.000000", "", "100.0", "023", "FM", "5.00"), ""},
        {"duplex and offset",
         [](Details* d) {
             // 5000000 Hz is written as "5.000000", in MHz with six decimals like the field it
             // replaces.
             d->duplex = Duplex::minus;
             d->offset_hz = 5000000;
         },
         "", row("1", "154.430000", "-", "5.000000", "TSQL", "100.0", "023", "FM", "5.00"), ""},
        {"tuning step", [](Details* d) { d->step_10hz = 1250; }, "",
         row("1", "154.430000", "", "0.000000", "TSQL", "100.0", "023", "FM", "12.50"), ""},
        {"priority", [](Details* d) { d->priority = true; }, ",Priority", start + ",1", ","},
        {"delay time",
         [](Details* d) {
             // The second channel has no known delay time, so its field in the new column stays
             // empty rather than 0.
             d->delay_known = true;
             d->delay_seconds = -5;
         },
         ",DelaySeconds", start + ",-5", ","},
    };
    for (const Case& c : cases) {
        const std::string file = kOldHeader + "\r\n" + start + "\r\n" + second + "\r\n";
        load(file);
        c.change(&table.data[0].details);
        EXPECT_EQ(chirp_csv::format_table_csv(), kOldHeader + c.header_added + "\r\n" + c.first +
                                                     "\r\n" + second + c.second_added + "\r\n")
            << c.what;
        // TearDown runs once after the whole loop, so each case has to release its own table
        // before the next load.
        release_table();
    }
}

// The scanner's own tones, which CHIRP has no Tone for, stand in
// ScannerTone beside an empty Tone; a tone chosen here takes their place.
TEST_F(ChirpDetails, TheScannersOwnTonesKeepTheirColumn) {
    // Row 3 has a ScannerTone that is not recognised: it reads as `other` and is still written
    // back as "maybe".
    load(
        "Location,Frequency,Tone,ScannerTone\n1,146.52,,search\n2,147,,no tone\n"
        "3,148,,maybe\n4,149,,\n");
    EXPECT_EQ(table.data[0].details.tone, ToneKind::search);
    EXPECT_EQ(table.data[1].details.tone, ToneKind::no_tone);
    EXPECT_EQ(table.data[2].details.tone, ToneKind::other);
    EXPECT_EQ(table.data[3].details.tone, ToneKind::none);
    EXPECT_TRUE(table.data[3].details.tone_known) << "the Tone column says: no tone";
    parse_tone("search", &table.data[0].details);  // unchanged: no rewrite
    // Choosing a DCS code fills Tone with DTCS and empties ScannerTone, so the two columns never
    // contradict each other in this row.
    parse_tone("D023", &table.data[1].details);
    parse_tone("no tone", &table.data[3].details);
    // The DCS code of row 2 brings in the DtcsCode column, and the other rows then get its
    // default, 023. That value alone therefore does not mean a row uses DCS; its Tone does.
    EXPECT_EQ(chirp_csv::format_table_csv(),
              "Location,Frequency,Tone,ScannerTone,DtcsCode\n1,146.52,,search,023\n"
              "2,147,DTCS,,023\n3,148,,maybe,023\n4,149,,no tone,023\n");
    release_table();
    // A file without the columns gets them when a channel needs them.
    load("Location,Frequency\n1,146.52\n2,147\n");
    // With no tone column at all the tone is unknown, unlike row 4 above, where an empty Tone
    // field counted as an answer.
    EXPECT_FALSE(table.data[0].details.tone_known);
    parse_tone("D023", &table.data[0].details);
    // Case does not matter on input; the file gets "search" in lower case.
    parse_tone("Search", &table.data[1].details);
    EXPECT_EQ(chirp_csv::format_table_csv(),
              "Location,Frequency,Tone,DtcsCode,ScannerTone\n1,146.52,DTCS,023,\n"
              "2,147,,023,search\n");
}

TEST_F(ChirpDetails, ColumnsTheFileLacksAreAddedWithChirpsDefaults) {
    load("Location,Frequency\n1,146.52\n2,147\n");
    // Each edit needs columns the other row has no value for. Row 1 gets Mode FM because of row 2,
    // and row 2 gets an empty Tone and 88.5 because of row 1. The tone is set first, yet Mode is
    // the first column added, so the order of edits does not decide the order of columns.
    parse_tone("114.8", &table.data[0].details);
    table.data[1].details.mode = Mode::nfm;
    EXPECT_EQ(chirp_csv::format_table_csv(),
              "Location,Frequency,Mode,Tone,cToneFreq\n1,146.52,FM,TSQL,114.8\n2,147,NFM,,88.5\n");
}

// What each conversion says at its end.
TEST_F(ChirpDetails, ConversionsSayWhatTheyDrop) {
    // The summary counts channels, not fields: row 1 has both a duplex and an offset but adds one
    // to Duplex/Offset. The three 12.50 steps give TStep (3). AM on 118.100000 is not reported,
    // whereas AM on 27.185000 in `tones` is.
    const std::string fire =
        kOldHeader + "\n" +
        row("1", "154.430000", "+", "0.600000", "", "88.5", "023", "NFM", "12.50") + "\n" +
        row("2", "154.445000", "", "0.000000", "", "88.5", "023", "NFM", "12.50") + "\n" +
        row("3", "118.100000", "", "0.000000", "", "88.5", "023", "AM", "12.50") + "\n";
    // The 2 second delay is reported here because no delay flag goes with it; in `scan` the same 2
    // beside Delay Y is not, but 5 is. TSQL and DTCS are counted together as Tone, while modes are
    // listed one by one.
    const std::string tones =
        kOldHeader + ",Priority,DelaySeconds\n" +
        row("1", "27.185000", "", "0.000000", "TSQL", "114.8", "023", "AM", "5.00") + ",1,2\n" +
        row("2", "146.520000", "", "0.000000", "DTCS", "88.5", "155", "Auto", "5.00") + ",,\n";
    // Every channel has a frequency, since a free one would not be counted when converting to CSV.
    std::string scn = "15\r\n";
    for (int n = 1; n <= 15; ++n)
        scn += scn_line(std::to_string(n), "146.520000", false, false, "");
    // As --scanner-read writes it: a delay flag's 2 s and a CHIRP default
    // come back, the repeater's details and the tone search do not.
    const std::string scan =
        "Location,Name,Frequency,Tone,cToneFreq,Mode,Skip,Delay,DelaySeconds,Priority,"
        "ScannerTone\r\n"
        "1,Calling,146.520000,,88.5,FM,,Y,2,0,\r\n"
        "2,Tower,118.100000,,88.5,AM,S,N,0,0,\r\n"
        "3,Repeater,146.940000,TSQL,100.0,NFM,,Y,5,1,\r\n"
        "4,Search,462.562500,,88.5,FM,,Y,2,0,search\r\n";
    tmp.write("scan.csv", scan);
    tmp.write("fire.csv", fire);
    tmp.write("tones.csv", tones);
    tmp.write("plain.csv", kOldHeader + "\n" + plain("1", "146.520000") + "\n");
    // 50 characters, three more than the comment holds, so the summary reports a cut name as well
    // as the lost mode.
    tmp.write("long.csv",
              "Location,Name,Frequency,Mode\n1," + std::string(50, 'x') + ",146.52,NFM\n");
    tmp.write("a.scn", scn);
    // `line` is the entire standard output without its line end. A scanner file is filled up to 15
    // channels, which is why the three rows of fire.csv are reported as 15, but as 3 when copied
    // to another CSV.
    struct Case {
        std::string in, out, line;
    } cases[] = {
        {"fire.csv", "fire.scn",
         "15 channels written to fire.scn; not kept: Mode NFM (2), Duplex/Offset (1), TStep (3)"},
        {"tones.csv", "tones.scn",
         "15 channels written to tones.scn; not kept: Mode AM (1), Mode Auto (1), Tone (2), "
         "DelaySeconds (1), Priority (1)"},
        {"plain.csv", "plain.scn", "15 channels written to plain.scn"},
        {"scan.csv", "scan.scn",
         "15 channels written to scan.scn; not kept: Mode NFM (1), Tone (2), DelaySeconds (1), "
         "Priority (1)"},
        {"long.csv", "long.scn",
         "15 channels written to long.scn; 1 Name cut to the comment's 47 characters; not kept: "
         "Mode NFM (1)"},
        {"fire.csv", "copy.csv", "3 channels written to copy.csv"},
        {"a.scn", "b.scn", "15 channels written to b.scn"},
        {"a.scn", "a.CSV", "15 channels written to a.CSV"},
        {"a.scn", "no-extension", "15 channels written to no-extension"},
    };
    for (const Case& c : cases) {
        RunResult r = convert(c.in, c.out);
        // Dropped details are no error: the status stays 0.
        EXPECT_EQ(r.status, 0) << c.in << " " << r.err;
        EXPECT_EQ(r.out, c.line + "\n") << c.in;
    }
    // The same kind is a copy; OUT's name, not IN's content, gives the kind.
    EXPECT_EQ(slurp(tmp / "copy.csv"), fire);
    EXPECT_EQ(slurp(tmp / "b.scn"), scn);
    EXPECT_EQ(slurp(tmp / "no-extension"), scn);
    // The extension counts in upper case too, so a.CSV starts with the CSV header, while a name
    // without an extension gave a scanner file.
    EXPECT_EQ(slurp(tmp / "a.CSV").rfind(kNewHeader, 0), 0u);
}

TEST_F(ChirpDetails, ScannerFileThroughCsvAndBackKeepsEveryChannel) {
    // Free channels first, between and after the used ones, numbered out of
    // order; a channel on 0 MHz with a flag is not free.
    std::string scn = "20\r\n";
    // Indexed by channel number, so element 0 is unused; a null pointer marks a free channel.
    const char* used[21] = {};
    used[2] = "146.520000";
    used[5] = "118.100000";
    // Its lockout flag, set below for n == 6, is what keeps this channel from being taken for a
    // free one.
    used[6] = "0.000000";
    used[9] = "162.550000";
    used[15] = "27.185000";
    // Channels 7 and 20 have changed places. A conversion that sorted or renumbered the channels
    // would fail the byte comparison at the end.
    const int order[20] = {1, 2, 3, 4, 5, 6, 20, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 7};
    for (int n : order) {
        const bool free = used[n] == nullptr;
        // Free channels are written as "000.000" and channel 6 as "0.000000", so the comparison
        // also notices if one is turned into the other.
        scn += scn_line(std::to_string(n), free ? "000.000" : used[n], n == 6, n == 9,
                        free || n == 6 ? "" : "Ch " + std::to_string(n));
    }
    tmp.write("a.scn", scn);
    RunResult r = convert("a.scn", "b.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    // Channels 2, 5, 6, 9 and 15. The other fifteen get no rows of their own and survive through
    // the Free column.
    EXPECT_EQ(r.out, "5 channels written to b.csv\n");
    EXPECT_NE(slurp(tmp / "b.csv").find(",Free\r\n"), std::string::npos);
    r = convert("b.csv", "c.scn");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "20 channels written to c.scn\n");
    EXPECT_EQ(slurp(tmp / "c.scn"), scn);

    // Fifteen channels, the free ones after the last row numbered on as the
    // conversion back adds them, but two between the rows too.
    std::string few = "15\r\n";
    // Channels 1 and 4 are used. Numbering on after the last row restores 5 to 15 without help,
    // but 2 and 3 lie between the rows and can come back only through the Free column.
    for (int n = 1; n <= 15; ++n)
        few += scn_line(std::to_string(n), n == 1 || n == 4 ? "146.520000" : "000.000", false,
                        false, n == 1 || n == 4 ? "Ch" : "");
    tmp.write("few.scn", few);
    r = convert("few.scn", "few.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    // The first row follows directly after the header and is channel 1.
    EXPECT_NE(slurp(tmp / "few.csv").find(",Free\r\n1,"), std::string::npos);
    r = convert("few.csv", "few2.scn");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(tmp / "few2.scn"), few);

    // A Free column that lists a channel twice, or is no list, is refused.
    for (const char* bad : {"3 3", "x", "2-1", "<"}) {
        // "3 3" names a channel twice, "2-1" runs backwards, and "x" and "<" are no list at all.
        tmp.write("bad.csv", "Location,Frequency,Free\n1,1," + std::string(bad) + "\n");
        r = convert("bad.csv", "bad.scn");
        // A failed conversion exits with 1, unlike the 255 of a start-up that cannot use its CSV.
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.err.find("bad.csv: line 2: Free"), std::string::npos) << r.err;
        // The refusal must come before any output is created. The same output name is used in
        // every round, so a file left by one would also fail the rounds after it.
        EXPECT_FALSE(fs::exists(tmp / "bad.scn"));
    }
}

}  // namespace
