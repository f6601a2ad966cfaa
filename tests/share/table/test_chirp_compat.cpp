// Compatibility with CHIRP itself: its generic CSV driver, run under Debian's
// python3, loads every CSV tonegrid writes, and tonegrid opens what CHIRP
// wrote. The driver comes from an installed CHIRP or from Debian's package,
// fetched and unpacked into a scratch directory; without either the tests
// skip and say why.
#include <glob.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "share/app/lifecycle.h"
#include "share/scanner/channel_files.h"
#include "share/table/chirp_csv.h"
#include "share/table/scanner_file.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

const char* const kPython = "/usr/bin/python3";
const std::string kScript = std::string(SOURCE_DIR) + "/tests/share/table/chirp_compat.py";

std::vector<std::string> glob_paths(const std::string& pattern) {
    std::vector<std::string> out;
    glob_t g{};
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
    globfree(&g);
    return out;
}

std::string pad(std::string s, size_t w) {
    s.resize(w, ' ');
    return s;
}

std::string scn_line(const std::string& num, const std::string& freq, bool lockout, bool delay,
                     const std::string& comment) {
    return pad(num, 5) + " " + pad(freq, 10) + " " + (lockout ? "Y" : "N") + " " +
           (delay ? "Y" : "N") + " " + pad(comment, 47) + "\r\n";
}

class ChirpCompat : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kPython)) GTEST_SKIP() << kPython << " is not installed";
        std::string note;
        python_path_ = find_chirp(&note);
        if (python_path_.empty()) GTEST_SKIP() << "CHIRP's generic_csv driver not found: " << note;
        RunResult probe = chirp({"probe"});
        if (probe.status != 0)
            GTEST_SKIP() << "CHIRP's driver does not import under " << kPython
                         << " (are python3-future, python3-six and python3-serial installed?): "
                         << probe.err;
    }
    void TearDown() override {
        release_table();
        table.changes_made = 0;
        table.filename.clear();
    }

    // The directory to put on PYTHONPATH for `import chirp`, or "" with why.
    std::string find_chirp(std::string* note) {
        const std::string installed = "/usr/lib/python3/dist-packages";
        if (fs::exists(installed + "/chirp/drivers/generic_csv.py")) return installed;

        std::string deb;
        if (const char* given = std::getenv("TONEGRID_CHIRP_DEB")) deb = given;
        if (deb.empty()) {
            // Debian's package, as apt fetches it (no install: its GUI is not needed).
            fs::path dl = tmp / "download";
            fs::create_directories(dl);
            RunResult r = run_program(
                dl, {"/usr/bin/timeout", "300", "/usr/bin/apt-get", "-q", "download", "chirp"});
            auto got = glob_paths((dl / "chirp_*.deb").string());
            if (!got.empty())
                deb = got[0];
            else
                *note = "'apt-get download chirp' failed: " + r.err;
        }
        if (deb.empty()) {
            for (const char* pattern :
                 {"/var/cache/apt/archives/chirp_*.deb", "/tmp/chirp_*.deb"}) {
                auto got = glob_paths(pattern);
                if (!got.empty()) {
                    deb = got[0];
                    break;
                }
            }
        }
        if (deb.empty()) return "";
        fs::path root = tmp / "chirp";
        fs::create_directories(root);
        RunResult x = run_program(tmp.path(), {"/usr/bin/dpkg", "-x", deb, root.string()});
        std::string lib = (root / "usr/lib/python3/dist-packages").string();
        if (x.status != 0 || !fs::exists(lib + "/chirp/drivers/generic_csv.py")) {
            *note = "could not unpack " + deb + ": " + x.err;
            return "";
        }
        return lib;
    }

    RunResult chirp(std::vector<std::string> args) {
        ScopedEnv path("PYTHONPATH", python_path_);
        args.insert(args.begin(), {kPython, kScript});
        return run_program(tmp.path(), args);
    }

    // What CHIRP's driver makes of a CSV file: one line per memory.
    std::string chirp_reads(const fs::path& csv) {
        RunResult r = chirp({"read", csv.string()});
        EXPECT_EQ(r.status, 0) << "CHIRP could not load " << csv << ": " << r.err << "\n"
                               << slurp(csv);
        return r.out;
    }

    TempDir tmp{"tg_chirp_compat"};
    std::string python_path_;
};

