// --scanner-read and --scanner-write end to end: build/tonegrid against the
// virtual scanner on a pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/serial/serial_port.h"
#include "test_files.h"
#include "tools/virtual_scanner/virtual_scanner.h"

namespace fs = std::filesystem;

namespace {

// A CSV row of all 25 columns that --scanner-read writes.
std::string csv_row(int location, const std::string& name, const std::string& mhz,
                    const std::string& mode = "FM") {
    // All but the four arguments is fixed: no tone in use, a delay of 2 and no priority.
    // csv_row(14, "ch", "146.514") reaches the scanner as CIN,14,ch,01465140,FM,0,2,0,0. The name
    // goes in unquoted, so a comma in it would shift the columns after it.
    return std::to_string(location) + "," + name + "," + mhz +
           ",,0.000000,,88.5,88.5,023,NN,023,Tone->Tone," + mode + ",5.00,,,,,,,,Y,2,0,\r\n";
}

// Runs the built program as a child process against a scanner simulated inside the test. Every
// test starts with the same three programmed channels and can then check three sides of a run: its
// status and output, the files left in dir, and the commands and channels that radio holds.
class ScannerCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fields stand in the order of the CIN command. The frequency counts steps of 100 Hz,
        // so 01465200 is 146.5200 MHz; on channel 3, tone code 76 is CTCSS 100.0 Hz, 5 the delay
        // in seconds and the last 1 the priority.
        radio.set_channel(1, {"Calling", "01465200", "FM", "0", "2", "0", "0"});
        radio.set_channel(2, {"Tower", "01181000", "AM", "0", "0", "1", "0"});
        radio.set_channel(3, {"Repeater", "01469400", "NFM", "76", "5", "0", "1"});
    }

    // The program runs in dir, so a plain name such as radio.csv on its command line is the file
    // dir / "radio.csv" here.
    RunResult tonegrid(std::vector<std::string> args) {
        args.insert(args.begin(), TONEGRID_BIN);
        return run_program(dir.path(), args);
    }
    RunResult read_into(const std::string& name) {
        return tonegrid({"--scanner-read", radio.path(), name});
    }
    int count_of(const std::string& prefix) const {
        int n = 0;
        // rfind with position 0 can match at the start only, so this is a prefix test. The prefix
        // "CIN," counts reads and writes of a channel alike; sets() tells them apart.
        for (const std::string& c : radio.commands()) n += c.rfind(prefix, 0) == 0;
        return n;
    }
    // Counts the channel writes by their commas: CIN,1,Calling two,01465250,FM,0,2,0,0 has eight,
    // a read request fewer. A channel emptied with DCH is not among them.
    int sets() const {
        int n = 0;
        for (const std::string& c : radio.commands())
            n += c.rfind("CIN,", 0) == 0 && std::count(c.begin(), c.end(), ',') == 8;
        return n;
    }
    std::vector<std::string> backups() const {
        const fs::path d = dir / "state/tonegrid/backups";
        // The directory does not exist until a first backup is made, so a missing one counts as no
        // backups.
        return fs::exists(d) ? file_names(d) : std::vector<std::string>{};
    }
    // radio.csv as read, with these rows changed and added.
    void edit_csv(const std::vector<std::pair<std::string, std::string>>& swaps,
                  const std::string& extra = "") {
        std::string csv = slurp(dir / "radio.csv");
        for (const auto& [from, to] : swaps) {
            // Only the first match is replaced, so each text should begin with the channel number
            // to hit the right row. If it is missing, the assertion returns from this helper
            // alone, before the file is written, and the calling test goes on.
            const size_t at = csv.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            csv.replace(at, from.size(), to);
        }
        spit(dir / "radio.csv", csv + extra);
    }

    TempDir dir;
    // Sends the program's backups into the test's own directory instead of the user's. It must be
    // declared after dir, whose path it uses.
    ScopedEnv state{"XDG_STATE_HOME", (dir / "state").string()};
    vscan::VirtualScanner radio;
};

TEST_F(ScannerCommand, ReadsAllChannelsIntoACsvOrAScannerFile) {
    RunResult r = read_into("radio.csv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "500 channels read from BC125AT into radio.csv\n");
    EXPECT_EQ(r.err, "");
    const std::string csv = slurp(dir / "radio.csv");
    EXPECT_NE(csv.find("\r\n3,Repeater,146.940000,,0.000000,TSQL,88.5,100.0,023,NN,023,Tone->"
                       "Tone,NFM,5.00,,,,,,,,Y,5,1,\r\n"),
              std::string::npos);
    // The heading and one row for each of the three programmed channels: empty channels are read
    // and counted in the 500, but get no row.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
    EXPECT_EQ(count_of("CIN,"), 500);
    // EPG takes the scanner out of program mode, so it has to be the last command of a run.
    EXPECT_EQ(radio.commands().back(), "EPG");

    r = read_into("radio.scn");
    EXPECT_EQ(r.status, 0) << r.err;
    // The repeater's details are more than a scanner file holds.
    EXPECT_EQ(r.out,
              "500 channels read from BC125AT into radio.scn; not kept: Mode NFM (1), Tone (1), "
              "DelaySeconds (1), Priority (1)\n");
    const std::string scn = slurp(dir / "radio.scn");
    EXPECT_EQ(scn.substr(0, 5), "500\r\n");
    EXPECT_NE(scn.find("\r\n2     118.1000   Y N Tower "), std::string::npos);
    // Unlike the CSV, a scanner file has a line for every channel, and an empty one shows as
    // 000.000.
    EXPECT_NE(scn.find("\r\n500   000.000    N N "), std::string::npos);
}

// A read takes 20 s at 9600 baud: an output that cannot be created is told
// at once, in the words creating it would give, with nothing sent.
TEST_F(ScannerCommand, AnOutputThatCannotBeCreatedIsRefusedBeforeTheScannerIsAsked) {
    dir.write("radio.csv", "mine");
    dir.write("plain", "a file, not a directory");
    const struct {
        std::string out, err;
    } cases[] = {
        {"radio.csv", "tonegrid: radio.csv: File exists\n"},
        {"nodir/x.csv", "tonegrid: nodir/x.csv: No such file or directory\n"},
        {"plain/x.scn", "tonegrid: plain/x.scn: Not a directory\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = read_into(c.out);
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(radio.commands().empty()) << c.out << ": " << radio.commands().front();
    }
    EXPECT_EQ(slurp(dir / "radio.csv"), "mine");
    // A new name in a directory given by its path is read into.
    dir.write("sub/keep", "");
    EXPECT_EQ(read_into((dir / "sub/x.csv").string()).status, 0);
}

TEST_F(ScannerCommand, WritesOnlyWhatChangedVerifiedAfterABackup) {
    ASSERT_EQ(read_into("radio.csv").status, 0);
    radio.clear_commands();
    RunResult r = tonegrid({"--scanner-write", "radio.csv", radio.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    // A file just read must compare equal to the scanner in every channel; a loss in the
    // conversion either way would show up here as a write.
    EXPECT_EQ(r.out, "0 channels written, 500 unchanged; nothing to write\n");
    EXPECT_EQ(sets(), 0);

    edit_csv({{"1,Calling,146.520000", "1,Calling two,146.525000"},
              {"2,Tower,118.100000", "2,,0.000000"}},  // a free channel: emptied
             "40,New,462.562500,,0.000000,DTCS,88.5,88.5,023,NN,023,Tone->Tone,NFM,5.00,,,,,,,,"
             "N,0,0,\r\n");
    // Taken before the write, to compare with what restoring the backup gives.
    const std::vector<std::string> before = {radio.channel(1), radio.channel(2)};
    radio.clear_commands();
    r = tonegrid({"--scanner-write", "radio.csv", radio.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    // An assertion rather than an expectation, because the next lines index the first backup.
    ASSERT_EQ(backups().size(), 1u);
    const std::string backup = (dir / "state/tonegrid/backups" / backups()[0]).string();
    EXPECT_EQ(backups()[0].rfind("BC125AT-", 0), 0u);
    EXPECT_EQ(r.out, "3 channels written, 497 unchanged, verified; backup: " + backup + "\n");
    // One full read for the backup, then k writes and k read-backs.
    EXPECT_EQ(sets(), 2);
    // Of the three changes, channels 1 and 40 are set with CIN, while channel 2, now without a
    // frequency, is deleted with DCH.
    EXPECT_EQ(count_of("DCH,"), 1);
    // 500 reads for the backup, 2 sets and 3 read-backs make 505: the deleted channel is read back
    // too.
    EXPECT_EQ(count_of("CIN,"), 500 + 2 + 3);
    EXPECT_EQ(radio.channel(1), "CIN,1,Calling two,01465250,FM,0,2,0,0");
    EXPECT_EQ(radio.channel(2), "CIN,2,,00000000,AUTO,0,2,0,0");
    EXPECT_EQ(radio.channel(40), "CIN,40,New,04625625,NFM,128,0,0,0");
    // The backup holds what the scanner held, and writing it back restores it.
    const std::string kept = slurp(backup);
    EXPECT_NE(kept.find("\r\n1,Calling,146.520000,"), std::string::npos);
    r = tonegrid({"--scanner-write", backup, radio.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the start is compared, as the line goes on to name a new backup file.
    EXPECT_EQ(r.out.substr(0, 36), "3 channels written, 497 unchanged, v");
    EXPECT_EQ((std::vector<std::string>{radio.channel(1), radio.channel(2)}), before);
    // Channel 40 was empty when the backup was made, so restoring has to delete it again and not
    // just put back channels 1 and 2.
    EXPECT_EQ(radio.channel(40), "CIN,40,,00000000,AUTO,0,2,0,0");
}

TEST_F(ScannerCommand, ADryRunShowsEachChangeAndSendsNoWrite) {
    ASSERT_EQ(read_into("radio.csv").status, 0);
    // The scanner counts in steps of 0.0001 MHz: 146.94125 MHz is 1469412.5 steps, which is cut to
    // 1469412, or 146.9412 MHz.
    edit_csv({{"3,Repeater,146.940000", "3,Repeater,146.94125"}});
    radio.clear_commands();
    const RunResult r = tonegrid({"--scanner-write", "radio.csv", radio.path(), "--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "channel 3: 146.94125 MHz rounded down to 146.9412 MHz\n"
              "channel 3: 146.9400 MHz NFM CTCSS 100.0 Hz delay 5 s priority \"Repeater\" -> "
              "146.9412 MHz NFM CTCSS 100.0 Hz delay 5 s priority \"Repeater\"\n"
              "1 channels would be written to BC125AT, 499 unchanged; nothing sent (dry run)\n");
    // Neither count can be negative, so a sum of zero means that both are zero.
    EXPECT_EQ(sets() + count_of("DCH"), 0);
    EXPECT_TRUE(backups().empty());
    // A dry run still reads the scanner to find the differences, so it too must leave program
    // mode.
    EXPECT_EQ(radio.commands().back(), "EPG");
}

TEST_F(ScannerCommand, InputThatCannotBeWrittenIsRefusedWithNothingSent) {
    std::string scn = "15\r\n";
    // Builds one fixed-width line: number in 5 places, frequency in 10, two flags and a comment in
    // 47. resize pads a short text with blanks and would cut a long one.
    auto line = [](const std::string& n, const std::string& f, const std::string& c) {
        std::string l = n;
        l.resize(5, ' ');
        std::string fr = f;
        fr.resize(10, ' ');
        std::string cm = c;
        cm.resize(47, ' ');
        return l + " " + fr + " N N " + cm + "\r\n";
    };
    scn += line("501", "146.5200", "far");
    scn += line("2", "600.0000", "gap");
    // Thirteen good lines bring the total to the 15 announced in the first line, so the two bad
    // channels are the only reason to refuse the file.
    for (int i = 3; i <= 15; ++i) scn += line(std::to_string(i), "146.5200", "ok");
    dir.write("bad.scn", scn);
    for (bool dry : {false, true}) {
        std::vector<std::string> args = {"--scanner-write", "bad.scn", radio.path()};
        if (dry) args.push_back("--dry-run");
        const RunResult r = tonegrid(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // Every bad channel is listed, in file order, before the closing count; the program does
        // not stop at the first.
        EXPECT_EQ(r.err,
                  "tonegrid: bad.scn: channel 501: the scanner has channels 1 to 500 only\n"
                  "tonegrid: bad.scn: channel 2: 600.0000 MHz is outside the scanner's bands "
                  "(25-54, 108-174, 225-380, 400-512 MHz)\n"
                  "tonegrid: nothing sent to the scanner: 2 channels cannot be written\n");
        // The file is checked before the scanner is asked anything, with or without --dry-run.
        EXPECT_TRUE(radio.commands().empty());
    }
}

TEST_F(ScannerCommand, UnpluggedMidWriteSaysHowFarAndTheNextWriteCompletesIt) {
    ASSERT_EQ(read_into("radio.csv").status, 0);
    std::string extra;
    // Five new channels, 10 to 14, at 146.510 to 146.514 MHz.
    for (int i = 10; i < 15; ++i) extra += csv_row(i, "ch", "146.5" + std::to_string(i));
    edit_csv({}, extra);
    // Lets two channel writes through and drops the line at the third, so channels 10 and 11 are
    // stored and 12 is not.
    radio.set_faults({{"CIN=", vscan::Action::hangup, 2, 1}});
    RunResult r = tonegrid({"--scanner-write", "radio.csv", radio.path()});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(r.err,
              "tonegrid: Scanner lost after 2 of 5 channels; the next write completes the "
              "job; written: 10-11; backup: " +
                  (dir / "state/tonegrid/backups" / backups()[0]).string() + "\n");
    radio.replug();
    radio.clear_commands();
    r = tonegrid({"--scanner-write", "radio.csv", radio.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The second write compares afresh with the scanner: 10 and 11 already match the file, which
    // leaves 12, 13 and 14 to send.
    EXPECT_EQ(r.out.substr(0, 34), "3 channels written, 497 unchanged,");
    EXPECT_EQ(radio.channel(14), "CIN,14,ch,01465140,FM,0,2,0,0");
    EXPECT_EQ(sets(), 3);
}

TEST_F(ScannerCommand, AnErrNgOrSilentScannerIsNamedWithItsCommandAndLeftInNoProgramMode) {
    ASSERT_EQ(read_into("radio.csv").status, 0);
    // A single change, so that each failure below is reported after 0 of 1 channels.
    edit_csv({{"1,Calling,", "1,Other,"}});
    struct Case {
        vscan::Action action;
        std::string says;
    } cases[] = {
        {vscan::Action::err,
         "tonegrid: the scanner answered ERR to CIN,1,Other,01465200,FM,0,2,0,0 "
         "after 0 of 1 channels; written: none; backup: "},
        {vscan::Action::ng, "tonegrid: the scanner answered NG to CIN,1,"},
        {vscan::Action::silent, "tonegrid: no answer from the scanner to CIN,1,Other,"},
        {vscan::Action::garble,
         "tonegrid: the scanner's answer to CIN,1,Other,01465200,FM,0,2,0,0 "
         "was not understood: \"C\\x01N,#\\xfe\""},
        {vscan::Action::store_other,
         "tonegrid: channel 1 read back as 146.5201 MHz FM delay 2 s \"Other\" instead of "
         "146.5200 MHz FM delay 2 s \"Other\" after 0 of 1 channels; written: none; backup: "},
    };
    for (const Case& c : cases) {
        // Replaces the fault of the previous case and strikes every channel write from the first
        // on. With store_other the scanner accepts the write but keeps 146.5201 MHz, which only
        // the read-back can reveal.
        radio.set_faults({{"CIN=", c.action, 0, -1}});
        radio.clear_commands();
        // The short timeout keeps the cases with a silent scanner quick.
        const RunResult r =
            tonegrid({"--scanner-write", "radio.csv", radio.path(), "--scanner-timeout", "50"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, c.says.size()), c.says) << r.err;
        EXPECT_EQ(radio.commands().back(), "EPG");
        // The log shows that EPG was sent; this shows that the scanner acted on it.
        EXPECT_FALSE(radio.in_program());
    }
    // Now nothing at all is answered, so the read already fails at MDL and must not leave an
    // output file behind.
    radio.set_faults({{"*", vscan::Action::silent, 0, -1}});
    const RunResult r =
        tonegrid({"--scanner-read", radio.path(), "x.csv", "--scanner-timeout", "50"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "tonegrid: no answer from the scanner to MDL (check the cable and that the "
              "scanner is switched on); nothing written to x.csv\n");
    EXPECT_FALSE(fs::exists(dir / "x.csv"));
}

TEST_F(ScannerCommand, ADeviceInUseOrMissingSaysWhatToCheck) {
    serial::Port other;
    // The test holds the port itself, so the program finds it taken.
    ASSERT_EQ(serial::open_port(radio.path(), 9600, &other).error, serial::OpenError::none);
    RunResult r = read_into("radio.csv");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;
    r = tonegrid({"--scanner-read", (dir / "ttyACM9").string(), "radio.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("check the USB cable"), std::string::npos) << r.err;
    // Neither failed read may leave a file, not even an empty one.
    EXPECT_FALSE(fs::exists(dir / "radio.csv"));
}

TEST_F(ScannerCommand, ASignalStopsTheWriteBetweenChannelsAndLeavesProgramMode) {
    ASSERT_EQ(read_into("radio.csv").status, 0);
    std::string extra;
    // 300 channels give the signal plenty of time to arrive while writing is still going on.
    for (int i = 100; i < 400; ++i) extra += csv_row(i, "ch", "146.52");
    edit_csv({}, extra);
    radio.clear_commands();
    // Forked by hand because the signal has to reach the program while it runs, and run_program
    // returns only when it has ended.
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit on failure, so it does not run the test's destructors or
        // flush its copied output buffers; 127 marks a failed start.
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(TONEGRID_BIN, TONEGRID_BIN, "--scanner-write", "radio.csv", radio.path().c_str(),
              nullptr);
        _exit(127);
    }
    int st = 0;
    bool ended = false;
    // Waits until five channels have been sent, so the signal falls in the middle of the writing.
    // WNOHANG lets the loop also notice a program that ended early, instead of waiting forever.
    while (sets() < 5 && !(ended = waitpid(pid, &st, WNOHANG) == pid))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Must come before kill: a child already collected by waitpid no longer owns its pid.
    ASSERT_FALSE(ended) << "tonegrid ended before the signal";
    kill(pid, SIGTERM);
    waitpid(pid, &st, 0);
    // The program has to catch SIGTERM and exit by itself with status 1; death by the signal would
    // skip the EPG checked below.
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_EQ(radio.commands().back(), "EPG");
    // Fewer than the 300 channels in the file shows that it stopped early and did not finish the
    // job first.
    EXPECT_LT(sets(), 300);
}

TEST_F(ScannerCommand, OptionsThatDoNotGoTogetherAreRefused) {
    // Options without the command they belong to, a timeout of 5 where other tests have 50
    // accepted, two commands at once, one name too many and one too few.
    const std::vector<std::string> bad[] = {
        {"--dry-run"},
        {"--scanner-timeout", "50"},
        {"--scanner-read", radio.path(), "a.csv", "--scanner-timeout", "5"},
        {"--scanner-read", radio.path(), "a.csv", "--convert", "a", "b"},
        {"--scanner-read", radio.path(), "a.csv", "extra.scn"},
        {"--scanner-read", radio.path()},
    };
    for (const auto& args : bad) {
        const RunResult r = tonegrid(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("Try 'tonegrid --help'"), std::string::npos);
    }
    // The wrong command lines are refused before the scanner is sent anything, even where its path
    // is given correctly.
    EXPECT_TRUE(radio.commands().empty());
}

}  // namespace