TEST_F(ChirpCompat, CsvsTonegridWritesLoadInChirp) {
    // A scanner file converted: air band AM, lockout as S, names in UTF-8,
    // free channels left out, the Delay column ignored by CHIRP.
    std::string scn = "16\r\n";
    scn += scn_line("1", "146.52", false, false, "Calling");
    scn += scn_line("2", "121.5", true, false, "Air guard, \"121.5\"");
    scn += scn_line("3", "000.000", false, false, "");
    scn += scn_line("4", "108.000", false, true, "VOR \x82\x9C\xE1");
    scn += scn_line("5", "137.0001", false, false, "");
    scn += scn_line("6", "1296.0", true, true, "23 cm");
    scn += scn_line("7", "27.185", false, false, "CB 19");
    for (int n = 8; n <= 16; ++n) scn += scn_line(std::to_string(n), "000.000", false, false, "");
    tmp.write("radio.scn", scn);
    RunResult conv = run_program(tmp.path(), {TONEGRID_BIN, "--convert", "radio.scn", "radio.csv"});
    ASSERT_EQ(conv.status, 0) << conv.err;
    EXPECT_EQ(chirp_reads(tmp / "radio.csv"),
              "1\tCalling\t146520000\t\tFM\n"
              "2\tAir guard, \"121.5\"\t121500000\tS\tAM\n"
              "4\tVOR \xC3\xA9\xC2\xA3\xC3\x9F\t108000000\t\tAM\n"
              "5\t\t137000100\t\tFM\n"
              "6\t23 cm\t1296000000\tS\tFM\n"
              "7\tCB 19\t27185000\t\tFM\n");

    // That CSV opened in tonegrid, edited and saved: CHIRP sees the edits and
    // everything else as it was.
    ASSERT_EQ(load_table((tmp / "radio.csv").string()), -1);
    ASSERT_EQ(table.num_channels, 6);
    table.data[0].lockout = 1;
    std::memcpy(table.data[2].comment, "Z\x94", 2);  // "VOR ..." becomes "Zö..."
    std::memcpy(table.data[3].frequency, "137.5     ", 10);
    table.data[5].lockout = 0;
    std::string error;
    ASSERT_TRUE(save_scanner_file((tmp / "radio.csv").string(), &error)) << error;
    EXPECT_EQ(chirp_reads(tmp / "radio.csv"),
              "1\tCalling\t146520000\tS\tFM\n"
              "2\tAir guard, \"121.5\"\t121500000\tS\tAM\n"
              "4\tZ\xC3\xB6R \xC3\xA9\xC2\xA3\xC3\x9F\t108000000\t\tAM\n"
              "5\t\t137500000\t\tFM\n"
              "6\t23 cm\t1296000000\tS\tFM\n"
              "7\tCB 19\t27185000\t\tFM\n");
}

TEST_F(ChirpCompat, CsvChirpWroteOpensInTonegridAndComesBack) {
    RunResult w = chirp({"write", (tmp / "chirp.csv").string()});
    ASSERT_EQ(w.status, 0) << w.err;
    const std::string written = slurp(tmp / "chirp.csv");
    const std::string as_chirp_read = chirp_reads(tmp / "chirp.csv");

    ASSERT_EQ(load_table((tmp / "chirp.csv").string()), -1);
    ASSERT_EQ(table.num_channels, 6);
    struct {
        const char *number, *frequency;
        int lockout;
        const char* comment;
    } expected[] = {
        {"1", "146.520000", 0, "Calling"},    {"2", "118.100000", 1, "Tower, north"},
        {"5", "446.006250", 0, "Say \"hi\""}, {"7", "162.550000", 0, "Caf\x82 ??"},
        {"12", "27.185000", 1, ""},           {"999", "462.562500", 0, "Ops"},
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(table.data[i].number, expected[i].number);
        EXPECT_EQ(std::string(table.data[i].frequency), pad(expected[i].frequency, 10));
        EXPECT_EQ(table.data[i].lockout, expected[i].lockout);
        EXPECT_EQ(table.data[i].delay, 0);
        EXPECT_EQ(std::string(table.data[i].comment), pad(expected[i].comment, 47));
    }
    // Saved without an edit it is CHIRP's file still, byte for byte.
    table.changes_made = 1;
    std::string error;
    ASSERT_TRUE(save_scanner_file((tmp / "chirp.csv").string(), &error)) << error;
    EXPECT_EQ(slurp(tmp / "chirp.csv"), written);

    // With a delay set the Delay column is added, which CHIRP passes over.
    table.data[1].delay = 1;
    ASSERT_TRUE(save_scanner_file((tmp / "chirp.csv").string(), &error)) << error;
    EXPECT_NE(slurp(tmp / "chirp.csv").find(",Delay\r\n"), std::string::npos);
    EXPECT_EQ(chirp_reads(tmp / "chirp.csv"), as_chirp_read);

    // Through a scanner file and back, CHIRP reads the same channels (the
    // modes come from the band then: 118.1 MHz is AM, the rest FM).
    release_table();
    ASSERT_EQ(run_program(tmp.path(), {TONEGRID_BIN, "--convert", "chirp.csv", "x.scn"}).status, 0);
    ASSERT_EQ(run_program(tmp.path(), {TONEGRID_BIN, "--convert", "x.scn", "back.csv"}).status, 0);
    EXPECT_EQ(chirp_reads(tmp / "back.csv"),
              "1\tCalling\t146520000\t\tFM\n"
              "2\tTower, north\t118100000\tS\tAM\n"
              "5\tSay \"hi\"\t446006250\t\tFM\n"
              "7\tCaf\xC3\xA9 ??\t162550000\t\tFM\n"
              "12\t\t27185000\tS\tFM\n"
              "999\tOps\t462562500\t\tFM\n");
}

TEST_F(ChirpCompat, DetailsTonegridWritesAreReadByChirp) {
    RunResult w = chirp({"write", (tmp / "chirp.csv").string()});
    ASSERT_EQ(w.status, 0) << w.err;
    ASSERT_EQ(load_table((tmp / "chirp.csv").string()), -1);
    ASSERT_EQ(table.num_channels, 6);
    using namespace channel_details;
    table.data[0].details.mode = Mode::nfm;
    parse_tone("114.8", &table.data[0].details);
    parse_tone("D155", &table.data[1].details);
    table.data[1].details.duplex = Duplex::minus;
    table.data[1].details.offset_hz = 5000000;
    table.data[1].details.step_10hz = 1250;
    table.data[2].details.mode = Mode::automatic;
    table.data[2].details.priority = true;  // a column of tonegrid's own
    table.data[3].details.delay_known = true;
    table.data[3].details.delay_seconds = 2;
    parse_tone("search", &table.data[4].details);  // the scanner's own: no tone for CHIRP
    std::string error;
    ASSERT_TRUE(save_scanner_file((tmp / "chirp.csv").string(), &error)) << error;
    RunResult r = chirp({"details", (tmp / "chirp.csv").string()});
    ASSERT_EQ(r.status, 0) << r.err << slurp(tmp / "chirp.csv");
    EXPECT_EQ(r.out,
              "1\tNFM\tTSQL\t88.5\t114.8\t023\t\t600000\t5.00\n"
              "2\tAM\tDTCS\t88.5\t88.5\t155\t-\t5000000\t12.50\n"
              "5\tAuto\t\t88.5\t88.5\t023\t\t600000\t5.00\n"
              "7\tFM\t\t88.5\t88.5\t023\t\t600000\t5.00\n"
              "12\tAM\t\t88.5\t88.5\t023\t\t600000\t5.00\n"
              "999\tFM\t\t88.5\t88.5\t023\t\t600000\t5.00\n");
    // The same file read back by tonegrid holds what was set.
    release_table();
    ASSERT_EQ(load_table((tmp / "chirp.csv").string()), -1);
    EXPECT_EQ(tone_text(table.data[0].details), "TSQL 114.8");
    EXPECT_EQ(tone_text(table.data[1].details), "DTCS 155");
    EXPECT_TRUE(table.data[2].details.priority);
    EXPECT_EQ(delay_text(table.data[3].details), "2 s");
    EXPECT_EQ(table.data[4].details.tone, ToneKind::search);
}

TEST_F(ChirpCompat, ToneTablesAreChirps) {
    RunResult r = chirp({"tones"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string ctcss, dcs;
    for (size_t i = 0; i < channel_details::CTCSS_TONES.size(); ++i)
        ctcss += (i ? " " : "") + channel_details::ctcss_text(int(i));
    for (size_t i = 0; i < channel_details::DCS_CODES.size(); ++i)
        dcs += (i ? " " : "") + channel_details::dcs_text(int(i));
    EXPECT_EQ(r.out, ctcss + "\n" + dcs + "\n");
}

}  // namespace

namespace {

// The CSV of --scanner-read, with every field the scanner has: CHIRP loads
// each channel with its frequency, name, lockout and mode.
TEST_F(ChirpCompat, ScannerReadCsvLoadsInChirp) {
    using scanner::Channel;
    std::vector<Channel> held(500);
    for (int i = 0; i < 500; ++i) held[size_t(i)].index = i + 1;
    held[0] = {1, "Calling", 1465200, scanner::Mode::fm, 76, 2, false, true};
    held[1] = {2, "Air \"north\"", 1181000, scanner::Mode::am, 0, -10, true, false};
    held[2] = {3, "DCS", 4625625, scanner::Mode::nfm, 231, 0, false, false};
    held[3] = {4, "Auto", 250000, scanner::Mode::automatic, scanner::kToneSearch, 5, false, false};
    spit(tmp / "radio.csv", scanner::channels_csv(held, false));
    EXPECT_EQ(chirp_reads(tmp / "radio.csv"),
              "1\tCalling\t146520000\t\tFM\n"
              "2\tAir \"north\"\t118100000\tS\tAM\n"
              "3\tDCS\t462562500\t\tNFM\n"
              "4\tAuto\t25000000\t\tAuto\n");
}

}  // namespace
